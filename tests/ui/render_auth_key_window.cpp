// Renders the login form in each of its states, in a light and a dark palette, to PNG files:
// render_auth_key_window <output folder>. Run on the offscreen platform.
#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "ui/AuthKeyView.h"
#include "ui/SchemePalette.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One controller on a fake client whose login answers with loginOutput after loginDelay.
struct World
{
    // The controller comes up logged out with an empty profile list, and polling is an hour away,
    // so after start-up it is the form that makes the client run. Members are destroyed in reverse
    // order: the manager is let go before the client, and the client before the sandbox it was
    // built on.
    World(const QByteArray& loginOutput, double loginDelay) : client(sandbox)
    {
        client.setOutput(u"status"_s, R"({"BackendState":"NeedsLogin"})");
        client.setOutput(u"list"_s, "ID  Network  Account\n");
        client.setOutput(u"login"_s, loginOutput);
        client.setDelay(u"login"_s, loginDelay);
        DaemonEnvironment env = sandbox.environment();
        env.timings.pollInterval = 3600s;
        env.timings.serviceSettleTime = 0s;
        manager = DaemonManager::create(env);
        QFile info(sandbox.root() + u"/machine-info"_s);
        if (info.open(QIODevice::WriteOnly))
            info.write("PRETTY_HOSTNAME=\"Jo's Laptop\"\n");
    }

    AuthKeyView::Options options() const
    {
        AuthKeyView::Options result;
        result.retryDelay = std::chrono::milliseconds(50);
        result.machineInfoFile = sandbox.root() + u"/machine-info"_s;
        return result;
    }

    TestSandbox sandbox;
    FakeClient client;
    std::shared_ptr<DaemonManager> manager;
};

// Pending layout and state changes get a turn of the event loop between show() and grab(), so that
// they are in the picture. A failed write is printed and returned, and the caller goes on.
bool save(QWidget* view, const QString& path)
{
    view->show();
    QCoreApplication::processEvents();
    const bool saved = view->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

bool renderAll(const QString& folder, const QString& theme)
{
    // State "error" in the dark pass gives folder/auth-key-window-error-dark.png, so the two
    // passes do not overwrite each other.
    const auto path = [&](const char* state) {
        return folder + u"/auth-key-window-"_s + QLatin1StringView(state) + u'-' + theme +
               u".png"_s;
    };
    // Results are joined with &=, which does not short-circuit: after a failure the remaining
    // states are still rendered, and the failure still reaches the exit code.
    bool ok = true;

    World idle("", 0);
    ok &= ControllerWait::settled(*idle.manager);
    {
        AuthKeyView view(idle.manager.get(), {}, idle.options());
        ok &= save(&view, path("empty"));
        view.findChild<QLineEdit*>(u"authKey"_s)->setText(u"cvkey-0123456789abcdef"_s);
        ok &= save(&view, path("filled"));
    }

    // The one-second login holds the form in its connecting state long enough for the picture to
    // be taken before the answer arrives.
    World slow("Success.\n", 1.0);
    ok &= ControllerWait::settled(*slow.manager);
    {
        AuthKeyView view(slow.manager.get(), {}, slow.options());
        view.findChild<QLineEdit*>(u"authKey"_s)->setText(u"cvkey-0123456789abcdef"_s);
        view.findChild<QPushButton*>(u"connect"_s)->click();
        ok &= save(&view, path("connecting"));
        // Wait out the attempt before the block destroys the form: the button must be usable again
        // and no refresh may still be running the fake client.
        ok &= QTest::qWaitFor(
            [&] {
                return !DaemonManagerInternals::refreshScheduler(*slow.manager).isRefreshing() &&
                       view.findChild<QPushButton*>(u"connect"_s)->isEnabled();
            },
            10000);
    }

    World rejected("backend error: Response status 401: invalid auth key\n", 0);
    ok &= ControllerWait::settled(*rejected.manager);
    {
        AuthKeyView view(rejected.manager.get(), {}, rejected.options());
        view.findChild<QLineEdit*>(u"deviceName"_s)->setText(u"Jo's Laptop"_s);
        view.findChild<QLineEdit*>(u"authKey"_s)->setText(u"cvkey-00000000"_s);
        view.findChild<QPushButton*>(u"connect"_s)->click();
        auto* error = view.findChild<QLabel*>(u"error"_s);
        auto* connect = view.findChild<QPushButton*>(u"connect"_s);
        // The error can show while the button is still disabled, so both are awaited to picture
        // the settled form.
        ok &= QTest::qWaitFor([&] { return error->isVisibleTo(&view) && connect->isEnabled(); },
                              10000);
        ok &= save(&view, path("error"));
        ok &= QTest::qWaitFor(
            [&] {
                return !DaemonManagerInternals::refreshScheduler(*rejected.manager).isRefreshing();
            },
            10000);
    }
    return ok;
}

} // namespace

// Exits with 2 for a wrong argument count, 1 when the folder cannot be made or a step of either
// pass failed, and 0 otherwise.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder))
        return 1;
    QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));

    const QPalette light = SchemePalette::light();
    QApplication::setPalette(light);
    bool ok = renderAll(folder, u"light"_s);
    QApplication::setPalette(SchemePalette::dark());
    ok &= renderAll(folder, u"dark"_s);
    return ok ? 0 : 1;
}
