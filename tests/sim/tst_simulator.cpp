/*
 * Drives a simulated daemon and its command-line client as real processes and checks what the
 * client prints. Each test gets a new temporary directory and a daemon from init(), and cleanup()
 * stops that daemon before the directory goes away; the socket path, state path and daemon process
 * are the state the tests share. Tests obtain a key with issueKey(), pass it to login(), poll with
 * waitForState() until the network runs, then inspect status() and profiles(). These helpers start
 * one short-lived process per question, and the client ones all go through clientOn(). Status
 * output is decoded twice, by the app's decoder and by a plain JSON reader here, and both must
 * agree.
 */
#include "MeshAddresses.h"
#include "core/DaemonEnvironment.h"
#include "core/LoginServer.h"
#include "core/PlatformProfile.h"
#include "core/process/CommandRunner.h"
#include "core/profiles/ProfileList.h"
#include "core/status/StatusDocument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Both paths are fixed at build time by compile definitions, so the tests run the binaries of this
// build and search no PATH.
const QString daemonPath = QStringLiteral(CORVANE_SIM_DAEMON);
const QString clientPath = QStringLiteral(CORVANE_SIM_CLIENT);
// Given to each daemon launched here as --starting-ms. Tests that expect "Starting" must ask
// within this window after a login, switch or up, and waitForState() adds it to its deadline.
constexpr int startingMs = 800;

// Result of one client process. Output holds standard output and standard error together, and
// finished stays false when the run had to be killed at its timeout.
struct Run
{
    QByteArray output;
    bool finished = false;

    QString text() const { return QString::fromUtf8(output); }
    // Judged from the text alone; the client's exit code is not recorded.
    bool isError() const { return CommandRunner::hasCommandError(text()); }
};

// Gone, or a zombie that nobody reaps (the script's daemon is no child of this test).
bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // In /proc/<pid>/stat the state letter follows the command name in parentheses, so ") Z "
    // marks a zombie. Without this check a daemon that has exited but was never reaped would count
    // as running.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// A value that is no array gives an empty list, and an item that is no string gives an empty
// string, so malformed input shows up as a difference and not as a crash.
QStringList strings(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out << item.toString();
    return out;
}

// The records a status document should decode into, read with a second, independent reader.
StatusResponse expectedRecords(const QJsonObject& document)
{
    // Missing fields fall back to an empty string, an empty list or false. Self and Peer differ:
    // when absent they stay unset, while "Peer": {} gives a map that is set but empty. Tests rely
    // on that difference to tell a stopped network from one without peers.
    StatusResponse expected;
    expected.backendState = document.value("BackendState"_L1).toString();
    if (const QJsonValue self = document.value("Self"_L1); self.isObject()) {
        const QJsonObject o = self.toObject();
        expected.selfNode =
            SelfNode{o.value("HostName"_L1).toString(), o.value("DNSName"_L1).toString(),
                     strings(o.value("MeshIPs"_L1)), o.value("Online"_L1).toBool()};
    }
    if (const QJsonValue peers = document.value("Peer"_L1); peers.isObject()) {
        QHash<QString, PeerInfo> map;
        const QJsonObject all = peers.toObject();
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            map.insert(it.key(),
                       PeerInfo{o.value("HostName"_L1).toString(), o.value("DNSName"_L1).toString(),
                                strings(o.value("MeshIPs"_L1)), o.value("Online"_L1).toBool(),
                                o.value("OS"_L1).toString()});
        }
        expected.peer = map;
    }
    return expected;
}

} // namespace

// The simulated daemon and client, driven as the app drives them: one client run per
// question, output judged by the app's error rule and decoded by the app's decoder.
class TestSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around every test function and around every data row, so
    // no row sees the profiles or keys of another.
    void init();
    void cleanup();

    void buildPlacesTheNamesTheStartUpSearchFinds();
    void loginWithAnIssuedKey();
    void refusedLogins_data();
    void refusedLogins();
    void devNamesAreRecordedWithTheirServer_data();
    void devNamesAreRecordedWithTheirServer();
    void switchBetweenProfiles();
    void removeProfiles();
    void downAndUp();
    void restartKeepsTheState_data();
    void restartKeepsTheState();
    void secondDaemonIsRefused();
    void staleSocketIsReplaced();
    void otherFilesAreLeftAlone();
    void noDaemonAnswers_data();
    void noDaemonAnswers();
    void hangNeverAnswers();
    void delayHoldsTheAnswer();
    void faultyOutputs_data();
    void faultyOutputs();
    void badKnobsAreRefused_data();
    void badKnobsAreRefused();
    void peerCounts_data();
    void peerCounts();
    void concurrentAndBrokenClients();
    void demoSeed();
    void demoScript();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QProcessEnvironment environment(const QStringList& knobs = {}) const;
    std::unique_ptr<QProcess> launchDaemon(const QStringList& extra, const QString& socket) const;
    bool startDaemon(const QStringList& extra = {});
    bool stopDaemon();
    void killDaemon();
    Run clientOn(const QString& socket, const QStringList& args, const QStringList& knobs = {},
                 int timeoutMs = 30000) const;
    Run client(const QStringList& args, const QStringList& knobs = {}, int timeoutMs = 30000) const
    {
        return clientOn(m_socket, args, knobs, timeoutMs);
    }
    QString issueKey(const QString& network, const QString& account = {}) const;
    Run login(const QString& key, const QString& name, const QString& server) const;
    // Chooses the server from the device name by the app's own rule. Tests that need a name and
    // server that disagree call the three-argument form.
    Run login(const QString& key, const QString& name) const
    {
        return login(key, name, LoginServer::loginServer(name));
    }
    std::optional<StatusResponse> status(QJsonObject* raw = nullptr, const QStringList& knobs = {},
                                         const QString& socket = {}) const;
    bool waitForState(const QString& word, const QString& socket = {}) const;
    bool loggedIn();
    QList<NetworkProfile> profiles(const QString& socket = {}) const;

    // Optional so that each test can create a new directory and remove the old one with everything
    // in it by resetting.
    std::optional<QTemporaryDir> m_dir;
    QString m_socket;
    QString m_state;
    // Replaced on each startDaemon(). After a stop or kill the object remains, in state
    // NotRunning, which tells cleanup() there is nothing left to stop.
    std::unique_ptr<QProcess> m_daemon;
    // PID of the daemon that the demo script leaves behind, or 0 for none. No QProcess owns it, so
    // cleanup() has to kill it by number.
    qint64 m_scriptDaemonPid = 0;
};

void TestSimulator::init()
{
    // Short: a Unix-domain socket path is limited to about 100 bytes.
    m_dir.emplace(u"/tmp/cvsim-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    // environment() points HOME at this folder, so it has to exist before the first process
    // starts.
    QVERIFY(QDir(m_dir->path()).mkpath(u"home"_s));
    m_socket = path(u"d.sock"_s);
    // The state has a folder of its own, which lets restartKeepsTheState() list it and expect
    // exactly one file.
    m_state = path(u"state/state.json"_s);
    QVERIFY(startDaemon());
}

// Runs after failed tests too, so it must cope with a daemon that is running, stopped or killed.
void TestSimulator::cleanup()
{
    if (m_scriptDaemonPid > 0)
        ::kill(pid_t(m_scriptDaemonPid), SIGKILL);
    m_scriptDaemonPid = 0;
    // Tests that killed or stopped the daemon skip this part; after a kill the socket file is
    // expected to remain.
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        QVERIFY(stopDaemon());
        QVERIFY2(!QFileInfo::exists(m_socket), "a clean stop removes the socket file");
    }
    // The process goes before the directory, which holds its socket and state.
    m_daemon.reset();
    m_dir.reset();
}

QProcessEnvironment TestSimulator::environment(const QStringList& knobs) const
{
    // Starts from the caller's environment but drops every CORVANE_SIM_ variable, so a knob set in
    // a developer's shell cannot change a result. Only the knobs passed in are present afterwards.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries while looping is fine.
    for (const QString& name : env.keys()) {
        if (name.startsWith("CORVANE_SIM_"_L1))
            env.remove(name);
    }
    env.insert(u"HOME"_s, path(u"home"_s));
    // Splits at the first equals sign only: "CORVANE_SIM_OUTPUT=huge" gives the name
    // CORVANE_SIM_OUTPUT and the value huge, and a value may itself contain an equals sign.
    for (const QString& knob : knobs)
        env.insert(knob.section(u'=', 0, 0), knob.section(u'=', 1));
    return env;
}

// Returns without waiting, so callers decide whether to expect an answer or an exit. The state
// file is the same for each launch, even on a different socket. The caller owns the process, and
// destroying the QProcess kills it if it still runs.
std::unique_ptr<QProcess> TestSimulator::launchDaemon(const QStringList& extra,
                                                      const QString& socket) const
{
    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(environment());
    daemon->start(daemonPath,
                  QStringList{u"--socket="_s + socket, u"--state="_s + m_state, u"--tun=corvane0"_s,
                              u"--no-telemetry"_s, u"--starting-ms=%1"_s.arg(startingMs)} +
                      extra);
    return daemon;
}

bool TestSimulator::startDaemon(const QStringList& extra)
{
    // Replaces the previous process object, so a running daemon has to be stopped or killed first.
    m_daemon = launchDaemon(extra, m_socket);
    if (!m_daemon->waitForStarted())
        return false;
    // Ready means that a status request succeeds, not merely that the process exists. The wait
    // also ends when the daemon exits, so a refused start fails at once and not after ten seconds;
    // the check after it tells the two endings apart.
    return QTest::qWaitFor(
               [&] { return m_daemon->state() == QProcess::NotRunning || status().has_value(); },
               10000) &&
           m_daemon->state() == QProcess::Running;
}

// Sends SIGTERM and demands an orderly end: a crash, a non-zero exit code or more than ten seconds
// gives false.
bool TestSimulator::stopDaemon()
{
    m_daemon->terminate();
    return m_daemon->waitForFinished(10000) && m_daemon->exitStatus() == QProcess::NormalExit &&
           m_daemon->exitCode() == 0;
}

// SIGKILL leaves the daemon no chance to save or to remove its socket file. The tests for stale
// sockets and for state kept after a kill depend on this.
void TestSimulator::killDaemon()
{
    m_daemon->kill();
    m_daemon->waitForFinished();
}

Run TestSimulator::clientOn(const QString& socket, const QStringList& args,
                            const QStringList& knobs, int timeoutMs) const
{
    QProcess process;
    // Merged because the error rule looks at text, whichever channel the message came through.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment(knobs));
    process.start(clientPath, QStringList{u"--socket="_s + socket} + args);
    Run run;
    // False on timeout and also when the program could not be started.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        // The second wait reaps the killed process. What it had printed so far is still returned,
        // with finished left false.
        process.kill();
        process.waitForFinished();
    }
    run.output = process.readAll();
    return run;
}

// Runs the daemon binary as a one-shot command that talks to the running daemon over m_socket, so
// a daemon must be up. Only standard output is read and its line end trimmed. Without an account
// the option is left out, and the login name is then chosen on the simulator's side, as in
// owner@net-a.
QString TestSimulator::issueKey(const QString& network, const QString& account) const
{
    QProcess process;
    QStringList args{u"--socket="_s + m_socket, u"issue-key"_s, network};
    if (!account.isEmpty())
        args << u"--account="_s + account;
    process.start(daemonPath, args);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

Run TestSimulator::login(const QString& key, const QString& name, const QString& server) const
{
    return client(
        {u"login"_s, u"--login-server="_s + server, u"--authkey"_s, key, u"--hostname"_s, name});
}

// Gives nothing when the run timed out, when it printed an error, or when the two decoders
// disagree. Each test that asks for the status therefore also checks the decoder. An empty socket
// argument means this test's own daemon.
std::optional<StatusResponse> TestSimulator::status(QJsonObject* raw, const QStringList& knobs,
                                                    const QString& socket) const
{
    const Run run =
        clientOn(socket.isEmpty() ? m_socket : socket, {u"status"_s, u"--json"_s}, knobs, 60000);
    if (!run.finished || run.isError())
        return std::nullopt;
    auto decoded = StatusDocument::decode(run.output);
    const QJsonObject document = QJsonDocument::fromJson(run.output).object();
    // Compares the app's result with the independent reading of the same bytes. The warning
    // separates a decoder mismatch from a daemon that did not answer.
    if (!decoded || *decoded != expectedRecords(document)) {
        qWarning() << "status document not decoded as expected:" << run.output.left(300);
        return std::nullopt;
    }
    // Filled only on success. It gives access to fields that StatusResponse does not carry, such
    // as LoginServer and Health.
    if (raw)
        *raw = document;
    return decoded;
}

bool TestSimulator::waitForState(const QString& word, const QString& socket) const
{
    // Each poll is a whole client run, and a failed one counts as "not yet". The limit is 800 +
    // 5000 = 5800 ms. A state that lasts less than one poll can be missed, so use this for states
    // that persist.
    return QTest::qWaitFor(
        [&] {
            const auto s = status(nullptr, {}, socket);
            return s && s->backendState == word;
        },
        startingMs + 5000);
}

// Common starting point: device "box" on net-a in state Running, with one profile in a fresh
// daemon.
bool TestSimulator::loggedIn()
{
    return !login(issueKey(u"net-a"_s), u"box"_s).isError() && waitForState(u"Running"_s);
}

// An error also gives an empty list, so a test that expects no profiles should check the status as
// well.
QList<NetworkProfile> TestSimulator::profiles(const QString& socket) const
{
    const Run run = clientOn(socket.isEmpty() ? m_socket : socket, {u"switch"_s, u"--list"_s});
    return run.isError() ? QList<NetworkProfile>() : ProfileList::parse(run.text());
}

void TestSimulator::buildPlacesTheNamesTheStartUpSearchFinds()
{
    // Asks the app's own platform code for the suffix, so the check follows the machine the test
    // runs on.
    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(
        DaemonEnvironment::machineHardwareName());
    QCOMPARE(QFileInfo(daemonPath).fileName(), u"corvane-daemon-"_s + suffix);
    QCOMPARE(QFileInfo(clientPath).fileName(), u"corvane-"_s + suffix);
    QCOMPARE(QFileInfo(daemonPath).absolutePath(),
             QDir(QStringLiteral(CORVANE_TEST_BIN)).absolutePath());
}

void TestSimulator::loginWithAnIssuedKey()
{
    auto fresh = status();
    QVERIFY(fresh);
    QCOMPARE(fresh->backendState, u"NoState"_s);
    QVERIFY(profiles().isEmpty());

    const QString key = issueKey(u"net-a"_s);
    QVERIFY2(key.startsWith("cvkey-"_L1), qPrintable(key));
    const Run run = login(key, u"laptop-7"_s);
    QVERIFY2(!run.isError(), run.output);
    // Has to come straight after the login, before the 800 ms of the starting phase are over.
    auto starting = status();
    QVERIFY(starting);
    QCOMPARE(starting->backendState, u"Starting"_s);
    QVERIFY(!starting->selfNode->online);

    QVERIFY(waitForState(u"Running"_s));
    const auto s = status();
    QVERIFY(s && s->selfNode && s->peer);
    QVERIFY(s->selfNode->online);
    QCOMPARE(s->selfNode->hostName, u"laptop-7"_s);
    QCOMPARE(s->selfNode->dnsName, u"laptop-7.net-a.corvane.example."_s);
    // The order matters: the first address is IPv4 and the second IPv6.
    QCOMPARE(s->selfNode->meshIPs.size(), 2);
    QVERIFY(inMeshV4(s->selfNode->meshIPs[0]));
    QVERIFY(inMeshV6(s->selfNode->meshIPs[1]));
    QCOMPARE(s->peer->size(), 12);
    // Starts with this device's own address, so 12 peers with distinct addresses give 13 entries.
    // A peer sharing an address with another peer or with this device would make the set smaller.
    QSet<QString> addresses{s->selfNode->meshIPs[0]};
    for (auto it = s->peer->cbegin(); it != s->peer->cend(); ++it) {
        const PeerInfo& peer = it.value();
        QVERIFY(it.key().startsWith("node:"_L1));
        QVERIFY(!peer.hostName.isEmpty() && !peer.os.isEmpty());
        QCOMPARE(peer.dnsName, peer.hostName + u".net-a.corvane.example."_s);
        QCOMPARE(peer.meshIPs.size(), 2);
        QVERIFY2(inMeshV4(peer.meshIPs[0]) && inMeshV6(peer.meshIPs[1]),
                 qPrintable(peer.meshIPs.join(u' ')));
        addresses.insert(peer.meshIPs[0]);
    }
    QCOMPARE(addresses.size(), 13);

    // One profile per network and account: the same key again renames this device only.
    QVERIFY(!login(key, u"laptop-8"_s).isError());
    // Same network but another account, so this login adds a second profile and makes it current.
    // Three logins thus leave two profiles.
    const QString otherAccount = issueKey(u"net-a"_s, u"Jo Doe"_s);
    QVERIFY(!login(otherAccount, u"laptop-8"_s).isError());
    const QList<NetworkProfile> list = profiles();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].networkName, u"net-a"_s);
    QCOMPARE(list[0].loginName, u"owner@net-a"_s);
    QVERIFY(!list[0].isCurrent);
    QCOMPARE(list[1].loginName, u"Jo Doe"_s);
    QVERIFY(list[1].isCurrent);
}

// Rows with the {key} placeholder carry a valid key, so their refusal must come from the other
// arguments.
void TestSimulator::refusedLogins_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString server = u"--login-server="_s + LoginServer::production();
    // Qt Test calls the data function before init(), when no daemon is there to issue a key, so
    // refusedLogins() fills it in later.
    const QString key = u"{key}"_s; // replaced by a valid key
    QTest::addRow("wrong key") << QStringList{server, u"--authkey"_s, u"cvkey-0000"_s}
                               << u"Response status"_s;
    QTest::addRow("empty key") << QStringList{server, u"--authkey"_s, QString()}
                               << u"Response status"_s;
    QTest::addRow("insecure server")
        << QStringList{u"--login-server=http://login.corvane.example"_s, u"--authkey"_s, key}
        << u"error"_s;
    QTest::addRow("server without host")
        << QStringList{u"--login-server=https://"_s, u"--authkey"_s, key} << u"error"_s;
    QTest::addRow("no server") << QStringList{u"--authkey"_s, key} << u"error"_s;
    QTest::addRow("no key") << QStringList{server} << u"error"_s;
    QTest::addRow("key flag without value") << QStringList{server, u"--authkey"_s} << u"error"_s;
    QTest::addRow("unknown flag") << QStringList{server, u"--authkey"_s, key, u"--force"_s}
                                  << u"error"_s;
}

void TestSimulator::refusedLogins()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // Rows without the placeholder pass through unchanged.
    arguments.replaceInStrings(u"{key}"_s, issueKey(u"net-a"_s));

    const Run run = client(QStringList{u"login"_s} + arguments);
    QVERIFY2(run.isError(), run.output);
    QVERIFY2(run.text().contains(expected, Qt::CaseInsensitive), run.output);
    // A refused login must leave no trace: the daemon is still in its first state and has no
    // profile.
    const auto s = status();
    QVERIFY(s);
    QCOMPARE(s->backendState, u"NoState"_s);
    QVERIFY(profiles().isEmpty());
}

// The note is expected when the "dev-" prefix and the server disagree. "devbox" lacks the hyphen,
// so it counts as a plain name and belongs to production. A custom server gives no note.
void TestSimulator::devNamesAreRecordedWithTheirServer_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("mismatchNoted");
    QTest::addRow("dev- name") << u"dev-box"_s << LoginServer::loginServer(u"dev-box"_s)
                               << u"development"_s << false;
    QTest::addRow("plain name") << u"devbox"_s << LoginServer::loginServer(u"devbox"_s)
                                << u"production"_s << false;
    QTest::addRow("dev- name, production server")
        << u"dev-box"_s << LoginServer::production() << u"production"_s << true;
    QTest::addRow("plain name, development server")
        << u"laptop"_s << LoginServer::development() << u"development"_s << true;
    QTest::addRow("other server") << u"laptop"_s << u"https://login.example.org"_s << u"custom"_s
                                  << false;
}

void TestSimulator::devNamesAreRecordedWithTheirServer()
{
    QFETCH(QString, name);
    QFETCH(QString, server);
    QFETCH(QString, kind);
    QFETCH(bool, mismatchNoted);

    QVERIFY(!login(issueKey(u"net-a"_s), name, server).isError());
    QVERIFY(waitForState(u"Running"_s));
    QJsonObject raw;
    QVERIFY(status(&raw));
    QCOMPARE(raw.value("LoginServer"_L1).toString(), server);
    QCOMPARE(raw.value("ControlPlane"_L1).toString(), kind);
    const QStringList health = strings(raw.value("Health"_L1));
    // Looks only for messages that mention "dev-", so unrelated health messages do not affect the
    // result.
    QCOMPARE(!health.filter(u"dev-"_s).isEmpty(), mismatchNoted);

    // Read while the daemon is still running, so the profile must already be on disk and not wait
    // for shutdown.
    QFile file(m_state);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value("profiles"_L1)[0]["loginServer"_L1].toString(), server);
}

void TestSimulator::switchBetweenProfiles()
{
    // Profiles are listed in the order of login, and the latest login is current. The indexes
    // below depend on both.
    QVERIFY(!login(issueKey(u"net-a"_s), u"box"_s).isError());
    QVERIFY(!login(issueKey(u"net-b"_s, u"Jo Doe"_s), u"box"_s).isError());
    QVERIFY(waitForState(u"Running"_s));
    QList<NetworkProfile> list = profiles();
    QCOMPARE(list.size(), 2);
    QVERIFY(!list[0].isCurrent && list[1].isCurrent);
    const QString idA = list[0].id;

    const Run run = client({u"switch"_s, idA});
    QVERIFY2(!run.isError(), run.output);
    auto s = status();
    QVERIFY(s);
    // A switch passes through the starting phase like a login, so this check must follow it
    // directly.
    QCOMPARE(s->backendState, u"Starting"_s);
    QVERIFY(waitForState(u"Running"_s));
    QJsonObject raw;
    s = status(&raw);
    QVERIFY(s && s->selfNode->online);
    QVERIFY(s->selfNode->dnsName.endsWith(".net-a.corvane.example."_L1));
    QCOMPARE(raw.value("CurrentNetwork"_L1)["Name"_L1].toString(), u"net-a"_s);
    list = profiles();
    QVERIFY(list[0].isCurrent && !list[1].isCurrent);

    // An unknown id must be an error that leaves the current profile and the connection as they
    // were.
    const Run unknown = client({u"switch"_s, u"zzzz"_s});
    QVERIFY2(unknown.isError(), unknown.output);
    QVERIFY(profiles()[0].isCurrent);
    QCOMPARE(status()->backendState, u"Running"_s);
}

void TestSimulator::removeProfiles()
{
    QVERIFY(!login(issueKey(u"net-a"_s), u"box"_s).isError());
    QVERIFY(!login(issueKey(u"net-b"_s), u"box"_s).isError());
    QVERIFY(waitForState(u"Running"_s));
    // Taken once, so the ids stay at hand after their profiles are gone.
    const QList<NetworkProfile> list = profiles();
    QCOMPARE(list.size(), 2);
    const auto remove = [&](const QString& id) {
        return client({u"debug"_s, u"api"_s, u"DELETE"_s, u"/api/v0/profiles/"_s + id});
    };

    Run run = remove(list[0].id); // not the current one
    QVERIFY2(!run.isError(), run.output);
    QCOMPARE(profiles(), QList<NetworkProfile>{list[1]});
    QCOMPARE(status()->backendState, u"Running"_s);

    // Removing the same profile twice is an error, and so is a GET, even for a profile that still
    // exists.
    QVERIFY(remove(list[0].id).isError());
    QVERIFY(
        client({u"debug"_s, u"api"_s, u"GET"_s, u"/api/v0/profiles/"_s + list[1].id}).isError());

    // Removing the current profile ends in NeedsLogin, not in the NoState of a fresh daemon. The
    // device's own record remains, offline, while the peer map is absent.
    run = remove(list[1].id); // the current one
    QVERIFY2(!run.isError(), run.output);
    QVERIFY(profiles().isEmpty());
    const auto s = status();
    QVERIFY(s);
    QCOMPARE(s->backendState, u"NeedsLogin"_s);
    QVERIFY(!s->selfNode->online);
    QVERIFY(!s->peer);
}

void TestSimulator::downAndUp()
{
    // With no profile there is nothing to bring up, so this must fail.
    const Run early = client({u"up"_s});
    QVERIFY2(early.isError(), early.output);

    QVERIFY(loggedIn());
    for (int round = 0; round < 2; ++round) { // down twice is no fault
        const Run down = client({u"down"_s});
        QVERIFY2(!down.isError(), down.output);
        const auto s = status();
        QVERIFY(s);
        QCOMPARE(s->backendState, u"Stopped"_s);
        QVERIFY(!s->selfNode->online);
        // Absent, not empty: a stopped network reports no peer map at all.
        QVERIFY(!s->peer);
    }
    const Run up = client({u"up"_s});
    QVERIFY2(!up.isError(), up.output);
    QCOMPARE(status()->backendState, u"Starting"_s);
    QVERIFY(waitForState(u"Running"_s));
    const auto s = status();
    QVERIFY(s->selfNode->online && s->peer && !s->peer->isEmpty());
}

void TestSimulator::restartKeepsTheState_data()
{
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("down");
    QTest::addRow("stopped cleanly") << false << false;
    // A killed daemon cannot save on exit, so this row shows that each change reaches the disk as
    // it is made.
    QTest::addRow("killed") << true << false;
    QTest::addRow("down, then stopped") << false << true;
}

void TestSimulator::restartKeepsTheState()
{
    QFETCH(bool, killed);
    QFETCH(bool, down);

    const QString keyA = issueKey(u"net-a"_s);
    QVERIFY(!login(keyA, u"box"_s).isError());
    QVERIFY(!login(issueKey(u"net-b"_s, u"Jo Doe"_s), u"box"_s).isError());
    // Goes back to the first profile, so the current one is not simply the latest login and a
    // restart has to remember the choice.
    QVERIFY(!client({u"switch"_s, profiles()[0].id}).isError());
    if (down)
        QVERIFY(!client({u"down"_s}).isError());
    const QList<NetworkProfile> before = profiles();

    if (killed) {
        killDaemon();
        // The leftover socket file makes the next start also cover the replacement of a stale
        // socket.
        QVERIFY(QFileInfo::exists(m_socket));
    } else {
        QVERIFY(stopDaemon());
    }
    QVERIFY(startDaemon());

    QCOMPARE(profiles(), before);
    if (down) {
        // "Down" survives a restart; the daemon must not connect by itself.
        QCOMPARE(status()->backendState, u"Stopped"_s);
    } else {
        QVERIFY(waitForState(u"Running"_s));
        QVERIFY(status()->selfNode->dnsName.endsWith(".net-a.corvane.example."_L1));
    }
    // Keys survive too, and still lead to the same profile.
    QVERIFY(!login(keyA, u"box"_s).isError());
    QCOMPARE(profiles().size(), 2);
    // Atomic writes leave no temporary file beside the state.
    QCOMPARE(QDir(QFileInfo(m_state).path()).entryList(QDir::Files), QStringList{u"state.json"_s});
}

void TestSimulator::secondDaemonIsRefused()
{
    // The seed option would make the second daemon write the shared state file if it got that far.
    // The missing file below thus shows that it gave up before seeding, and that the first daemon
    // writes nothing before a login.
    auto second = launchDaemon({u"--demo-seed"_s}, m_socket);
    QVERIFY(second->waitForFinished(10000));
    QVERIFY(second->exitCode() != 0);
    QVERIFY2(second->readAllStandardError().contains("another daemon"), "names the reason");
    QVERIFY2(!QFileInfo::exists(m_state), "the refused daemon wrote no state");
    QCOMPARE(status()->backendState, u"NoState"_s);
}

void TestSimulator::staleSocketIsReplaced()
{
    QVERIFY(loggedIn());
    killDaemon();
    QVERIFY(QFileInfo::exists(m_socket));
    QVERIFY(startDaemon());
    QVERIFY(waitForState(u"Running"_s));
}

void TestSimulator::otherFilesAreLeftAlone()
{
    const QString plain = path(u"plain.sock"_s);
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    // The socket path is an ordinary file here, and the daemon must exit and not replace it as it
    // does a stale socket.
    auto daemon = launchDaemon({}, plain);
    QVERIFY(daemon->waitForFinished(10000));
    QVERIFY(daemon->exitCode() != 0);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TestSimulator::noDaemonAnswers_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addRow("no socket file") << u"none"_s;
    QTest::addRow("stale socket file") << u"stale"_s;
    QTest::addRow("not a socket") << u"file"_s;
}

void TestSimulator::noDaemonAnswers()
{
    QFETCH(QString, situation);
    QString socket = path(u"none.sock"_s);
    // Killing leaves a socket file with nobody listening. cleanup() then finds the daemon not
    // running and skips its checks.
    if (situation == "stale"_L1) {
        killDaemon();
        socket = m_socket;
    } else if (situation == "file"_L1) {
        socket = path(u"plain.sock"_s);
        // Creates an empty file; the temporary QFile closes it at the end of the statement.
        QVERIFY(QFile(socket).open(QIODevice::WriteOnly));
    }

    for (const QStringList& args : {QStringList{u"status"_s, u"--json"_s},
                                    QStringList{u"switch"_s, u"--list"_s}, QStringList{u"up"_s}}) {
        const Run run = clientOn(socket, args, {}, 10000);
        QVERIFY(run.finished);
        QVERIFY2(run.isError(), run.output);
        // The message must name the socket it tried and be exactly one line, ended by a newline.
        QVERIFY2(run.text().contains(socket), run.output);
        QCOMPARE(run.output.count('\n'), 1);
        QVERIFY(run.output.endsWith('\n'));
    }
}

void TestSimulator::hangNeverAnswers()
{
    QVERIFY(loggedIn());
    QProcess hanging;
    hanging.setProcessChannelMode(QProcess::MergedChannels);
    hanging.setProcessEnvironment(environment({u"CORVANE_SIM_HANG=1"_s}));
    // Uses "down" because its effect would be visible: had the daemon received it, the state below
    // would be Stopped.
    hanging.start(clientPath, {u"--socket="_s + m_socket, u"down"_s});
    QVERIFY(!hanging.waitForFinished(1500));
    hanging.kill();
    QVERIFY(hanging.waitForFinished());
    QVERIFY(hanging.readAll().isEmpty());
    // The daemon never acted on it and still answers others.
    QCOMPARE(status()->backendState, u"Running"_s);
}

void TestSimulator::delayHoldsTheAnswer()
{
    QElapsedTimer timer;
    timer.start();
    QVERIFY(status(nullptr, {u"CORVANE_SIM_DELAY=0.6"_s}));
    // Only a lower limit can be checked, since the time also includes starting the process.
    QVERIFY(timer.elapsed() >= 600);
}

void TestSimulator::faultyOutputs_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addRow("garbage") << u"garbage"_s;
    QTest::addRow("invalid-utf8") << u"invalid-utf8"_s;
    QTest::addRow("huge") << u"huge"_s;
}

void TestSimulator::faultyOutputs()
{
    QFETCH(QString, mode);
    QVERIFY(loggedIn());
    const QStringList knobs{u"CORVANE_SIM_OUTPUT="_s + mode, u"CORVANE_SIM_HUGE_BYTES=2000000"_s};
    const Run run = client({u"status"_s, u"--json"_s}, knobs);
    QVERIFY(run.finished);
    // The error rule does not catch damaged output, so the decoders have to reject it.
    QVERIFY2(!run.isError(), run.output);
    const Run list = client({u"switch"_s, u"--list"_s}, knobs);

    if (mode == "garbage"_L1) {
        QJsonParseError error;
        QJsonDocument::fromJson(run.output, &error);
        QVERIFY(error.error != QJsonParseError::NoError);
        QVERIFY(!StatusDocument::decode(run.output));
        QVERIFY(ProfileList::parse(list.text()).isEmpty());
    } else if (mode == "invalid-utf8"_L1) {
        for (const QByteArray& bytes : {run.output, list.output}) {
            // A new decoder for each output, because the error flag stays set once raised.
            QStringDecoder utf8(QStringDecoder::Utf8);
            // Must be a QString: the decoder converts only when its result is turned into a
            // string, so with auto hasError() would be asked before anything was decoded.
            const QString decoded = utf8(bytes);
            QVERIFY(utf8.hasError());
        }
    } else {
        QVERIFY(run.output.size() >= 2000000);
        QVERIFY(list.output.size() >= 2000000);
        QVERIFY(status(nullptr, knobs)); // still a document, with the same records
        QCOMPARE(ProfileList::parse(list.text()), profiles());
    }
}

void TestSimulator::badKnobsAreRefused_data()
{
    QTest::addColumn<QString>("knob");
    // One above the highest accepted count, which peerCounts() uses.
    QTest::addRow("too many peers") << u"CORVANE_SIM_PEERS=100001"_s;
    QTest::addRow("negative peers") << u"CORVANE_SIM_PEERS=-1"_s;
    QTest::addRow("delay not a number") << u"CORVANE_SIM_DELAY=soon"_s;
    QTest::addRow("unknown output") << u"CORVANE_SIM_OUTPUT=noise"_s;
    QTest::addRow("hang not 0 or 1") << u"CORVANE_SIM_HANG=yes"_s;
}

void TestSimulator::badKnobsAreRefused()
{
    QFETCH(QString, knob);
    const Run run = client({u"status"_s, u"--json"_s}, {knob});
    QVERIFY2(run.isError(), run.output);
    // The message must name the variable: for "CORVANE_SIM_PEERS=-1" it has to contain
    // CORVANE_SIM_PEERS.
    QVERIFY2(run.text().contains(knob.section(u'=', 0, 0)), run.output);
}

void TestSimulator::peerCounts_data()
{
    QTest::addColumn<QStringList>("daemonOptions");
    QTest::addColumn<QStringList>("knobs");
    QTest::addColumn<int>("expected");
    QTest::addRow("none for this run")
        << QStringList() << QStringList{u"CORVANE_SIM_PEERS=0"_s} << 0;
    QTest::addRow("daemon option") << QStringList{u"--peers=250"_s} << QStringList() << 250;
    QTest::addRow("most for this run")
        << QStringList() << QStringList{u"CORVANE_SIM_PEERS=100000"_s} << 100000;
}

void TestSimulator::peerCounts()
{
    QFETCH(QStringList, daemonOptions);
    QFETCH(QStringList, knobs);
    QFETCH(int, expected);
    // init() has started a daemon without options, so it must make way first. Knobs need no
    // restart, as they belong to a single client run.
    if (!daemonOptions.isEmpty()) {
        QVERIFY(stopDaemon());
        QVERIFY(startDaemon(daemonOptions));
    }
    QVERIFY(loggedIn());

    const auto s = status(nullptr, knobs);
    // The map must be present even for zero peers, unlike on a stopped network.
    QVERIFY(s && s->peer);
    // A repeated node key would have collapsed in the map.
    QCOMPARE(s->peer->size(), expected);
    QSet<QString> names;
    QSet<QString> addresses;
    for (const PeerInfo& peer : *s->peer) {
        names.insert(peer.dnsName);
        // value() gives an empty string for a missing address where the index operator would
        // assert.
        addresses.insert(peer.meshIPs.value(0));
        addresses.insert(peer.meshIPs.value(1));
    }
    QCOMPARE(names.size(), expected);
    // Two addresses per peer, all distinct: 250 peers must give 500 entries and 100000 peers
    // 200000.
    QCOMPARE(addresses.size(), expected * 2);
    QVERIFY(std::all_of(addresses.cbegin(), addresses.cend(),
                        [](const QString& a) { return inMeshV4(a) || inMeshV6(a); }));
}

void TestSimulator::concurrentAndBrokenClients()
{
    QVERIFY(loggedIn());
    // Stays open during the whole test, so every later answer is given while this client hangs.
    QProcess hanging;
    hanging.setProcessEnvironment(environment({u"CORVANE_SIM_HANG=1"_s}));
    hanging.start(clientPath, {u"--socket="_s + m_socket, u"status"_s, u"--json"_s});

    // Connections that never finish a request, or leave halfway.
    QLocalSocket silent;
    // Connected but never writes, and stays so until the function ends.
    silent.connectToServer(m_socket);
    QVERIFY(silent.waitForConnected());
    {
        // Sends part of a request without its closing newline; the end of the block then closes
        // the connection.
        QLocalSocket leaving;
        leaving.connectToServer(m_socket);
        QVERIFY(leaving.waitForConnected());
        leaving.write(R"({"proto":1,"op":"sta)");
        leaving.waitForBytesWritten();
    }

    // Sends the pieces one by one and collects the answer until the daemon closes the connection
    // or is silent for five seconds. If connecting fails it returns nothing, and the checks on the
    // answer then fail.
    const auto exchange = [&](const QList<QByteArray>& pieces) {
        QLocalSocket socket;
        socket.connectToServer(m_socket);
        if (!socket.waitForConnected())
            return QByteArray();
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten();
            // The pause makes it likely that the daemon receives the pieces in separate reads.
            QTest::qWait(5);
        }
        QByteArray answer;
        // The second condition picks up bytes still in the buffer after the daemon has
        // disconnected.
        while (socket.waitForReadyRead(5000) || socket.bytesAvailable() > 0)
            answer += socket.readAll();
        return answer;
    };
    const QByteArray refused = exchange({"not a request\n"});
    QVERIFY2(refused.contains(R"("ok":false)"), refused);
    QVERIFY(refused.contains("error"));

    QList<QByteArray> trickle;
    // The newline stands in an ordinary literal because a raw one would keep the backslash. The
    // request is 26 bytes with it, so sending it takes at least 130 ms.
    for (const char c : QByteArray(R"({"proto":1,"op":"status"})"
                                   "\n"))
        trickle << QByteArray(1, c);
    const QByteArray answer = exchange(trickle);
    // An answer is one line of JSON, a newline, then the body. With the newline at index 20 and
    // 521 bytes in all, the size field must say 521 - 20 - 1 = 500.
    const qsizetype headerEnd = answer.indexOf('\n');
    const QJsonObject header = QJsonDocument::fromJson(answer.left(headerEnd)).object();
    QCOMPARE(header.value("ok"_L1).toBool(), true);
    QCOMPARE(header.value("size"_L1).toInteger(), answer.size() - headerEnd - 1);
    QVERIFY(StatusDocument::decode(answer.mid(headerEnd + 1)));

    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 16; ++i) {
        auto& process = clients.emplace_back(std::make_unique<QProcess>());
        // Clients 0, 4, 8 and 12 delay their answer, and the other twelve ask for 2000 peers.
        process->setProcessEnvironment(
            environment({i % 4 == 0 ? u"CORVANE_SIM_DELAY=0.3"_s : u"CORVANE_SIM_PEERS=2000"_s}));
        process->start(clientPath, {u"--socket="_s + m_socket, u"status"_s, u"--json"_s});
    }
    // Waiting begins only after all 16 have been started, so that their requests can overlap.
    for (auto& process : clients) {
        QVERIFY(process->waitForFinished(60000));
        QVERIFY(StatusDocument::decode(process->readAllStandardOutput()));
    }
    hanging.kill();
    hanging.waitForFinished();
}

void TestSimulator::demoSeed()
{
    QVERIFY(stopDaemon());
    // init()'s daemon has written no state yet, so this start finds an empty world and seeds it.
    QVERIFY(startDaemon({u"--demo-seed"_s}));
    QVERIFY(waitForState(u"Running"_s));
    QList<NetworkProfile> list = profiles();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].networkName, u"home-lab"_s);
    QCOMPARE(list[0].loginName, u"alex@example.com"_s);
    QVERIFY(list[0].isCurrent);
    QCOMPARE(status()->peer->size(), 18);

    QVERIFY(!login(issueKey(u"acme-corp"_s), u"box"_s).isError());
    QVERIFY(waitForState(u"Running"_s));
    // Peer count and login name depend on the network: home-lab has 18 peers, acme-corp 36, and
    // the key for acme-corp gets a name although none was given.
    QCOMPARE(status()->peer->size(), 36);
    QCOMPARE(profiles().value(1).loginName, u"Alex Morgan"_s);

    // The seed goes only into an empty world.
    QVERIFY(stopDaemon());
    // Seeding again must change nothing: the two profiles remain and no third appears.
    QVERIFY(startDaemon({u"--demo-seed"_s}));
    QCOMPARE(profiles().size(), 2);
}

void TestSimulator::demoScript()
{
    // The script starts a daemon of its own. This one stays stopped, so cleanup() skips it.
    QVERIFY(stopDaemon());
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.setProcessEnvironment(environment());
    script.start(u"bash"_s, {QStringLiteral(CORVANE_DEMO_NETWORK_SCRIPT),
                             QStringLiteral(CORVANE_TEST_BIN), path(u"demo"_s)});
    QVERIFY(script.waitForFinished(30000));
    const QString output = QString::fromUtf8(script.readAll());
    const auto pid = QRegularExpression(u"PID (\\d+)"_s).match(output);
    // Stored before the checks below, so that cleanup() can kill the script's daemon even when one
    // of them fails.
    if (pid.hasMatch())
        m_scriptDaemonPid = pid.captured(1).toLongLong();
    QVERIFY2(script.exitCode() == 0 && pid.hasMatch(), qPrintable(output));
    const auto key = QRegularExpression(u"cvkey-[0-9a-f]+"_s).match(output);
    QVERIFY2(key.hasMatch(), qPrintable(output));

    // The socket the app uses for this home folder.
    const QString socket = path(u"home/.corvane/corvane.sock"_s);
    QVERIFY(waitForState(u"Running"_s, socket));
    const Run run = clientOn(socket, {u"login"_s, u"--login-server="_s + LoginServer::production(),
                                      u"--authkey"_s, key.captured(), u"--hostname"_s, u"box"_s});
    QVERIFY2(!run.isError(), run.output);
    // One login adds at most one profile, so the script's daemon must already have had one.
    QCOMPARE(profiles(socket).size(), 2);

    ::kill(pid_t(m_scriptDaemonPid), SIGTERM);
    // There is no QProcess to wait on, so the PID is polled.
    QVERIFY(QTest::qWaitFor([&] { return processGone(m_scriptDaemonPid); }, 10000));
    // Cleared once the process is gone, so cleanup() does not signal a number the system may have
    // given to another process.
    m_scriptDaemonPid = 0;
    QVERIFY(!QFileInfo::exists(socket));
}

// Runs with a QCoreApplication and needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
