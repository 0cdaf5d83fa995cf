#include "ControllerWait.h"
#include "FakeClient.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "TestSandbox.h"
#include "app/CorvaneApp.h"
#include "app/StateNotifier.h"
#include "core/DaemonManager.h"
#include "platform/DesktopNotifications.h"
#include "tray/TrayMenu.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray connected =
    R"({"BackendState":"Running","Self":{"HostName":"box","MeshIPs":["100.64.0.7"],"Online":true}})";
const QByteArray needsLogin = R"({"BackendState":"NeedsLogin"})";
const QByteArray daemonDown = "failed to connect to local daemon: dial unix /run/corvane.sock: "
                              "connect: connection refused\n";
// The current network's name carries markup, which a server that reads it must not render.
const QByteArray profiles = "ID  Network  Account\n"
                            "a1  <b>lab&co</b>  user1*\n"
                            "a2  net2  user2\n";
const QString escapedNetwork = u"&lt;b&gt;lab&amp;co&lt;/b&gt;"_s;

constexpr std::chrono::milliseconds settleWindow = 300ms;
// Long enough that a change held in it never shows while a test runs.
constexpr std::chrono::milliseconds longWindow = 1h;

// One app as a launch makes it: its own instance folder, no tray host.
struct AppUnderTest
{
    std::unique_ptr<TrayHostWatcher> noHost =
        std::make_unique<TrayHostWatcher>(TrayHostWatcher::Options{false, false, 500ms});
    QTemporaryDir runtime;
    std::unique_ptr<CorvaneApp> app;

    DaemonManager& daemon() const { return *app->daemon(); }
    StateNotifier& notifier() const { return *app->notifier(); }
};

} // namespace

// The whole path from the controller's statuses to a notification server on the test's own
// session bus, with the client answering from files: a change shown at once, the changes within
// the window after it held to its end, each replacing the last of its kind, none for our own
// actions, and the switch kept across launches.
class TestStateNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void daemonThatStopsAndReturnsShowsOneEach();
    void dropShowsAtOnceAFlapWithinTheWindowNothingMore();
    void dropWithoutDisconnectShowsOneOurDisconnectNone();
    void failureShowsOnlyWithThePanelClosed();
    void switchedOffStaysOffInANewApp();
    void bodiesAreEscapedForServersThatReadMarkup_data();
    void bodiesAreEscapedForServersThatReadMarkup();
    void quickNotificationsOfOneTagReplaceEachOther();
    void returnThatConnectsLaterIsToldAgain();
    void clickOpensThePanelWhereTheServerHasActions();
    void clicksOnOtherNotificationsAreIgnored();
    void startAtLoginThatCannotBeStoredIsTold();

private:
    std::unique_ptr<AppUnderTest> startApp(std::chrono::milliseconds window = settleWindow);
    // A routine poll after the client's status answer changed.
    void poll(AppUnderTest& app, const QByteArray& status);
    // Waits a few windows, long enough for any held change to have been shown and reached the
    // server.
    static void waitOutTheWindow(std::chrono::milliseconds window = settleWindow)
    {
        QTest::qWait(int((4 * window).count()));
    }

    PrivateBus m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
};

void TestStateNotifier::initTestCase()
{
    // A session bus of the test's own; nothing reaches the user's.
    QVERIFY(m_bus.start());
    const QByteArray address = m_bus.address().toLatin1();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // The server on a connection of its own, as another process would be.
    m_server = std::make_unique<FakeNotificationServer>(
        QDBusConnection::connectToBus(QString::fromUtf8(address), u"fake-notifications"_s));
    QVERIFY(m_server->start());
}

void TestStateNotifier::cleanupTestCase()
{
    m_server.reset();
    QDBusConnection::disconnectFromBus(u"fake-notifications"_s);
}

void TestStateNotifier::init()
{
    m_server->received.clear();
    m_server->capabilities = {u"body"_s, u"body-markup"_s};
    m_sandbox = std::make_unique<TestSandbox>();
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, connected);
    m_client->setOutput(u"list"_s, profiles);
    // The app's autostart entry, under the test's own config folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_sandbox->root() + u"/config"_s));
}

void TestStateNotifier::cleanup()
{
    m_server->holdAnswers = false;
    m_server->answerHeld();
    m_client.reset();
    m_sandbox.reset();
}

std::unique_ptr<AppUnderTest> TestStateNotifier::startApp(std::chrono::milliseconds window)
{
    auto under = std::make_unique<AppUnderTest>();
    CorvaneApp::Options options;
    options.environment = m_sandbox->environment();
    // Only the test's own refreshes.
    options.environment.timings.pollInterval = 3600s;
    options.trayTimings.hostWait = 50ms;
    options.instanceFolder = under->runtime.path();
    options.panelFactory = [](DaemonManager*) { return new QLabel(u"menu"_s); };
    options.hostWatcher = under->noHost.get();
    options.notificationSettleWindow = window;
    under->app = std::make_unique<CorvaneApp>(std::move(options));
    if (!under->app->start() || !ControllerWait::settled(under->daemon()))
        return nullptr;
    // The stand-in window opens with no tray; these notifications are for a closed panel.
    if (!QTest::qWaitFor([&] { return under->app->shell()->panel()->isVisible(); }, 5000))
        return nullptr;
    under->app->shell()->panel()->close();
    return under;
}

void TestStateNotifier::poll(AppUnderTest& app, const QByteArray& status)
{
    m_client->setOutput(u"status"_s, status);
    QVERIFY(ControllerWait::refresh(app.daemon()));
}

void TestStateNotifier::daemonThatStopsAndReturnsShowsOneEach()
{
    // Long enough for the polls below to fall within it on a loaded machine.
    constexpr std::chrono::milliseconds window = 1s;
    const auto app = startApp(window);
    QVERIFY(app);
    QVERIFY(app->daemon().isConnected());

    // The window starts no earlier than this.
    QElapsedTimer sinceStop;
    sinceStop.start();
    poll(*app, daemonDown);
    QTRY_COMPARE(m_server->received.size(), 1);
    const FakeNotificationServer::Received stopped = m_server->received.first();
    QCOMPARE(stopped.appName, u"Corvane Network"_s);
    QCOMPARE(stopped.appIcon, u"corvane-network"_s);
    QCOMPARE(stopped.hints.value(u"desktop-entry"_s).toString(), u"com.corvane.network"_s);
    QCOMPARE(stopped.replacesId, 0u);
    QCOMPARE(stopped.actions, QStringList());
    QCOMPARE(stopped.expireTimeout, -1);
    QCOMPARE(stopped.summary, u"Corvane daemon stopped"_s);
    // Not the title again: what it means, and what to do.
    QCOMPARE(stopped.body, u"This device is off the network until the daemon runs again. "
                           u"Logging in from the panel starts it."_s);

    // Back within the window: held to its end, then shown in place of the stop.
    poll(*app, daemonDown);
    poll(*app, connected);
    if (sinceStop.elapsed() < window.count())
        QCOMPARE(m_server->received.size(), 1);
    QTRY_COMPARE(m_server->received.size(), 2);
    QVERIFY2(sinceStop.elapsed() >= window.count(), "shown before the window ended");
    const FakeNotificationServer::Received back = m_server->received.last();
    QCOMPARE(back.summary, u"Corvane daemon is running again"_s);
    QCOMPARE(back.body, u"Connected to %1."_s.arg(escapedNetwork));
    QCOMPARE(back.replacesId, stopped.id);
    // Later polls of the same state: nothing more, and no drop besides.
    poll(*app, connected);
    QTest::qWait(int((2 * window).count()));
    QCOMPARE(m_server->received.size(), 2);
}

// The window is longer than the test: what shows, shows at once.
void TestStateNotifier::dropShowsAtOnceAFlapWithinTheWindowNothingMore()
{
    const auto app = startApp(longWindow);
    QVERIFY(app);

    poll(*app, needsLogin);
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.first().summary, u"Disconnected"_s);
    QCOMPARE(m_server->received.first().body,
             u"The connection to %1 was lost."_s.arg(escapedNetwork));

    poll(*app, connected);
    poll(*app, needsLogin);
    poll(*app, daemonDown);
    waitOutTheWindow();
    QCOMPARE(m_server->received.size(), 2);
    QCOMPARE(m_server->received.last().summary, u"Corvane daemon stopped"_s);
}

void TestStateNotifier::dropWithoutDisconnectShowsOneOurDisconnectNone()
{
    const auto app = startApp();
    QVERIFY(app);

    // Our own Disconnect: the client answers the status after it.
    m_client->setOutput(u"status"_s, needsLogin);
    app->daemon().disconnectNetwork();
    QTRY_VERIFY(m_client->kinds().contains(u"down"_s) && !app->daemon().isConnected() &&
                !app->daemon().userActionInFlight());
    poll(*app, needsLogin);
    waitOutTheWindow();
    QCOMPARE(m_server->received.size(), 0);

    // Back with nothing on screen: no news. Then a drop by itself.
    poll(*app, connected);
    poll(*app, needsLogin);
    QTRY_COMPARE(m_server->received.size(), 1);
    const FakeNotificationServer::Received dropped = m_server->received.first();
    QCOMPARE(dropped.summary, u"Disconnected"_s);
    QCOMPARE(dropped.body, u"The connection to %1 was lost."_s.arg(escapedNetwork));

    // Back by itself: told in place of the drop, which no longer holds.
    waitOutTheWindow();
    poll(*app, connected);
    QTRY_COMPARE(m_server->received.size(), 2);
    QCOMPARE(m_server->received.last().summary, u"Reconnected"_s);
    QCOMPARE(m_server->received.last().body,
             u"The connection to %1 is back."_s.arg(escapedNetwork));
    QCOMPARE(m_server->received.last().replacesId, dropped.id);

    // A second drop replaces that.
    waitOutTheWindow();
    poll(*app, needsLogin);
    QTRY_COMPARE(m_server->received.size(), 3);
    QCOMPARE(m_server->received.last().summary, u"Disconnected"_s);
    QCOMPARE(m_server->received.last().replacesId, dropped.id);
}

void TestStateNotifier::failureShowsOnlyWithThePanelClosed()
{
    const auto app = startApp();
    QVERIFY(app);
    m_client->setOutput(u"up"_s, "error: <no route> to the control server\n");

    app->daemon().switchProfile(u"a2"_s);
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.first().summary, u"Couldn't switch networks"_s);
    QCOMPARE(m_server->received.first().body, u"error: &lt;no route&gt; to the control server"_s);

    // The panel in front: it shows the error itself.
    app->app->shell()->openPanel();
    QTRY_VERIFY(QApplication::activeWindow());
    app->daemon().switchProfile(u"a2"_s);
    QTRY_COMPARE(m_client->kinds().count(u"up"_s), 2);
    QTRY_VERIFY(!app->daemon().userActionInFlight());
    waitOutTheWindow();
    QCOMPARE(m_server->received.size(), 1);
}

void TestStateNotifier::switchedOffStaysOffInANewApp()
{
    {
        const auto app = startApp();
        QVERIFY(app);
        QVERIFY(app->notifier().notificationsEnabled());
        QSignalSpy changed(&app->notifier(), &StateNotifier::notificationsEnabledChanged);
        app->notifier().setNotificationsEnabled(false);
        app->notifier().setNotificationsEnabled(false);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), false);

        poll(*app, needsLogin);
        poll(*app, daemonDown);
        waitOutTheWindow();
        QCOMPARE(m_server->received.size(), 0);
    }
    // The next launch, with the same settings.
    m_client->setOutput(u"status"_s, connected);
    {
        const auto app = startApp();
        QVERIFY(app);
        QVERIFY(!app->notifier().notificationsEnabled());
        poll(*app, needsLogin);
        waitOutTheWindow();
        QCOMPARE(m_server->received.size(), 0);

        app->notifier().setNotificationsEnabled(true);
        poll(*app, connected);
        poll(*app, needsLogin);
        QTRY_COMPARE(m_server->received.size(), 1);
    }
    QCOMPARE(QSettings(m_sandbox->settingsFile(), QSettings::IniFormat)
                 .value(StateNotifier::enabledKey)
                 .toBool(),
             true);
}

void TestStateNotifier::bodiesAreEscapedForServersThatReadMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    const QString plain = u"a <b>bold</b> & \"quoted\" name"_s;
    QTest::addRow("reads markup") << QStringList{u"body"_s, u"body-markup"_s}
                                  << u"a &lt;b&gt;bold&lt;/b&gt; &amp; \"quoted\" name"_s;
    QTest::addRow("plain text only") << QStringList{u"body"_s} << plain;
}

void TestStateNotifier::bodiesAreEscapedForServersThatReadMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    m_server->capabilities = capabilities;
    DesktopNotifications desktop(
        {u"Corvane Network"_s, u"corvane-network"_s, u"com.corvane.network"_s, {}});
    desktop.show({u"t"_s, u"Summary <i>"_s, u"a <b>bold</b> & \"quoted\" name"_s, {}});
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.first().summary, u"Summary <i>"_s);
    QCOMPARE(m_server->received.first().body, body);
    QVERIFY(!m_server->received.first().hints.contains(u"category"_s));
}

// Shown faster than the server answers: each replaces the one before, of those that wait for
// an answer only the latest is sent, and a tag that waits holds back no other. The server
// answers when the test says, so what waits is the test's choice.
void TestStateNotifier::quickNotificationsOfOneTagReplaceEachOther()
{
    m_server->holdAnswers = true;
    DesktopNotifications desktop(
        {u"Corvane Network"_s, u"corvane-network"_s, u"com.corvane.network"_s, {}});
    desktop.show({u"daemon"_s, u"one"_s, {}, u"network"_s});
    QTRY_COMPARE(m_server->received.size(), 1);
    const uint first = m_server->received.first().id;
    desktop.show({u"daemon"_s, u"two"_s, {}, u"network"_s});
    desktop.show({u"daemon"_s, u"three"_s, {}, u"network"_s});
    desktop.show({u"failure"_s, u"other"_s, {}, u"network.error"_s});
    QTRY_COMPARE(m_server->received.size(), 2);
    QCOMPARE(m_server->answerHeld(), 2);
    QTRY_COMPARE(m_server->received.size(), 3);
    desktop.show({u"daemon"_s, u"four"_s, {}, u"network"_s});
    QCOMPARE(m_server->answerHeld(), 1);
    QTRY_COMPARE(m_server->received.size(), 4);
    QCOMPARE(m_server->answerHeld(), 1);
    QTest::qWait(200);
    QCOMPARE(m_server->received.size(), 4);
    QStringList summaries;
    for (const auto& received : m_server->received)
        summaries.append(received.summary);
    QCOMPARE(summaries, QStringList({u"one"_s, u"other"_s, u"three"_s, u"four"_s}));
    QCOMPARE(m_server->received.at(1).replacesId, 0u);
    QCOMPARE(m_server->received.at(2).replacesId, first);
    QCOMPARE(m_server->received.at(3).replacesId, first);
    QCOMPARE(m_server->received.at(3).hints.value(u"category"_s).toString(), u"network"_s);
}

// After a restart the daemon answers before it has connected: the return says "Not connected",
// and once its window is over the notification in its place says where the connection is.
void TestStateNotifier::returnThatConnectsLaterIsToldAgain()
{
    constexpr std::chrono::milliseconds window = 1s;
    const auto app = startApp(window);
    QVERIFY(app);

    poll(*app, daemonDown);
    QTRY_COMPARE(m_server->received.size(), 1);
    const uint stopped = m_server->received.first().id;
    poll(*app, R"({"BackendState":"Starting"})");
    QTRY_COMPARE(m_server->received.size(), 2);
    QCOMPARE(m_server->received.last().summary, u"Corvane daemon is running again"_s);
    QCOMPARE(m_server->received.last().body, u"Not connected."_s);

    poll(*app, connected);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->received.size(), 3, 10000);
    const FakeNotificationServer::Received corrected = m_server->received.last();
    QCOMPARE(corrected.summary, u"Corvane daemon is running again"_s);
    QCOMPARE(corrected.body, u"Connected to %1."_s.arg(escapedNetwork));
    QCOMPARE(corrected.replacesId, stopped);
    // True now: nothing more follows, and the connection's return is no drop.
    poll(*app, connected);
    waitOutTheWindow(window);
    QCOMPARE(m_server->received.size(), 3);
}

void TestStateNotifier::clickOpensThePanelWhereTheServerHasActions()
{
    m_server->capabilities = {u"actions"_s, u"body"_s};
    const auto app = startApp(longWindow);
    QVERIFY(app);
    QVERIFY(!app->app->shell()->panel()->isVisible());

    poll(*app, needsLogin);
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.first().actions,
             QStringList({u"default"_s, u"Open Corvane Network"_s}));
    m_server->click(m_server->received.first().id);
    QTRY_VERIFY(app->app->shell()->panel()->isVisible());
}

// The server tells every client of every click: only the default action of one of ours counts.
void TestStateNotifier::clicksOnOtherNotificationsAreIgnored()
{
    m_server->capabilities = {u"actions"_s, u"body"_s};
    DesktopNotifications desktop({u"Corvane Network"_s, u"corvane-network"_s,
                                  u"com.corvane.network"_s, u"Open Corvane Network"_s});
    QSignalSpy activated(&desktop, &DesktopNotifications::activated);
    desktop.show({u"daemon"_s, u"one"_s, {}, u"network"_s});
    desktop.show({u"failure"_s, u"two"_s, {}, u"network.error"_s});
    QTRY_COMPARE(m_server->received.size(), 2);
    const uint failure = m_server->received.last().summary == u"two"_s
                             ? m_server->received.last().id
                             : m_server->received.first().id;
    m_server->click(failure + 100);
    m_server->click(failure, u"other"_s);
    m_server->click(failure);
    // Delivered in the order sent: by the time the last arrives the others have been read.
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.first().first().toString(), u"failure"_s);
}

// "Start at Login" is chosen in the tray's menu, with the panel closed: a write that fails is
// told as a notification, also with notifications of changes switched off.
void TestStateNotifier::startAtLoginThatCannotBeStoredIsTold()
{
    const QString blocked = m_sandbox->root() + u"/config-is-a-file"_s;
    QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    const auto app = startApp(longWindow);
    QVERIFY(app);
    app->notifier().setNotificationsEnabled(false);
    TrayMenu* menu = app->app->shell()->trayMenu();
    QTRY_VERIFY(TrayMenuModel::find(menu->entries(), u"start-at-login"_s));

    menu->trigger(u"start-at-login"_s);
    QTRY_COMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.first().summary, u"Start at Login could not be turned on"_s);
    QVERIFY2(m_server->received.first().body.contains(blocked),
             qPrintable(m_server->received.first().body));
    QTRY_VERIFY(!TrayMenuModel::find(menu->entries(), u"start-at-login"_s)->checked);
}

QTEST_MAIN(TestStateNotifier)
#include "tst_statenotifier.moc"
