#include "DaemonManager.h"
#include "MenuBarView.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("Corvane Network"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    auto daemon = DaemonManager::create();
    MenuBarView view(daemon.get());
    view.show();
    return app.exec();
}
