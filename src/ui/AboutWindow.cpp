#include "ui/AboutWindow.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>

QPointer<QMessageBox> AboutWindow::s_open;

QString AboutWindow::details(const QString& websiteAddress)
{
    return QCoreApplication::translate("AboutWindow", "Version %1")
               .arg(QCoreApplication::applicationVersion()) +
           u'\n' + websiteAddress + u'\n' +
           QCoreApplication::translate("AboutWindow",
                                       "Proprietary software. All rights reserved.") +
           u'\n' + QCoreApplication::translate("AboutWindow", "Built with Qt %1").arg(qVersion());
}

QMessageBox* AboutWindow::show(const QString& websiteAddress)
{
    if (s_open) {
        s_open->raise();
        s_open->activateWindow();
        return s_open;
    }
    auto* box = new QMessageBox(QMessageBox::Information,
                                QCoreApplication::translate("AboutWindow", "About Corvane Network"),
                                QStringLiteral("Corvane Network"), QMessageBox::Close);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QIcon appIcon = QIcon::fromTheme(QStringLiteral("corvane-network"));
    if (!appIcon.isNull())
        box->setIconPixmap(appIcon.pixmap(64));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details(websiteAddress));
    // Our own texts, but kept plain like every other box.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setWindowModality(Qt::NonModal);
    s_open = box;
    box->show();
    return box;
}
