/*
 * Runs the simulator's daemon and client as separate processes in a temporary home folder and
 * checks that the controller shows what the daemon reports. The set-up makes the folder, redirects
 * the environment and starts the daemon; a test then creates the controller and waits for a state
 * before comparing. Changes from outside go through client runs, the controller's own actions go
 * through its public methods, and both meet in the one daemon. Addresses and profile ids are known
 * only at run time, so expected values are read back from the daemon or remembered from an earlier
 * step. The tear-down releases the controller first, then the daemon, then the folder that both
 * use.
 */
#include "ControllerWait.h"
#include "MeshAddresses.h"
#include "SimulatorProgram.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "core/LoginServer.h"
#include "core/process/CommandRunner.h"
#include "core/profiles/ProfileDetailsStore.h"
#include "core/profiles/ProfileList.h"
#include "core/status/CodePointOrder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Given to the controller as its application folder; startController then checks that the programs
// it found there are the simulator's.
const QString binDir = QStringLiteral(CORVANE_TEST_BIN);
constexpr int startingMs = 500;
// One poll of the real 5-second timer may just miss a change; the next one must see it.
constexpr int twoRealPollsMs = 2 * 5000 + 3000;

// Only these two values are shortened; the other timings keep their defaults. At 500 ms a poll
// comes ten times as often as with the real 5 seconds.
DaemonTimings shortTimings()
{
    DaemonTimings timings;
    timings.pollInterval = 500ms;
    timings.serviceSettleTime = 200ms;
    return timings;
}

// Returns a copy, so the result stays usable after the list is replaced by a later refresh. An
// empty list, or one without a current profile, gives nullopt.
std::optional<NetworkProfile> currentOf(const QList<NetworkProfile>& profiles)
{
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(),
                                 [](const NetworkProfile& p) { return p.isCurrent; });
    return it == profiles.cend() ? std::nullopt : std::optional(*it);
}

// An empty string stands for no current profile, so a comparison with a real id simply fails and a
// retried condition can go on waiting.
QString currentId(const QList<NetworkProfile>& profiles)
{
    const auto current = currentOf(profiles);
    return current ? current->id : QString();
}

bool listed(const QList<NetworkProfile>& profiles, const QString& id)
{
    return std::any_of(profiles.cbegin(), profiles.cend(),
                       [&id](const NetworkProfile& p) { return p.id == id; });
}

} // namespace

// The controller driving the simulated daemon through the simulated client, as the app does:
// following changes made from outside, and its own login, switch, removal and disconnect.
class TestControllerSim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row too, so a row starts with a new folder, a
    // new daemon and no profiles.
    void init();
    void cleanup();

    void followsTheDaemonWithTheRealTimings();
    void loginWithAnIssuedKey_data();
    void loginWithAnIssuedKey();
    void refusedKeyLeavesItsError_data();
    void refusedKeyLeavesItsError();
    void switchRemoveAndDisconnect();

private:
    // Needs m_dir to be set, so this and the path helpers below work only between init and the
    // reset in cleanup.
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString home() const { return path(u"h"_s); }
    // The one-letter home folder keeps this short: /tmp/cve-XXXXXX/h/.corvane/corvane.sock is 39
    // characters. The daemon, the client runs and the key requests are all given this path.
    QString socketPath() const { return home() + u"/.corvane/corvane.sock"_s; }
    // Shared by the controller and the tests: a test opens its own ProfileDetailsStore on it to
    // see what was really saved.
    QString settingsFile() const { return path(u"settings.ini"_s); }
    QString daemonLog() const { return path(u"daemon.log"_s); }

    // True once the daemon answers a status request, not merely once its process exists.
    bool startDaemon();
    bool stopDaemon();
    // One run of the simulator's client on the per-user socket, both channels as one text.
    QString client(const QStringList& arguments) const;
    // The key without surrounding white space, or an empty string when the run printed nothing on
    // standard output.
    QString issueKey(const QString& network) const;
    bool loginFromOutside(const QString& network, const QString& deviceName) const;
    // The daemon's own status document, read with the client.
    QJsonObject daemonStatus() const;
    QList<NetworkProfile> daemonProfiles() const;

    // Creates the controller; false when it did not find the simulator in the bin folder.
    bool startController(const DaemonTimings& timings);
    // Waits until the start-up refresh (with its profile list) has been applied.
    bool settled() const;
    bool refreshAndWait(bool forceProfiles);
    // Logs in through the controller; the error message as its completion saw it.
    std::optional<std::optional<QString>> loginAndWait(const QString& key, const QString& name);
    bool followsTheDaemon() const;

    // Optional so that every test gets a new folder through emplace, and reset can delete it at a
    // chosen moment in cleanup.
    std::optional<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::shared_ptr<DaemonManager> m_manager;
    // The values from before init, put back by cleanup so that the redirected folders do not
    // outlast the test.
    QByteArray m_savedHome;
    QByteArray m_savedConfigHome;
};

void TestControllerSim::init()
{
    // Short: a Unix-domain socket path is limited to about 100 bytes.
    m_dir.emplace(u"/tmp/cve-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    // The socket is to be created in this folder, so it has to exist before the daemon starts.
    QVERIFY(QDir().mkpath(home() + u"/.corvane"_s));
    m_savedHome = qgetenv("HOME");
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    // Child processes inherit the environment as it is when they start, so both variables are set
    // before the daemon and any client run. Otherwise these could read or write the real user's
    // files.
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home() + u"/.config"_s).toUtf8());
    // The simulator's knobs would reach every client run, the controller's included.
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
        // The loop walks a list of names taken beforehand, so removing variables on the way does
        // not disturb it.
        if (name.startsWith("CORVANE_SIM_"_L1))
            qunsetenv(name.toLocal8Bit().constData());
    }
    QVERIFY(startDaemon());
}

void TestControllerSim::cleanup()
{
    // Everything is torn down before anything is judged, so a failure leaves no daemon behind.
    bool idle = true;
    // There is no controller yet when a test fails before startController, for example in the
    // outside logins of switchRemoveAndDisconnect.
    if (m_manager) {
        // Let go between refreshes, so that no client run outlives the fixture.
        idle = QTest::qWaitFor(
            [&] { return !DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing(); },
            15000);
        m_manager.reset();
    }
    bool stopped = true;
    // A test may have stopped the daemon itself, as the real-timings test does; then there is
    // nothing to stop and the result stays true.
    if (m_daemon && m_daemon->state() != QProcess::NotRunning)
        stopped = stopDaemon();
    // Reached when the daemon ignored the polite request for 10 seconds. Waiting after the kill
    // makes sure the process has ended before its log is read and its folder deleted.
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->kill();
        m_daemon->waitForFinished();
    }
    m_daemon.reset();
    // The log lies in the temporary folder, so it is printed before that folder goes.
    if (QTest::currentTestFailed()) {
        QFile log(daemonLog());
        if (log.open(QIODevice::ReadOnly))
            qInfo().noquote() << "daemon log:\n" + QString::fromUtf8(log.readAll());
    }
    // Deletes the folder with the socket, state, settings and log, hence after the controller and
    // the daemon have ended.
    m_dir.reset();
    qputenv("HOME", m_savedHome);
    qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    // A failing QVERIFY2 returns from the function at once, so both checks stand after the last
    // clean-up step.
    QVERIFY2(idle, "a refresh was still in flight");
    QVERIFY2(stopped, "the daemon did not stop cleanly on SIGTERM");
}

bool TestControllerSim::startDaemon()
{
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setStandardOutputFile(daemonLog());
    // Both channels share one file: standard output empties it at the start, and standard error
    // appends so as not to empty it again.
    m_daemon->setStandardErrorFile(daemonLog(), QIODevice::Append);
    m_daemon->start(simulatorProgram(u"corvane-daemon-"_s),
                    {u"--socket="_s + socketPath(), u"--state="_s + path(u"state.json"_s),
                     u"--starting-ms=%1"_s.arg(startingMs)});
    if (!m_daemon->waitForStarted())
        return false;
    // The wait ends on an answer or on the daemon's exit, so a daemon that fails at once does not
    // cost the full 10 seconds. The state check after it tells the two apart. Each try is a whole
    // client run, and an answer that is not JSON counts as no answer yet.
    return QTest::qWaitFor(
               [&] {
                   return m_daemon->state() == QProcess::NotRunning ||
                          daemonStatus().contains("BackendState"_L1);
               },
               10000) &&
           m_daemon->state() == QProcess::Running;
}

bool TestControllerSim::stopDaemon()
{
    // A process that dies from the signal itself is reported as a crash, so a normal exit with
    // code 0 shows that the daemon handled SIGTERM and finished in order.
    m_daemon->terminate();
    return m_daemon->waitForFinished(10000) && m_daemon->exitStatus() == QProcess::NormalExit &&
           m_daemon->exitCode() == 0;
}

QString TestControllerSim::client(const QStringList& arguments) const
{
    QProcess process;
    // Error text on standard error must be in the result too, since loginFromOutside judges a run
    // by its text and the exit code is not looked at.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(simulatorProgram(u"corvane-"_s),
                  QStringList{u"--socket="_s + socketPath()} + arguments);
    // False for a client that could not start as well as for one that hangs. The text returned is
    // not JSON, so daemonStatus turns it into an empty object.
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
        return u"error: the client did not end"_s;
    }
    return QString::fromUtf8(process.readAll());
}

QString TestControllerSim::issueKey(const QString& network) const
{
    // The daemon's program is run a second time here, as a short command that asks the running
    // daemon over the socket. Only standard output is read, so a warning on the other channel
    // cannot become part of the key.
    QProcess process;
    process.start(simulatorProgram(u"corvane-daemon-"_s),
                  {u"--socket="_s + socketPath(), u"issue-key"_s, network});
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool TestControllerSim::loginFromOutside(const QString& network, const QString& deviceName) const
{
    const QString key = issueKey(network);
    const QString output = client({u"login"_s, u"--login-server="_s + LoginServer::production(),
                                   u"--authkey"_s, key, u"--hostname"_s, deviceName});
    // The output is judged as well as the key: a run without a key has failed whatever the client
    // printed.
    if (key.isEmpty() || CommandRunner::hasCommandError(output)) {
        qWarning() << "login to" << network << "failed:" << key << output;
        return false;
    }
    return true;
}

QJsonObject TestControllerSim::daemonStatus() const
{
    // Text that does not parse gives an empty object, so callers see missing fields as empty
    // strings or arrays and need no error path of their own.
    return QJsonDocument::fromJson(client({u"status"_s, u"--json"_s}).toUtf8()).object();
}

QList<NetworkProfile> TestControllerSim::daemonProfiles() const
{
    // Asks the daemon directly, so that a test can tell a change in the daemon from a change in
    // the controller's list.
    return ProfileList::parse(client({u"switch"_s, u"--list"_s}));
}

bool TestControllerSim::startController(const DaemonTimings& timings)
{
    DaemonEnvironment env;
    // The per-user socket of the simulated daemon lies under this home folder, so home() here and
    // socketPath() have to stay in step.
    env.homeDir = home();
    env.applicationDir = binDir;
    env.machineName = DaemonEnvironment::machineHardwareName();
    env.developerBuildDir = u"dev/build"_s;
    env.settingsFile = settingsFile();
    // Starts from the values for this platform, then moves the paths that would lead to a real
    // installation into the temporary folder. Nothing is created at the install or system socket
    // path, so neither can be mistaken for the simulator.
    env.profile = PlatformProfile::forThisSystem();
    env.profile.installDir = path(u"install"_s);
    env.profile.systemSocket = path(u"run/corvane.sock"_s);
    // Never the real service manager: a login whose probe fails finds nothing to start.
    env.profile.serviceManagerPath = path(u"no-service-manager"_s);
    env.timings = timings;

    m_manager = DaemonManager::create(env);
    // Checked before any test goes on: with another client or daemon the later comparisons would
    // say nothing about the simulator, and an installed daemon would mean that a path above was
    // not redirected.
    if (m_manager->cliPath() != simulatorProgram(u"corvane-"_s) ||
        m_manager->daemonPath() != simulatorProgram(u"corvane-daemon-"_s) ||
        m_manager->daemonInstalled()) {
        qWarning() << "start-up search found" << m_manager->cliPath() << m_manager->daemonPath();
        return false;
    }
    return true;
}

bool TestControllerSim::settled() const
{
    return ControllerWait::settled(*m_manager, 15000);
}

bool TestControllerSim::refreshAndWait(bool forceProfiles)
{
    return ControllerWait::refresh(*m_manager, forceProfiles, 15000);
}

// The outer optional tells whether the completion ran within 20 seconds, the inner one is the
// controller's message. A good login gives a set outer value with an empty inner one, a refused
// key gives both set, and a time-out gives nullopt.
std::optional<std::optional<QString>> TestControllerSim::loginAndWait(const QString& key,
                                                                      const QString& name)
{
    // Read in the completion itself: the next poll may clear the message before the wait ends.
    auto seen = std::make_shared<std::optional<std::optional<QString>>>();
    DaemonManager* manager = m_manager.get();
    // The assignment sets the outer optional even when there is no message, which is what the wait
    // below looks for. The result is held by a shared pointer because the completion may still run
    // after a time-out has ended this function.
    m_manager->connectWithAuthKey(key, name, [seen, manager] { *seen = manager->errorMessage(); });
    return QTest::qWaitFor([&] { return seen->has_value(); }, 20000) ? *seen : std::nullopt;
}

// Connected, with exactly the address, host name and peers the daemon reports right now.
bool TestControllerSim::followsTheDaemon() const
{
    // Asked first because it costs nothing, while the status below needs a client run and this
    // function is called again and again by the retrying checks.
    if (!m_manager->isConnected())
        return false;
    // One document serves all comparisons, so the values belong to the same moment. The peers are
    // compared by number, and the address is the first of the daemon's list.
    const QJsonObject status = daemonStatus();
    const QJsonObject self = status.value("Self"_L1).toObject();
    return status.value("BackendState"_L1).toString() == "Running"_L1 &&
           m_manager->ipAddress() == self.value("MeshIPs"_L1).toArray().first().toString() &&
           m_manager->hostname() == self.value("HostName"_L1).toString() &&
           m_manager->devices().size() == status.value("Peer"_L1).toObject().size();
}

void TestControllerSim::followsTheDaemonWithTheRealTimings()
{
    // Default timings on purpose: this test shows that the timer's own polls are enough, so up to
    // the second login it does not ask for a refresh.
    QVERIFY(startController(DaemonTimings{}));
    QVERIFY(settled());
    // Before any login the daemon's state is NoState, and the label shows that as Stopped, the
    // same word as after a disconnect.
    QCOMPARE(m_manager->backendState(), u"NoState"_s);
    QCOMPARE(m_manager->statusLabel(), u"Stopped"_s);
    QVERIFY(!m_manager->isConnected());
    QVERIFY(m_manager->ipAddress().isEmpty());
    QVERIFY(m_manager->devices().isEmpty());
    QVERIFY(m_manager->profiles().isEmpty());

    // Logged in from outside: the timer's polls alone bring the controller along.
    QVERIFY(loginFromOutside(u"net-one"_s, u"e2e-box"_s));
    QTRY_VERIFY_WITH_TIMEOUT(followsTheDaemon(), twoRealPollsMs);
    // Remembered for the second half, where it tells the two networks apart and must still be
    // listed for net-one.
    const QString firstAddress = m_manager->ipAddress();
    QVERIFY2(inMeshV4(firstAddress), qPrintable(firstAddress));
    QCOMPARE(m_manager->hostname(), u"e2e-box"_s);
    QCOMPARE(m_manager->statusLabel(), u"Connected"_s);
    QCOMPARE(m_manager->headerColor(), DaemonManager::HeaderColor::Green);
    const QList<DeviceInfo> devices = m_manager->devices();
    QVERIFY(!devices.isEmpty());
    QVERIFY(std::is_sorted(devices.cbegin(), devices.cend(),
                           [](const DeviceInfo& a, const DeviceInfo& b) {
                               return CodePointOrder::lessThan(a.hostName, b.hostName);
                           }));
    QVERIFY(std::all_of(devices.cbegin(), devices.cend(),
                        [](const DeviceInfo& d) { return !d.nodeKey.isEmpty(); }));
    // The empty list was re-read at every poll, so the new profile is there already.
    QCOMPARE(m_manager->profiles().size(), 1);
    const auto first = currentOf(m_manager->profiles());
    QVERIFY(first);
    QCOMPARE(first->networkName, u"net-one"_s);
    QCOMPARE(first->ipAddress, firstAddress);

    // A second network from outside: the status follows by itself, the list once forced, as
    // the menu's actions force it (left alone it is re-read only after 30 seconds).
    QVERIFY(loginFromOutside(u"net-two"_s, u"e2e-box"_s));
    // The address check comes first so that the wait cannot end while net-one's address is still
    // shown.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->ipAddress() != firstAddress && followsTheDaemon(),
                             twoRealPollsMs);
    QVERIFY(refreshAndWait(true));
    QCOMPARE(m_manager->profiles().size(), 2);
    const auto second = currentOf(m_manager->profiles());
    QVERIFY(second);
    QCOMPARE(second->networkName, u"net-two"_s);
    QCOMPARE(second->ipAddress, m_manager->ipAddress());
    QCOMPARE(second->hostname, u"e2e-box"_s);
    // The first network keeps its own address, although the list was old when net-two came up.
    const auto other = std::find_if(m_manager->profiles().cbegin(), m_manager->profiles().cend(),
                                    [](const NetworkProfile& p) { return !p.isCurrent; });
    QVERIFY(other != m_manager->profiles().cend());
    QCOMPARE(other->ipAddress, firstAddress);
    // A copy taken while the daemon still runs, to compare with the list after it has gone.
    const QList<NetworkProfile> profiles = m_manager->profiles();

    // The daemon goes away: the stopped form at the next poll, the profiles as they were.
    QVERIFY(stopDaemon());
    // A stopped daemon cannot answer, so this state comes from the controller itself. The live
    // values are emptied with it, but the profile list is kept.
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->backendState() == DaemonManager::stoppedStatus,
                             twoRealPollsMs);
    QVERIFY(!m_manager->isConnected());
    QCOMPARE(m_manager->statusLabel(), u"Stopped"_s);
    QVERIFY(m_manager->ipAddress().isEmpty());
    QVERIFY(m_manager->hostname().isEmpty());
    QVERIFY(m_manager->devices().isEmpty());
    QCOMPARE(m_manager->profiles(), profiles);
}

void TestControllerSim::loginWithAnIssuedKey_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("controlPlane");
    // The name is trimmed, put in lower case and its space becomes a hyphen: " E2E Laptop " gives
    // e2e-laptop. The login is given no server, so the second row shows that the controller picks
    // the development one from the name Dev Box alone.
    QTest::addRow("production") << u" E2E Laptop "_s << u"e2e-laptop"_s << LoginServer::production()
                                << u"production"_s;
    QTest::addRow("development") << u"Dev Box"_s << u"dev-box"_s << LoginServer::development()
                                 << u"development"_s;
}

void TestControllerSim::loginWithAnIssuedKey()
{
    QFETCH(QString, deviceName);
    QFETCH(QString, expectedName);
    QFETCH(QString, server);
    QFETCH(QString, controlPlane);
    QVERIFY(startController(shortTimings()));
    QVERIFY(settled());
    const QString key = issueKey(u"net-one"_s);
    QVERIFY(key.startsWith(u"cvkey-"_s));

    // Gets the raw name from the row; preparing it is the controller's part.
    const auto seen = loginAndWait(key, deviceName);
    QVERIFY2(seen, "the login's completion was not called");
    // The completion ran and saw no message; whether it ran at all was settled by the check above.
    QCOMPARE(*seen, std::optional<QString>());
    QTRY_VERIFY(followsTheDaemon());
    QCOMPARE(m_manager->statusLabel(), u"Connected"_s);
    QVERIFY(inMeshV4(m_manager->ipAddress()));
    QCOMPARE(m_manager->hostname(), expectedName);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());

    // The daemon got the prepared name through the server the name calls for.
    const QJsonObject status = daemonStatus();
    QCOMPARE(status.value("LoginServer"_L1).toString(), server);
    QCOMPARE(status.value("ControlPlane"_L1).toString(), controlPlane);
    QCOMPARE(status.value("Health"_L1).toArray(), QJsonArray());

    QCOMPARE(m_manager->profiles().size(), 1);
    const auto profile = currentOf(m_manager->profiles());
    QVERIFY(profile);
    QCOMPARE(profile->id,
             status.value("CurrentNetwork"_L1).toObject().value("ProfileID"_L1).toString());
    QCOMPARE(profile->ipAddress, m_manager->ipAddress());
    QCOMPARE(profile->hostname, expectedName);
    const NetworkProfileDetails remembered{m_manager->ipAddress(), expectedName};
    // A separate store reads the settings file again, so this proves that the details were written
    // under the profile's id and not just kept in memory.
    QCOMPARE(ProfileDetailsStore(settingsFile()).load().value(profile->id), remembered);
}

void TestControllerSim::refusedKeyLeavesItsError_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("afterAnIssuedKey"); // the key is a fresh one followed by "key"
    // All three rows expect the same refusal from the daemon, so an empty key and a stray space
    // have to reach it unchanged.
    QTest::addRow("unknown key") << u"cvkey-00000000"_s << false;
    QTest::addRow("empty key") << QString() << false;
    QTest::addRow("issued key with a trailing space") << u" "_s << true;
}

void TestControllerSim::refusedKeyLeavesItsError()
{
    QFETCH(QString, key);
    QFETCH(bool, afterAnIssuedKey);
    QVERIFY(startController(shortTimings()));
    QVERIFY(settled());
    // The row's key is a single space, so putting a fresh key in front gives a valid key with one
    // space after it. issueKey trims its result, which makes that space the only difference.
    if (afterAnIssuedKey)
        key.prepend(issueKey(u"net-one"_s));

    const auto seen = loginAndWait(key, u"box"_s);
    QVERIFY2(seen, "the login's completion was not called");
    // The daemon's text is expected as it came, including the line break at its end.
    QCOMPARE(*seen, std::optional(u"backend error: Response status 401: invalid auth key\n"_s));
    QVERIFY(!m_manager->isConnected());
    QCOMPARE(m_manager->statusLabel(), u"Stopped"_s);
    QVERIFY(m_manager->profiles().isEmpty());
    // A refused login must leave nothing behind, neither a listed profile nor saved details.
    QVERIFY(ProfileDetailsStore(settingsFile()).load().isEmpty());
    QCOMPARE(daemonStatus().value("BackendState"_L1).toString(), u"NoState"_s);
}

void TestControllerSim::switchRemoveAndDisconnect()
{
    // Both logins come before the controller exists, so it starts with two profiles and net-b, the
    // later one, as the current.
    QVERIFY(loginFromOutside(u"net-a"_s, u"e2e-box"_s));
    QVERIFY(loginFromOutside(u"net-b"_s, u"e2e-box"_s));
    const QList<NetworkProfile> known = daemonProfiles();
    QCOMPARE(known.size(), 2);
    QCOMPARE(known.at(0).networkName, u"net-a"_s);
    const QString idA = known.at(0).id;
    const QString idB = known.at(1).id;

    QVERIFY(startController(shortTimings()));
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->profiles().size() == 2 && followsTheDaemon(), 10000);
    QCOMPARE(currentId(m_manager->profiles()), idB);
    const QString addressB = m_manager->ipAddress();

    m_manager->switchProfile(idA);
    // Set as soon as the call returns, before the event loop has run, so the choice is known while
    // the client is still at work. It is empty again once the switch is done.
    QCOMPARE(m_manager->pendingCurrentProfileID(), std::optional(idA));
    // A poll that waits behind the switch's runs, as a timer tick can, sees A before any list.
    m_manager->refreshStatus();
    // All three are needed: the list marks A, the address is no longer B's, and the daemon agrees.
    // Any one of them could come true before the others.
    QTRY_VERIFY_WITH_TIMEOUT(currentId(m_manager->profiles()) == idA &&
                                 m_manager->ipAddress() != addressB && followsTheDaemon(),
                             10000);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());
    QCOMPARE(m_manager->pendingCurrentProfileID(), std::optional<QString>());
    const NetworkProfileDetails detailsA{m_manager->ipAddress(), u"e2e-box"_s};
    QCOMPARE(ProfileDetailsStore(settingsFile()).load().value(idA), detailsA);
    // The early poll can see A's address while the list still marks B as current. B's saved
    // address must not have been overwritten with it.
    QCOMPARE(ProfileDetailsStore(settingsFile()).load().value(idB).ipAddress, addressB);

    // B is not the current profile here, so its removal must leave the connection to A alone. The
    // checks below cover the controller's list, the daemon's list and the saved details in turn.
    m_manager->removeProfile(idB);
    QTRY_VERIFY(!listed(m_manager->profiles(), idB));
    QVERIFY(!listed(daemonProfiles(), idB));
    QVERIFY(!ProfileDetailsStore(settingsFile()).load().contains(idB));
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());
    QVERIFY(m_manager->isConnected()); // the other profile was the current one

    m_manager->disconnectNetwork();
    QTRY_COMPARE(m_manager->backendState(), u"Stopped"_s);
    QVERIFY(!m_manager->isConnected());
    QCOMPARE(m_manager->statusLabel(), u"Stopped"_s);
    QCOMPARE(daemonStatus().value("BackendState"_L1).toString(), u"Stopped"_s);
    // Down, not logged out: the profile and its details stay.
    QVERIFY(refreshAndWait(true));
    QCOMPARE(m_manager->profiles().size(), 1);
    QCOMPARE(m_manager->profiles().at(0).id, idA);
    // The address recorded while A was connected is still shown, although the network is down.
    QCOMPARE(m_manager->profiles().at(0).ipAddress, detailsA.ipAddress);
}

// The timers, processes and waits need an event loop but no window, so the test also runs where
// there is no display.
QTEST_GUILESS_MAIN(TestControllerSim)
#include "tst_controller_sim.moc"
