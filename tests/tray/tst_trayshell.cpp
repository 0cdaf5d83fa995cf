#include "FakeClient.h"
#include "TestSandbox.h"
#include "app/CorvaneApp.h"
#include "app/SingleInstance.h"
#include "core/DaemonManager.h"
#include "core/process/TerminationSignalWatcher.h"
#include "platform/DesktopColorScheme.h"
#include "tray/MenuBarIcon.h"
#include "tray/MenuBarIconData.h"
#include "tray/PanelPlacement.h"
#include "tray/PanelWindow.h"
#include "tray/TrayShell.h"
#include "ui/AuthKeyWindow.h"
#include "ui/SchemePalette.h"
#include "ui/TextStyles.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

TrayHostWatcher* noHostEver(QObject* parent)
{
    return new TrayHostWatcher({false, false, std::chrono::milliseconds(500)}, parent);
}

TrayShell::Timings quickTimings()
{
    TrayShell::Timings timings;
    timings.hostWait = std::chrono::milliseconds(50);
    return timings;
}

} // namespace

class TestTrayShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void embeddedIconIsAMaskAtTwoPixelsAPoint();
    void damagedIconFallsBack_data();
    void damagedIconFallsBack();

    void panelClosesOnEscapeWindowDoesNot();
    void panelMakesWayForAnotherWindow();
    void pressOutsideClosesThePanelNotOneOverItsPopover();
    void growingPanelIsPlacedAgain_data();
    void growingPanelIsPlacedAgain();
    void withoutHostThePanelIsAWindow();
    void contextMenuOpensThePanelFirst();

    void secondInstanceHandsOver();
    void socketLeftByAGoneLaunchIsReplaced();
    void handOffGivesUpWhenNobodyListens();

    void appOwnsOneControllerAndOpensOnHandOff();
    void appFollowsTheDesktopColorScheme();
    void terminationSignalsReachTheEventLoop();
};

void TestTrayShell::embeddedIconIsAMaskAtTwoPixelsAPoint()
{
    const MenuBarIcon::Label label = MenuBarIcon::label();
    QVERIFY(label.isTemplate);
    QVERIFY(label.icon.isMask());
    QVERIFY(label.symbolName.isEmpty());
    QCOMPARE(label.pixmap.size(), QSize(36, 36));
    QCOMPARE(label.pixmap.devicePixelRatio(), 2.0);
    QCOMPARE(label.pixmap.deviceIndependentSize(), QSizeF(18, 18));
    // The glyph is drawn in alpha: the centre dot is opaque, the corners clear.
    const QImage image = label.pixmap.toImage();
    QCOMPARE(qAlpha(image.pixel(18, 18)), 255);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void TestTrayShell::damagedIconFallsBack_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray png = QByteArray::fromBase64(MenuBarIconData::base64Png);
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("not base64") << QByteArray("iVBOR*w0K!GgoAAAA");
    QTest::addRow("base64 of text") << QByteArray("aGVsbG8gdHJheQ==");
    QTest::addRow("truncated PNG") << png.left(png.size() / 2).toBase64();
    QTest::addRow("PNG with a broken header") << QByteArray(png).replace(1, 3, "JPG").toBase64();
}

void TestTrayShell::damagedIconFallsBack()
{
    QFETCH(QByteArray, text);
    const MenuBarIcon::Label label = MenuBarIcon::label(text);
    QVERIFY(!label.isTemplate);
    QCOMPARE(label.symbolName, QStringLiteral("network"));
    QCOMPARE(label.accessibleDescription, QStringLiteral("Corvane Network"));
    QVERIFY(label.pixmap.isNull());
}

void TestTrayShell::panelClosesOnEscapeWindowDoesNot()
{
    PanelWindow panel(new QLabel(QStringLiteral("menu")));
    QVERIFY(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    panel.showAt(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy closed(&panel, &PanelWindow::panelClosed);
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(!panel.isVisible());
    QCOMPARE(closed.count(), 1);

    panel.showAsWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(!panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Corvane Network"));
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(panel.isVisible());
}

// A window opened from the panel (the login form, About) gets the focus and the first click:
// the panel closes as it opens. Its own popovers and menus leave it open.
void TestTrayShell::panelMakesWayForAnotherWindow()
{
    PanelWindow panel(new QLabel(QStringLiteral("menu")));
    panel.showAt(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QWidget popover(&panel, Qt::Popup);
    popover.resize(100, 100);
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    popover.hide();
    QWidget ownWindow(&panel, Qt::Tool);
    ownWindow.show();
    QVERIFY(panel.isVisible());
    ownWindow.hide();

    QSignalSpy closed(&panel, &PanelWindow::panelClosed);
    QWidget form;
    form.setWindowTitle(QStringLiteral("Connect to Network"));
    form.show();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!panel.isVisible());
    QVERIFY(form.isVisible());
    // Not a close of its own: a click on the icon at once opens it again.
    QVERIFY(!panel.closedItselfWithin(std::chrono::minutes(1)));
}

// Under the outside-click grab every press outside the panel comes to the panel; one over a
// window of the panel's own (a popover beside it) belongs to that window.
void TestTrayShell::pressOutsideClosesThePanelNotOneOverItsPopover()
{
    PanelWindow panel(new QLabel(QStringLiteral("menu")));
    panel.showAt(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QWidget popover(&panel, Qt::Tool | Qt::FramelessWindowHint);
    popover.setGeometry(400, 10, 100, 100);
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QVERIFY(panel.isVisible());

    const auto clickAt = [&](QPoint global) {
        const QPoint local = panel.mapFromGlobal(global);
        QVERIFY(!panel.rect().contains(local));
        QTest::mousePress(&panel, Qt::LeftButton, {}, local);
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, local);
    };
    clickAt(popover.geometry().center());
    QVERIFY(panel.isVisible());
    clickAt(QPoint(700, 500));
    QVERIFY(!panel.isVisible());
    QVERIFY(panel.closedItselfWithin(std::chrono::minutes(1)));
}

void TestTrayShell::growingPanelIsPlacedAgain_data()
{
    QTest::addColumn<QMargins>("bar");
    QTest::addColumn<std::optional<QRect>>("icon");
    QTest::addColumn<QPoint>("cursor");
    // The edge that must not move while the panel grows.
    QTest::addColumn<Qt::Edge>("fixedEdge");

    const QMargins bottomBar(0, 0, 0, 30);
    const QMargins topBar(0, 30, 0, 0);
    QTest::addRow("bottom bar, cursor")
        << bottomBar << std::optional<QRect>() << QPoint(700, 590) << Qt::BottomEdge;
    QTest::addRow("bottom bar, icon")
        << bottomBar << std::optional(QRect(700, 574, 22, 22)) << QPoint() << Qt::BottomEdge;
    QTest::addRow("top bar, icon")
        << topBar << std::optional(QRect(700, 4, 22, 22)) << QPoint() << Qt::TopEdge;
}

void TestTrayShell::growingPanelIsPlacedAgain()
{
    QFETCH(QMargins, bar);
    QFETCH(std::optional<QRect>, icon);
    QFETCH(QPoint, cursor);
    QFETCH(Qt::Edge, fixedEdge);

    const QRect screen(0, 0, 800, 600);
    const QRect available = screen.marginsRemoved(bar);
    auto* content = new QLabel(QStringLiteral("Disconnected"));
    PanelWindow panel(content);
    PanelPlacement::Input placement;
    placement.iconGeometry = icon;
    placement.cursor = cursor;
    placement.screens = {{screen, available}};
    panel.showPlaced(placement);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QRect before = panel.geometry();
    QVERIFY(available.contains(before));

    // Connecting adds lines while the panel is open.
    content->setText(QStringList(12, QStringLiteral("100.64.0.1 device")).join(u'\n'));
    QTRY_VERIFY(panel.height() > before.height() + 100);
    QTRY_VERIFY(available.contains(panel.geometry()));
    if (fixedEdge == Qt::BottomEdge)
        QTRY_COMPARE(panel.geometry().bottom(), before.bottom());
    else
        QCOMPARE(panel.geometry().top(), before.top());
}

void TestTrayShell::withoutHostThePanelIsAWindow()
{
    auto* content = new QLabel(QStringLiteral("menu"));
    TrayShell shell(content, nullptr, quickTimings(), noHostEver(this));
    QSignalSpy fallback(&shell, &TrayShell::fallbackWindowShown);
    shell.start();
    QVERIFY(!shell.panel()->isVisible()); // not before the wait is over
    QVERIFY(fallback.wait());
    QVERIFY(!shell.hasTrayIcon());
    QCOMPARE(shell.panel()->mode(), PanelWindow::Mode::Window);
    QVERIFY(shell.panel()->isVisible());
    QCOMPARE(content->window(), shell.panel());

    // Closed by the user, it comes back on request (a second launch asks for it).
    shell.panel()->close();
    shell.openPanel();
    QVERIFY(shell.panel()->isVisible());
}

void TestTrayShell::contextMenuOpensThePanelFirst()
{
    TrayShell shell(new QLabel(QStringLiteral("menu")), nullptr, quickTimings(), noHostEver(this));
    const auto actions = shell.contextMenu()->actions();
    QVERIFY(actions.size() >= 2);
    QCOMPARE(actions.first()->text(), QStringLiteral("Open Corvane Network"));
    QCOMPARE(actions.last()->text(), QStringLiteral("Quit Corvane Network"));

    QSignalSpy quit(&shell, &TrayShell::quitRequested);
    actions.last()->trigger();
    QCOMPARE(quit.count(), 1);
    actions.first()->trigger();
    QVERIFY(shell.panel()->isVisible());
}

void TestTrayShell::secondInstanceHandsOver()
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    SingleInstance second(runtime.path());
    QCOMPARE(second.claim(), SingleInstance::Role::Secondary);

    QSignalSpy requests(&first, &SingleInstance::requestReceived);
    QSignalSpy finished(&second, &SingleInstance::handOffFinished);
    second.askPrimary(SingleInstance::Request::OpenPanel);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), true);
    second.askPrimary(SingleInstance::Request::ShowAuthKeyWindow);
    QTRY_COMPARE(requests.count(), 2);
    QCOMPARE(requests.at(0).at(0).value<SingleInstance::Request>(),
             SingleInstance::Request::OpenPanel);
    QCOMPARE(requests.at(1).at(0).value<SingleInstance::Request>(),
             SingleInstance::Request::ShowAuthKeyWindow);
}

void TestTrayShell::socketLeftByAGoneLaunchIsReplaced()
{
    QTemporaryDir runtime;
    {
        SingleInstance gone(runtime.path());
        QCOMPARE(gone.claim(), SingleInstance::Role::Primary);
    }
    // A crash leaves the socket file behind; only the lock decides who runs.
    QVERIFY(TestSandbox::touch(runtime.path() + "/corvane-network.socket"));
    SingleInstance next(runtime.path());
    QCOMPARE(next.claim(), SingleInstance::Role::Primary);
    SingleInstance later(runtime.path());
    QCOMPARE(later.claim(), SingleInstance::Role::Secondary);
    QSignalSpy requests(&next, &SingleInstance::requestReceived);
    later.askPrimary(SingleInstance::Request::OpenPanel);
    QTRY_COMPARE(requests.count(), 1);
}

void TestTrayShell::handOffGivesUpWhenNobodyListens()
{
    QTemporaryDir runtime;
    QLockFile holder(runtime.path() + "/corvane-network.lock");
    QVERIFY(holder.tryLock(0)); // a primary that is still starting, not yet listening
    SingleInstance::Timings quick;
    quick.handOffWait = std::chrono::milliseconds(100);
    quick.handOffRetry = std::chrono::milliseconds(20);
    SingleInstance second(runtime.path(), quick);
    QCOMPARE(second.claim(), SingleInstance::Role::Secondary);
    QSignalSpy finished(&second, &SingleInstance::handOffFinished);
    second.askPrimary(SingleInstance::Request::OpenPanel);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), false);
}

void TestTrayShell::appOwnsOneControllerAndOpensOnHandOff()
{
    TestSandbox sandbox;
    FakeClient client(sandbox);
    QTemporaryDir runtime;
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
    QTest::qWait(100);
    const auto calls = client.calls();
    const auto statusRuns = std::count_if(calls.cbegin(), calls.cend(),
                                          [](const auto& c) { return c.kind() == "status"; });
    QCOMPARE(statusRuns, 1);

    QTRY_VERIFY(app.shell()->panel()->isVisible()); // no tray here: the window
    app.shell()->panel()->close();

    CorvaneApp second(options());
    QSignalSpy handedOff(&second, &CorvaneApp::handedOff);
    QVERIFY(!second.start());
    QVERIFY(!second.daemon());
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

void TestTrayShell::appFollowsTheDesktopColorScheme()
{
    TestSandbox sandbox;
    FakeClient client(sandbox);
    QTemporaryDir runtime;
    DesktopColorScheme scheme(QStringLiteral("unix:path=/nonexistent/corvane-test-bus"));
    CorvaneApp::Options options;
    options.environment = sandbox.environment();
    options.trayTimings = quickTimings();
    options.instanceFolder = runtime.path();
    options.panelFactory = [](DaemonManager*) { return new QLabel(QStringLiteral("menu")); };
    options.hostWatcher = noHostEver(this);
    options.colorScheme = &scheme;
    const QPalette qt = QApplication::palette();
    QVERIFY(!TextStyles::isDark(qt));

    CorvaneApp app(std::move(options));
    QVERIFY(app.start());
    Q_EMIT scheme.schemeChanged(DesktopColorScheme::Scheme::PreferDark);
    QCOMPARE(QApplication::palette().color(QPalette::Window),
             SchemePalette::dark().color(QPalette::Window));
    QTRY_VERIFY(TextStyles::isDark(app.shell()->panel()->palette()));
    Q_EMIT scheme.schemeChanged(DesktopColorScheme::Scheme::NoPreference);
    QCOMPARE(QApplication::palette(), qt);
}

void TestTrayShell::terminationSignalsReachTheEventLoop()
{
    TerminationSignalWatcher watcher;
    QSignalSpy requested(&watcher, &TerminationSignalWatcher::terminationRequested);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    QTRY_COMPARE(requested.count(), 2);
    QCOMPARE(requested.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(requested.at(1).at(0).toInt(), SIGHUP);
}

QTEST_MAIN(TestTrayShell)
#include "tst_trayshell.moc"
