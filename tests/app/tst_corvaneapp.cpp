/*
 * Runs whole application objects side by side in one process, against a fake client in a sandbox
 * and with a host watcher that finds no tray, so the panel shows as a window. The objects meet
 * through a shared instance folder: the first to start owns the controller, and later ones get
 * false from start() and pass their request on. Both ends of that hand-off live on the same event
 * loop, so its results are awaited rather than checked at once. The colour scheme test emits the
 * scheme's signal itself and compares palettes.
 */
#include "FakeClient.h"
#include "QuietTray.h"
#include "TestSandbox.h"
#include "app/CorvaneApp.h"
#include "core/DaemonManager.h"
#include "platform/DesktopColorScheme.h"
#include "tray/PanelWindow.h"
#include "ui/AuthKeyWindow.h"
#include "ui/SchemePalette.h"
#include "ui/TextStyles.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// The application object with no tray host: one controller, the hand-off from later launches,
// the desktop's colour scheme.
class TestCorvaneApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appOwnsOneControllerAndOpensOnHandOff();
    void appFollowsTheDesktopColorScheme();
};

void TestCorvaneApp::appOwnsOneControllerAndOpensOnHandOff()
{
    TestSandbox sandbox;
    FakeClient client(sandbox);
    QTemporaryDir runtime;
    // Builds fresh options for each object. They all name the same instance folder, which is what
    // lets the later ones find the first.
    const auto options = [&] {
        CorvaneApp::Options o;
        o.environment = sandbox.environment();
        o.trayTimings = quickTimings();
        o.instanceFolder = runtime.path();
        o.panelFactory = [](DaemonManager*) { return new QLabel(QStringLiteral("menu")); };
        o.hostWatcher = noHostEver(this);
        return o;
    };

    CorvaneApp::setIdentity(QStringLiteral("1.2.3"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corvane Network"));
    // A Wayland shell finds the entry by the app id Qt takes from this name.
    QVERIFY(QFile::exists(QStringLiteral(CORVANE_TEST_FIXTURES) + "/../../src/app/desktop/" +
                          QGuiApplication::desktopFileName() + ".desktop"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.2.3"));

    CorvaneApp app(options());
    QVERIFY(app.start());
    DaemonManager* daemon = app.daemon();
    QVERIFY(daemon);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    QVERIFY(app.start()); // a second start keeps the same controller
    QCOMPARE(app.daemon(), daemon);
    // The start-up refresh ran once: one status run, whatever start() was called again for.
    QTRY_VERIFY(!client.calls().isEmpty());
    // The line above returns at the first call, so this pause gives a surplus status run time to
    // appear before the runs are counted.
    QTest::qWait(100);
    const auto calls = client.calls();
    const auto statusRuns = std::count_if(calls.cbegin(), calls.cend(),
                                          [](const auto& c) { return c.kind() == "status"; });
    QCOMPARE(statusRuns, 1);

    QTRY_VERIFY(app.shell()->panel()->isVisible()); // no tray here: the window
    // Closed so that its being visible again further down can only come from the hand-off.
    app.shell()->panel()->close();

    CorvaneApp second(options());
    QSignalSpy handedOff(&second, &CorvaneApp::handedOff);
    QVERIFY(!second.start());
    QVERIFY(!second.daemon());
    // wait() counts only signals that arrive after it is called, so the outcome has to come
    // through the event loop, after start() has returned false.
    QVERIFY(handedOff.wait());
    QCOMPARE(handedOff.first().first().toBool(), true);
    QTRY_VERIFY(app.shell()->panel()->isVisible());

    // --show-auth-key-window in a later launch opens the form in the running app.
    const auto authKeyWindowShown = [] {
        const auto windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [](QWidget* w) {
            return w->isVisible() && w->windowTitle() == AuthKeyWindow::title();
        });
    };
    QVERIFY(!authKeyWindowShown());
    CorvaneApp third(options());
    QVERIFY(!third.start(SingleInstance::Request::ShowAuthKeyWindow));
    QTRY_VERIFY(authKeyWindowShown());
}

void TestCorvaneApp::appFollowsTheDesktopColorScheme()
{
    TestSandbox sandbox;
    FakeClient client(sandbox);
    QTemporaryDir runtime;
    // Nothing listens at this address, so the real desktop cannot change the scheme during the
    // test. The object is declared before the app, which holds a pointer to it, and so outlives
    // it.
    DesktopColorScheme scheme(QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
    CorvaneApp::Options options;
    options.environment = sandbox.environment();
    options.trayTimings = quickTimings();
    options.instanceFolder = runtime.path();
    options.panelFactory = [](DaemonManager*) { return new QLabel(QStringLiteral("menu")); };
    options.hostWatcher = noHostEver(this);
    options.colorScheme = &scheme;
    // Kept from before the app starts, for the comparison at the end. It must be light, or the
    // switch to dark would prove nothing.
    const QPalette qt = QApplication::palette();
    QVERIFY(!TextStyles::isDark(qt));

    CorvaneApp app(std::move(options));
    QVERIFY(app.start());
    Q_EMIT scheme.schemeChanged(DesktopColorScheme::Scheme::PreferDark);
    // Compared without waiting: the application palette has to change while the signal is being
    // emitted. The panel's own palette may follow later.
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             SchemePalette::dark().color(QPalette::Window));
    QTRY_VERIFY(TextStyles::isDark(app.shell()->panel()->palette()));
    Q_EMIT scheme.schemeChanged(DesktopColorScheme::Scheme::NoPreference);
    QCOMPARE(QApplication::palette(), qt);
}

QTEST_MAIN(TestCorvaneApp)
#include "tst_corvaneapp.moc"
