#include "ControllerWait.h"
#include "FakeClient.h"
#include "SteppedClock.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "core/profiles/ProfileDetailsStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray runningStatus(const QByteArray& hostName = "mybox", bool online = true)
{
    return R"({"BackendState":"Running","Self":{"HostName":")" + hostName +
           R"(","DNSName":"mybox.net.example.","MeshIPs":["100.64.0.1","fd00::1"],"Online":)" +
           (online ? "true" : "false") +
           R"(},"Peer":{"k2":{"HostName":"beta"},"k1":{"HostName":"Alpha"},"k3":{"HostName":"alpha"}}})";
}

const QByteArray twoProfiles = "ID  Network  Account\n"
                               "a1  net1     user1*\n"
                               "a2  net2     user two\n";

} // namespace

// The controller following the daemon: polling, folding of requests, the profile list's age,
// the published fields and the remembered details, against a scripted fake client.
class TestStatusRefresh : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstRefreshReadsTheProfileList();
    void firstTickComesAWholeIntervalLater();
    void profileListIsReadWhenOld();
    void forcedRequestsDuringARefreshFoldIntoOne();
    void unforcedRequestDuringARefreshLeavesNoTrace();
    void failedStatusGivesTheStoppedForm_data();
    void failedStatusGivesTheStoppedForm();
    void successfulPollClearsTheError();
    void assignmentsComeInOrderAndAlwaysNotify();
    void detailsAreRememberedWhileConnected();
    void detailsArePrunedOnlyAfterAGoodList();
    void detailsFollowAnotherProfileBeforeTheListIsOld();
    void connectedPollWithNothingNewKeepsTheList();
    void nothingRunsAfterRelease();
    void releaseWithARunInFlight();

private:
    std::shared_ptr<DaemonManager> start();
    // Starts the controller and waits until its start-up refresh has been applied.
    bool startAndSettle();
    // Requests one refresh while none is in flight and waits until it has been applied.
    bool refreshAndWait(bool force = false);
    bool waitForCalls(int count, int timeoutMs = 5000);
    // A request made now is accepted, not folded into a refresh still on its way, so nothing
    // else was pending; it makes one status run.
    bool acceptedAsTheOnlyRefresh();

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    DaemonEnvironment m_env;
    SteppedClock m_clock;
    std::shared_ptr<DaemonManager> m_manager;
};

void TestStatusRefresh::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, runningStatus());
    m_client->setOutput(u"list"_s, twoProfiles);
    m_env = m_sandbox->environment();
    m_env.timings.pollInterval = 3600s; // ticks only where a test asks for them
    m_clock = SteppedClock();
    m_env.clock = m_clock.function();
}

void TestStatusRefresh::cleanup()
{
    m_manager.reset();
    m_client.reset();
    m_sandbox.reset();
}

std::shared_ptr<DaemonManager> TestStatusRefresh::start()
{
    m_manager = DaemonManager::create(m_env);
    return m_manager;
}

bool TestStatusRefresh::startAndSettle()
{
    return ControllerWait::settled(*start());
}

bool TestStatusRefresh::refreshAndWait(bool force)
{
    return ControllerWait::refresh(*m_manager, force);
}

bool TestStatusRefresh::waitForCalls(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_client->calls().size() >= count; }, timeoutMs);
}

bool TestStatusRefresh::acceptedAsTheOnlyRefresh()
{
    // Shared: a completion that comes after the wait has given up must not reach this frame.
    auto folded = std::make_shared<std::optional<bool>>();
    const DaemonManager* manager = m_manager.get();
    m_manager->refreshStatus(false, [folded, manager] {
        *folded = DaemonManagerInternals::refreshScheduler(*manager).isRefreshing();
    });
    return QTest::qWaitFor([&] { return folded->has_value(); }, 10000) && !**folded;
}

void TestStatusRefresh::firstRefreshReadsTheProfileList()
{
    QVERIFY(startAndSettle()); // folded into the start-up refresh, or after it
    QTRY_COMPARE(m_client->kinds().mid(0, 2), QStringList({u"status"_s, u"list"_s}));
    QCOMPARE(m_client->calls().at(0).arguments, QStringList({u"status"_s, u"--json"_s}));
    QCOMPARE(m_client->calls().at(1).arguments, QStringList({u"switch"_s, u"--list"_s}));

    QTRY_COMPARE(m_manager->profiles().size(), 2);
    QVERIFY(m_manager->isConnected());
    QCOMPARE(m_manager->backendState(), u"Running"_s);
    QCOMPARE(m_manager->ipAddress(), u"100.64.0.1"_s);
    QCOMPARE(m_manager->hostname(), u"mybox"_s);
    QStringList names;
    for (const DeviceInfo& device : m_manager->devices())
        names << device.hostName;
    QCOMPARE(names, QStringList({u"Alpha"_s, u"alpha"_s, u"beta"_s}));
    QVERIFY(DaemonManagerInternals::refreshScheduler(*m_manager).lastProfileRefresh());
}

// The timer is precise: a coarse one fires up to 5 % early.
void TestStatusRefresh::firstTickComesAWholeIntervalLater()
{
    m_env.timings.pollInterval = 1s;
    const double created = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    QVERIFY(startAndSettle());
    QVERIFY(QTest::qWaitFor([&] { return m_client->kinds().count(u"status"_s) >= 2; }, 5000));
    const QList<FakeClient::Call> calls = m_client->calls();
    const auto tick = std::find_if(calls.begin() + 1, calls.end(), [](const FakeClient::Call& c) {
        return c.kind() == u"status"_s;
    });
    QVERIFY(tick != calls.end());
    QVERIFY2(tick->startedAt - created >= 1.0, QByteArray::number(tick->startedAt - created));
}

void TestStatusRefresh::profileListIsReadWhenOld()
{
    QVERIFY(startAndSettle());

    m_client->clearCalls();
    m_clock.advance(29.9);
    QVERIFY(refreshAndWait());
    QCOMPARE(m_client->kinds(), QStringList({u"status"_s}));

    m_client->clearCalls();
    m_clock.advance(0.1); // exactly the interval counts as old
    QVERIFY(refreshAndWait());
    QCOMPARE(m_client->kinds(), QStringList({u"status"_s, u"list"_s}));
}

void TestStatusRefresh::forcedRequestsDuringARefreshFoldIntoOne()
{
    m_client->setDelay(u"status"_s, 1.0);
    start();
    QTRY_VERIFY(DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());

    int completions = 0;
    for (int i = 0; i < 3; ++i)
        m_manager->refreshStatus(true, [&completions] { ++completions; });
    // Folded requests are answered at once, long before the slow status run ends.
    QTRY_COMPARE_WITH_TIMEOUT(completions, 3, 500);
    QVERIFY(m_client->calls().isEmpty());
    QVERIFY(DaemonManagerInternals::refreshScheduler(*m_manager).pendingForceProfileRefresh());

    // The start-up refresh, then exactly one forced follow-up that reads the list.
    QVERIFY(waitForCalls(4, 10000));
    QTRY_VERIFY(!DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());
    m_client->setDelay(u"status"_s, 0);
    QVERIFY(acceptedAsTheOnlyRefresh());
    QCOMPARE(m_client->kinds(),
             QStringList({u"status"_s, u"list"_s, u"status"_s, u"list"_s, u"status"_s}));
}

void TestStatusRefresh::unforcedRequestDuringARefreshLeavesNoTrace()
{
    m_client->setDelay(u"status"_s, 0.5);
    start();
    QTRY_VERIFY(DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());
    bool called = false;
    m_manager->refreshStatus(false, [&called] { called = true; });
    QTRY_VERIFY_WITH_TIMEOUT(called, 300);
    QVERIFY(!DaemonManagerInternals::refreshScheduler(*m_manager).pendingForceProfileRefresh());

    QVERIFY(waitForCalls(2));
    QTRY_VERIFY(!DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());
    m_client->setDelay(u"status"_s, 0);
    QVERIFY(acceptedAsTheOnlyRefresh());
    QCOMPARE(m_client->kinds(), QStringList({u"status"_s, u"list"_s, u"status"_s}));
}

void TestStatusRefresh::failedStatusGivesTheStoppedForm_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<double>("delay");
    QTest::addColumn<bool>("clientGone");
    // The line the panel shows while the status cannot be read.
    QTest::addColumn<QString>("hint");
    const QString notRunning = u"The Corvane daemon is not running"_s;
    const QString unreadable = u"The daemon's answer could not be read"_s;
    QTest::addRow("timed out") << runningStatus() << 2.0 << false
                               << u"The daemon did not answer in time"_s;
    QTest::addRow("not JSON") << QByteArray("connection refused: is the daemon running?\n") << 0.0
                              << false << notRunning;
    QTest::addRow("no socket") << QByteArray("error: no corvane daemon answers on /x/corvane.sock "
                                             "(no socket there); is it running?\n")
                               << 0.0 << false << notRunning;
    QTest::addRow("no socket file")
        << QByteArray("dial: connect: No such file or directory\n") << 0.0 << false << notRunning;
    QTest::addRow("client gone") << runningStatus() << 0.0 << true
                                 << u"The Corvane client is missing"_s;
    QTest::addRow("empty") << QByteArray() << 0.0 << false << unreadable;
    QTest::addRow("not UTF-8") << QByteArray("{\"BackendState\":\"Running\xff\"}") << 0.0 << false
                               << unreadable;
    QTest::addRow("no BackendState")
        << QByteArray(R"({"Self":{"Online":true}})") << 0.0 << false << unreadable;
}

void TestStatusRefresh::failedStatusGivesTheStoppedForm()
{
    QFETCH(QByteArray, output);
    QFETCH(double, delay);
    QFETCH(bool, clientGone);
    QFETCH(QString, hint);
    m_env.timings.commandTimeout = 500ms;
    QVERIFY(startAndSettle());
    QTRY_VERIFY(m_manager->isConnected());
    QCOMPARE(m_manager->profiles().size(), 2);
    QVERIFY(!m_manager->statusProblem());

    m_manager->setErrorMessage(u"error: earlier failure"_s);
    m_client->setOutput(u"status"_s, output);
    m_client->setDelay(u"status"_s, delay);
    const QString clientPath = m_manager->cliPath();
    if (clientGone)
        QVERIFY(QFile::rename(clientPath, clientPath + u".gone"_s));
    QVERIFY(refreshAndWait());

    QCOMPARE(m_manager->backendState(), u"Stopped"_s);
    QCOMPARE(m_manager->statusLabel(), u"Stopped"_s);
    QVERIFY(!m_manager->isConnected());
    QVERIFY(m_manager->ipAddress().isEmpty());
    QVERIFY(m_manager->hostname().isEmpty());
    QVERIFY(m_manager->devices().isEmpty());
    QCOMPARE(m_manager->errorMessage(), std::optional(u"error: earlier failure"_s));
    QCOMPARE(m_manager->profiles().size(), 2);
    QVERIFY(m_manager->statusProblem());
    QCOMPARE(m_manager->statusProblem()->hint(), hint);
    // The client's own words, for a tooltip.
    if (!output.isEmpty() && !output.startsWith('{') && !clientGone)
        QCOMPARE(m_manager->statusProblem()->clientText, QString::fromUtf8(output).trimmed());

    // The next good status takes the line away.
    if (clientGone)
        QVERIFY(QFile::rename(clientPath + u".gone"_s, clientPath));
    m_client->setOutput(u"status"_s, runningStatus());
    m_client->setDelay(u"status"_s, 0);
    QVERIFY(refreshAndWait());
    QVERIFY(m_manager->isConnected());
    QVERIFY(!m_manager->statusProblem());
}

void TestStatusRefresh::successfulPollClearsTheError()
{
    m_client->setOutput(u"status"_s, R"({"BackendState":"NeedsLogin","Self":{"Online":true}})");
    QVERIFY(startAndSettle());
    m_manager->setErrorMessage(u"error: login refused"_s);
    QVERIFY(refreshAndWait());
    QVERIFY(!m_manager->errorMessage());
    QVERIFY(!m_manager->isConnected()); // online, but not Running
    QCOMPARE(m_manager->statusLabel(), u"Needs Login"_s);
}

void TestStatusRefresh::assignmentsComeInOrderAndAlwaysNotify()
{
    QVERIFY(startAndSettle());
    QTRY_VERIFY(!DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());

    QStringList order;
    const auto record = [&](auto signal, const QString& name) {
        QObject::connect(m_manager.get(), signal, this, [&order, name] { order << name; });
    };
    record(&DaemonManager::backendStateChanged, u"backendState"_s);
    record(&DaemonManager::isConnectedChanged, u"isConnected"_s);
    record(&DaemonManager::ipAddressChanged, u"ipAddress"_s);
    record(&DaemonManager::hostnameChanged, u"hostname"_s);
    record(&DaemonManager::profilesChanged, u"profiles"_s);
    record(&DaemonManager::errorMessageChanged, u"errorMessage"_s);
    record(&DaemonManager::devicesChanged, u"devices"_s);
    record(&DaemonManager::statusProblemChanged, u"statusProblem"_s);
    // Once per refresh, after every field of it: what sees it sees the whole status.
    QObject::connect(m_manager.get(), &DaemonManager::statusApplied, this, [&] {
        order << u"applied"_s;
        QCOMPARE(m_manager->isConnected(), !m_manager->statusProblem());
    });

    // Nothing changes between the two polls, yet every field is assigned and notifies.
    QVERIFY(refreshAndWait(true));
    QCOMPARE(order, QStringList({u"profiles"_s, u"backendState"_s, u"isConnected"_s, u"ipAddress"_s,
                                 u"hostname"_s, u"profiles"_s, u"errorMessage"_s, u"devices"_s,
                                 u"statusProblem"_s, u"applied"_s}));

    // A status that does not decode assigns the stopped form, then the problem.
    order.clear();
    m_client->setOutput(u"status"_s, "connection refused\n");
    QVERIFY(refreshAndWait());
    QCOMPARE(order, QStringList({u"backendState"_s, u"isConnected"_s, u"ipAddress"_s, u"hostname"_s,
                                 u"devices"_s, u"statusProblem"_s, u"applied"_s}));
}

void TestStatusRefresh::detailsAreRememberedWhileConnected()
{
    m_client->setOutput(u"status"_s, runningStatus("mybox", false));
    QVERIFY(startAndSettle());
    QVERIFY(!m_manager->isConnected());
    QVERIFY(ProfileDetailsStore(m_env.settingsFile).load().isEmpty());

    m_client->setOutput(u"status"_s, runningStatus());
    QVERIFY(refreshAndWait());
    QVERIFY(m_manager->isConnected());
    const NetworkProfileDetails expected{u"100.64.0.1"_s, u"mybox"_s};
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load().value(u"a1"_s), expected);
    QCOMPARE(m_manager->profiles().at(0).ipAddress, u"100.64.0.1"_s);
    QVERIFY(m_manager->profiles().at(1).ipAddress.isEmpty());

    // A new controller on the same settings, with the daemon stopped, still knows them.
    m_manager.reset();
    m_client->setOutput(u"status"_s, "error: no daemon\n");
    QVERIFY(startAndSettle());
    QTRY_COMPARE(m_manager->profiles().size(), 2);
    QCOMPARE(m_manager->profiles().at(0).hostname, u"mybox"_s);
}

void TestStatusRefresh::detailsArePrunedOnlyAfterAGoodList()
{
    ProfileDetailsStore(m_env.settingsFile)
        .save({{u"a1"_s, {u"100.64.0.1"_s, u"one"_s}}, {u"gone"_s, {u"100.64.0.9"_s, u"old"_s}}});
    m_client->setOutput(u"status"_s, "error: no daemon\n");
    m_client->setOutput(u"list"_s, "error: connection refused\n");
    QVERIFY(startAndSettle());
    QTRY_VERIFY(DaemonManagerInternals::refreshScheduler(*m_manager).lastProfileRefresh());
    QVERIFY(m_manager->profiles().isEmpty());
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load().size(), 2);

    m_client->setOutput(u"list"_s, twoProfiles);
    QVERIFY(refreshAndWait(true));
    const auto kept = ProfileDetailsStore(m_env.settingsFile).load();
    QCOMPARE(kept.keys(), QList<QString>({u"a1"_s}));
    QCOMPARE(m_manager->profiles().at(0).hostname, u"one"_s);
}

void TestStatusRefresh::detailsFollowAnotherProfileBeforeTheListIsOld()
{
    QVERIFY(startAndSettle());
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load().value(u"a1"_s).ipAddress,
             u"100.64.0.1"_s);

    // The daemon is now on a2 (switched from elsewhere); the last list is seconds old.
    QByteArray onA2 = runningStatus("otherbox");
    onA2.replace("100.64.0.1", "100.80.0.2");
    m_client->setOutput(u"status"_s, onA2);
    m_client->setOutput(u"list"_s, "ID  Network  Account\n"
                                   "a1  net1     user1\n"
                                   "a2  net2     user two*\n");
    QVERIFY(refreshAndWait());

    const auto stored = ProfileDetailsStore(m_env.settingsFile).load();
    QCOMPARE(stored.value(u"a1"_s), (NetworkProfileDetails{u"100.64.0.1"_s, u"mybox"_s}));
    QCOMPARE(stored.value(u"a2"_s), (NetworkProfileDetails{u"100.80.0.2"_s, u"otherbox"_s}));
    QVERIFY(m_manager->profiles().at(1).isCurrent);

    // The same address again needs no list.
    m_client->clearCalls();
    QVERIFY(refreshAndWait());
    QCOMPARE(m_client->kinds(), QStringList({u"status"_s}));
}

void TestStatusRefresh::connectedPollWithNothingNewKeepsTheList()
{
    QVERIFY(startAndSettle());
    QVERIFY(refreshAndWait()); // after start-up the details are remembered and filled in
    QCOMPARE(m_manager->profiles().at(0).hostname, u"mybox"_s);
    const NetworkProfile* before = m_manager->profiles().constData();
    QSignalSpy profilesChanged(m_manager.get(), &DaemonManager::profilesChanged);

    m_client->clearCalls();
    QVERIFY(refreshAndWait());
    QCOMPARE(m_client->kinds(), QStringList({u"status"_s}));
    QCOMPARE(profilesChanged.count(), 1); // assigned all the same
    QCOMPARE(m_manager->profiles().constData(), before);

    // A list read again that says what the published one says.
    QVERIFY(refreshAndWait(true));
    QCOMPARE(m_client->kinds(), QStringList({u"status"_s, u"status"_s, u"list"_s}));
    QCOMPARE(profilesChanged.count(), 3);
    QCOMPARE(m_manager->profiles().constData(), before);

    // New details of the current profile do reach the list.
    m_client->setOutput(u"status"_s, runningStatus("renamed"));
    QVERIFY(refreshAndWait());
    QCOMPARE(m_manager->profiles().at(0).hostname, u"renamed"_s);
    QVERIFY(m_manager->profiles().at(1).hostname.isEmpty());
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load().value(u"a1"_s).hostname, u"renamed"_s);
}

void TestStatusRefresh::nothingRunsAfterRelease()
{
    m_env.timings.pollInterval = 200ms;
    start();
    QVERIFY(QTest::qWaitFor([&] { return m_client->kinds().count(u"status"_s) >= 4; }, 5000));
    const std::weak_ptr<DaemonManager> released = m_manager;
    m_manager.reset();
    // A run in flight holds the controller until its results are applied.
    QTRY_VERIFY(released.expired());
    const int after = m_client->calls().size();
    QTest::qWait(1000); // five ticks of real time, to show the timer went with it
    QCOMPARE(m_client->calls().size(), after);

    // A request queued just before the release is dropped with the controller.
    m_env.timings.pollInterval = 3600s;
    QVERIFY(startAndSettle());
    m_client->clearCalls();
    bool completed = false;
    m_manager->refreshStatus(true, [&completed] { completed = true; });
    m_manager.reset();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!completed);
    QVERIFY(m_client->calls().isEmpty());
}

void TestStatusRefresh::releaseWithARunInFlight()
{
    m_client->setDelay(u"status"_s, 0.5);
    start();
    QTRY_VERIFY(DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());
    QTest::qWait(100); // the status run is under way

    QElapsedTimer released;
    released.start();
    m_manager.reset();
    QVERIFY(released.elapsed() < 200); // letting go never waits for the run

    // The run finishes by itself and its results still land: the details are remembered.
    QVERIFY(QTest::qWaitFor(
        [&] { return ProfileDetailsStore(m_env.settingsFile).load().contains(u"a1"_s); }, 5000));
}

QTEST_GUILESS_MAIN(TestStatusRefresh)
#include "tst_statusrefresh.moc"
