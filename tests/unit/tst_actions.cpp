/*
 * Runs the controller against a fake client and a scripted service manager inside a sandbox, then
 * checks which commands were started, with which arguments and how far apart. init() prepares the
 * sandbox and its timings before each data row, and a test may still change m_env until it calls
 * start(). start() creates the controller, lets its first refresh settle and clears the record, so
 * call 0 is the first run the action causes. Outputs set after start() therefore shape the action
 * and its refresh, not the startup. The helpers wait for an action to end before the record is
 * read.
 */
#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "core/LoginServer.h"
#include "core/profiles/ProfileDetailsStore.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray needsLogin = R"({"BackendState":"NeedsLogin"})";
const QByteArray connected =
    R"({"BackendState":"Running","Self":{"HostName":"box","MeshIPs":["100.64.0.7"],"Online":true}})";
// The tests switch to and remove a2, the profile without the star.
const QByteArray twoProfiles = "ID  Network  Account\n"
                               "a1  net1     user1*\n"
                               "a2  net2     user2\n";

} // namespace

// The controller's actions: the client runs they make, in order and with their pauses, and
// what their outputs do to the error message, the profiles and the store.
class TestActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loginArguments_data();
    void loginArguments();
    void probeDecidesWhetherTheServiceStarts_data();
    void probeDecidesWhetherTheServiceStarts();
    void hangingServiceToolDoesNotStallRuns();
    void loginErrorOutlivesTheRefresh_data();
    void loginErrorOutlivesTheRefresh();
    void connectShowsTheErrorOfUp();
    void failingDownShowsNothing();
    void switchRunsSwitchThenUpAfterAPause();
    void switchShowsOnlyTheErrorOfUp_data();
    void switchShowsOnlyTheErrorOfUp();
    void removeSucceeds();
    void removeFails();
    void unpassableArgumentsAreRefused_data();
    void unpassableArgumentsAreRefused();
    void statusesAnActionCausedAreTheUsers();

private:
    // Timings, the stored details and a replaced service tool have to be in place before this
    // call.
    void start();
    // Returns false when the login has not reported completion within ten seconds.
    bool loginAndWait(const QString& key, const QString& hostname = {});
    // Waits until a run of this kind has happened and every refresh has settled.
    bool waitForIdleAfter(const QString& kind);
    // The recorded runs of the service tool, oldest first; empty when it was not run.
    QList<FakeClient::Call> serviceCalls() const;

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    DaemonEnvironment m_env;
    std::shared_ptr<DaemonManager> m_manager;
};

void TestActions::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, needsLogin);
    m_client->setOutput(u"list"_s, twoProfiles);
    m_env = m_sandbox->environment();
    // An hour between polls keeps routine status runs out of the recorded calls, which many tests
    // compare exactly. The test of the hanging service tool shortens it, because there the polls
    // are the subject.
    m_env.timings.pollInterval = 3600s;
    // Short enough that a status run delayed by a whole second counts as timed out.
    m_env.timings.probeTimeout = 400ms;
    m_env.timings.serviceSettleTime = 1s; // wide apart from the gap between two runs
    // A recording stand-in for the service manager: one call a line.
    const QByteArray tool =
        "#!/bin/sh\n{ printf '%s\\037' \"$(date +%s.%N)\" \"$@\"; echo; } >> '" +
        m_sandbox->root().toUtf8() + "/service.log'\necho noise; echo noise >&2\n";
    // The shell repeats the printf format for every argument, so a line holds the start time and
    // then each argument, each closed by the separator 0x1f. An argument with spaces thus stays
    // one field for serviceCalls() to read back.
    QVERIFY(TestSandbox::writeExecutable(m_env.profile.serviceManagerPath, tool));
}

void TestActions::cleanup()
{
    // The controller goes first because it runs programs that lie in the sandbox, and the sandbox
    // goes last because the client was built on it.
    m_manager.reset();
    m_client.reset();
    m_sandbox.reset();
}

void TestActions::start()
{
    m_manager = DaemonManager::create(m_env);
    // Startup makes client runs of its own; clearing the record before they are done would let
    // them slip in ahead of the action's.
    QVERIFY(ControllerWait::settled(*m_manager));
    m_client->clearCalls();
}

bool TestActions::loginAndWait(const QString& key, const QString& hostname)
{
    // Shared: a completion that comes after the wait has given up must not reach this frame.
    auto done = std::make_shared<bool>(false);
    m_manager->connectWithAuthKey(key, hostname, [done] { *done = true; });
    return QTest::qWaitFor([&] { return *done; }, 10000);
}

bool TestActions::waitForIdleAfter(const QString& kind)
{
    return QTest::qWaitFor(
        [&] {
            // Looks for the last run of the kind, then for a status run after it. With switch, up,
            // status, list and the kind up, the run is at 1 and the status at 2, so the first two
            // conditions hold. The status is required because the scheduler may also be idle in
            // the moment between the action's run and its refresh. A kind not yet recorded gives
            // -1 and keeps the wait going.
            const QStringList kinds = m_client->kinds();
            const qsizetype at = kinds.lastIndexOf(kind);
            return at >= 0 && kinds.indexOf(u"status"_s, at + 1) > at &&
                   !DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing();
        },
        10000);
}

QList<FakeClient::Call> TestActions::serviceCalls() const
{
    QFile file(m_sandbox->root() + u"/service.log"_s);
    QList<FakeClient::Call> calls;
    // The log comes into being with the first call, so a file that cannot be opened is read as no
    // calls.
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QChar(0x1f));
        fields.removeLast(); // after the last separator
        FakeClient::Call call;
        call.startedAt = fields.takeFirst().toDouble();
        call.arguments = fields;
        calls.append(call);
    }
    return calls;
}

// The rows pin how a device name is cleaned: outer spaces go, capitals become small and an inner
// space becomes a hyphen. The cleaned name also goes with the server: dev-box, from "Dev-Box" or
// "dev box", gets the development one, while devbox and developer get production.
void TestActions::loginArguments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("tail"); // what follows the key

    const QString prod = LoginServer::production();
    const QString dev = LoginServer::development();
    QTest::addRow("surrounding spaces")
        << u"k1"_s << u" My Mac "_s << prod << QStringList{u"--hostname"_s, u"my-mac"_s};
    QTest::addRow("Dev-Box") << u"k1"_s << u"Dev-Box"_s << dev
                             << QStringList{u"--hostname"_s, u"dev-box"_s};
    QTest::addRow("dev box") << u"k1"_s << u"dev box"_s << dev
                             << QStringList{u"--hostname"_s, u"dev-box"_s};
    QTest::addRow("devbox") << u"k1"_s << u"devbox"_s << prod
                            << QStringList{u"--hostname"_s, u"devbox"_s};
    QTest::addRow("developer") << u"k1"_s << u"developer"_s << prod
                               << QStringList{u"--hostname"_s, u"developer"_s};
    // A missing name and one of spaces alone both leave out the --hostname option rather than pass
    // an empty value.
    QTest::addRow("no device name") << u"k1"_s << QString() << prod << QStringList{};
    QTest::addRow("blank device name") << u"k1"_s << u"   "_s << prod << QStringList{};
    // Unlike the name, the key is handed over unchanged, outer spaces included, as a single
    // argument. An empty key is still passed as an argument of its own.
    QTest::addRow("key with spaces")
        << u" key with spaces "_s << u"box"_s << prod << QStringList{u"--hostname"_s, u"box"_s};
    QTest::addRow("empty key") << QString() << QString() << prod << QStringList{};
}

void TestActions::loginArguments()
{
    QFETCH(QString, key);
    QFETCH(QString, hostname);
    QFETCH(QString, server);
    QFETCH(QStringList, tail);
    start();
    QVERIFY(loginAndWait(key, hostname));

    const QList<FakeClient::Call> calls = m_client->calls();
    // The first status is the probe made before the login, the second belongs to the refresh after
    // it. Just three runs are compared, as the refresh may go on to read the list.
    QCOMPARE(m_client->kinds().mid(0, 3), QStringList({u"status"_s, u"login"_s, u"status"_s}));
    QCOMPARE(calls.at(0).arguments, QStringList({u"status"_s, u"--json"_s}));
    QCOMPARE(calls.at(1).arguments,
             QStringList({u"login"_s, u"--login-server="_s + server, u"--authkey"_s, key}) + tail);
    QVERIFY(server.startsWith(u"https://"_s));
}

void TestActions::probeDecidesWhetherTheServiceStarts_data()
{
    QTest::addColumn<QByteArray>("probe");
    QTest::addColumn<double>("delay");
    QTest::addColumn<bool>("starts");
    QTest::addRow("status document") << needsLogin << 0.0 << false;
    // The probe asks whether a daemon answers, not whether the answer parses, so plain text
    // without an error counts as running.
    QTest::addRow("any other text without an error") << QByteArray("starting up\n") << 0.0 << false;
    // The document itself is good, but it arrives after 1 s, past the probe's limit of 400 ms, and
    // so the service is started.
    QTest::addRow("timed out") << needsLogin << 1.0 << true;
    QTest::addRow("empty") << QByteArray() << 0.0 << true;
    QTest::addRow("error text") << QByteArray("error: no daemon\n") << 0.0 << true;
}

void TestActions::probeDecidesWhetherTheServiceStarts()
{
    QFETCH(QByteArray, probe);
    QFETCH(double, delay);
    QFETCH(bool, starts);
    start();
    m_client->setOutput(u"status"_s, probe);
    m_client->setDelay(u"status"_s, delay);
    QVERIFY(loginAndWait(u"key"_s));

    const QList<FakeClient::Call> service = serviceCalls();
    QCOMPARE(service.size(), starts ? 1 : 0);
    const QList<FakeClient::Call> calls = m_client->calls();
    // Looked up by kind because the login's place among the recorded runs is not what this test is
    // about.
    const qsizetype login = m_client->kinds().indexOf(u"login"_s);
    QVERIFY(login >= 0);
    if (starts) {
        QCOMPARE(service.at(0).arguments, m_env.profile.serviceStartArguments);
        // The settle time passes between the service manager and the login.
        QVERIFY(calls.at(login).startedAt - service.at(0).startedAt >=
                m_env.timings.serviceSettleTime.count() - 0.05);
    } else {
        // Measured from the end of the probe: a login that follows sooner than the settle time
        // shows that no pause was made when the service was left alone.
        QVERIFY(calls.at(login).startedAt - calls.at(0).endedAt <
                m_env.timings.serviceSettleTime.count());
    }
}

// A service tool that never returns (and ignores SIGTERM) is ended at the probe's limit, and
// polls keep coming at their interval.
void TestActions::hangingServiceToolDoesNotStallRuns()
{
    const QString pidFile = m_sandbox->root() + u"/service.pid"_s;
    // The script notes its own process id, ignores SIGTERM and loops for ever, so nothing short of
    // SIGKILL ends it. The id lets the test look for the process afterwards.
    QVERIFY(TestSandbox::writeExecutable(m_env.profile.serviceManagerPath,
                                         "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() +
                                             "'\ntrap '' TERM\nwhile :; do sleep 0.05; done\n"));
    m_env.timings.pollInterval = 200ms;
    m_env.timings.serviceSettleTime = 100ms;
    start();
    m_client->setOutput(u"status"_s, QByteArray()); // the probe finds no daemon

    QElapsedTimer clock;
    clock.start();
    QVERIFY(loginAndWait(u"key"_s));
    // Tighter than the ten seconds loginAndWait allows, so a login that gets through only after a
    // long stall fails too.
    QVERIFY2(clock.elapsed() < 4000, QByteArray::number(clock.elapsed()));
    QVERIFY(m_client->kinds().contains(u"login"_s));
    m_client->clearCalls();
    QTest::qWait(1000); // the behaviour is the polls' rate, so real time passes here
    // In 1000 ms at an interval of 200 ms about five polls are due; three are enough, which leaves
    // room for a slow machine.
    QVERIFY2(m_client->kinds().count(u"status"_s) >= 3, qPrintable(m_client->kinds().join(u' ')));

    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    // On Linux a process keeps its entry in /proc until it has ended and its parent has collected
    // it, so a missing entry proves both.
    QVERIFY(!QFile::exists(u"/proc/"_s + QString::fromLatin1(pid.readAll().trimmed())));
}

void TestActions::loginErrorOutlivesTheRefresh_data()
{
    QTest::addColumn<QByteArray>("loginOutput");
    QTest::addColumn<QByteArray>("statusAfter");
    QTest::addColumn<std::optional<QString>>("message");
    const QByteArray refused = "backend error: invalid key\n";
    // The message is the client's output as it came, final line feed included.
    QTest::addRow("refused, still unconnected")
        << refused << needsLogin << std::optional(QString::fromUtf8(refused));
    // A status that shows a connection outweighs the refusal: the error is gone once the refresh
    // is done, and no failure is reported.
    QTest::addRow("refused, but connected") << refused << connected << std::optional<QString>();
    QTest::addRow("accepted and connected")
        << QByteArray("Success.\n") << connected << std::optional<QString>();
    // Empty output is no error, even though the status still asks for a login.
    QTest::addRow("accepted, not yet connected")
        << QByteArray() << needsLogin << std::optional<QString>();
}

void TestActions::loginErrorOutlivesTheRefresh()
{
    QFETCH(QByteArray, loginOutput);
    QFETCH(QByteArray, statusAfter);
    QFETCH(std::optional<QString>, message);
    start();
    m_client->setOutput(u"login"_s, loginOutput);
    m_client->setOutput(u"status"_s, statusAfter);
    QSignalSpy failed(m_manager.get(), &DaemonManager::userActionFailed);
    QVERIFY(loginAndWait(u"key"_s, u"box"_s));
    QCOMPARE(m_manager->errorMessage(), message);
    // Reported as failed exactly when the error stays.
    QCOMPARE(failed.count(), message ? 1 : 0);
    // A login concerns no stored profile, so the id in the signal is empty.
    if (message)
        QCOMPARE(failed.first(),
                 QVariantList(
                     {QVariant::fromValue(DaemonManager::UserAction::Login), QString(), *message}));
}

void TestActions::connectShowsTheErrorOfUp()
{
    start();
    m_client->setOutput(u"up"_s, "error: not logged in\n");
    // A status that cannot be read says nothing about the connection, so it gives the refresh no
    // ground to drop the error of up.
    m_client->setOutput(u"status"_s, "not a document");
    m_manager->connectNetwork();
    QVERIFY(waitForIdleAfter(u"up"_s));
    QCOMPARE(m_client->calls().at(0).arguments, QStringList({u"up"_s}));
    QCOMPARE(m_manager->errorMessage(), std::optional(u"error: not logged in\n"_s));
    // The forced refresh re-read the list.
    QCOMPARE(m_client->kinds(), QStringList({u"up"_s, u"status"_s, u"list"_s}));
}

void TestActions::failingDownShowsNothing()
{
    start();
    m_client->setOutput(u"down"_s, "error: cannot stop\n");
    // With an unreadable status the refresh cannot be what removed an error, so the missing
    // message shows that the output of down itself is ignored.
    m_client->setOutput(u"status"_s, "not a document");
    m_manager->disconnectNetwork();
    QVERIFY(waitForIdleAfter(u"down"_s));
    QCOMPARE(m_client->calls().at(0).arguments, QStringList({u"down"_s}));
    QVERIFY(!m_manager->errorMessage());
}

void TestActions::switchRunsSwitchThenUpAfterAPause()
{
    start();
    m_manager->switchProfile(u"a2"_s);
    // Checked without returning to the event loop: the chosen profile is marked as pending by the
    // call itself, before the client has answered.
    QCOMPARE(m_manager->pendingCurrentProfileID(), std::optional(u"a2"_s));
    QVERIFY(waitForIdleAfter(u"up"_s));

    const QList<FakeClient::Call> calls = m_client->calls();
    QCOMPARE(m_client->kinds(), QStringList({u"switch"_s, u"up"_s, u"status"_s, u"list"_s}));
    QCOMPARE(calls.at(0).arguments, QStringList({u"switch"_s, u"a2"_s}));
    // Counted from the end of switch to the start of up, with 0.02 s allowed for the clock. This
    // test leaves the sandbox's own pause in place, where the error test below cuts it to 50 ms.
    QVERIFY(calls.at(1).startedAt - calls.at(0).endedAt >= 0.8 - 0.02);
}

void TestActions::switchShowsOnlyTheErrorOfUp_data()
{
    QTest::addColumn<QByteArray>("switchOutput");
    QTest::addColumn<QByteArray>("upOutput");
    QTest::addColumn<std::optional<QString>>("message");
    // A failed switch does not stop the sequence: up still runs, which the test waits for, and as
    // up reports nothing no error is shown.
    QTest::addRow("switch fails alone")
        << QByteArray("error: unknown profile\n") << QByteArray() << std::optional<QString>();
    QTest::addRow("up fails") << QByteArray() << QByteArray("error: up failed\n")
                              << std::optional(u"error: up failed\n"_s);
}

void TestActions::switchShowsOnlyTheErrorOfUp()
{
    QFETCH(QByteArray, switchOutput);
    QFETCH(QByteArray, upOutput);
    QFETCH(std::optional<QString>, message);
    m_env.timings.switchPause = 50ms;
    start();
    m_client->setOutput(u"switch"_s, switchOutput);
    m_client->setOutput(u"up"_s, upOutput);
    m_client->setOutput(u"status"_s, "not a document"); // so the refresh clears nothing
    QSignalSpy failed(m_manager.get(), &DaemonManager::userActionFailed);
    m_manager->switchProfile(u"a2"_s);
    QVERIFY(waitForIdleAfter(u"up"_s));
    QCOMPARE(m_manager->errorMessage(), message);
    QCOMPARE(failed.count(), message ? 1 : 0);
    if (message)
        QCOMPARE(failed.first(),
                 QVariantList(
                     {QVariant::fromValue(DaemonManager::UserAction::Switch), u"a2"_s, *message}));
}

void TestActions::removeSucceeds()
{
    // Details for both profiles are stored, so the test can tell the removal of one entry from the
    // loss of the whole store.
    ProfileDetailsStore(m_env.settingsFile)
        .save({{u"a1"_s, {u"100.64.0.1"_s, u"one"_s}}, {u"a2"_s, {u"100.64.0.2"_s, u"two"_s}}});
    start();
    QCOMPARE(m_manager->profiles().size(), 2);
    m_manager->setErrorMessage(u"error: old"_s);
    // The fake list goes on naming a2, so a finished refresh could bring the profile back. Half a
    // second of delay on the status lets the checks below run before the list is read again.
    m_client->setDelay(u"status"_s, 0.5);

    QSignalSpy profilesChanged(m_manager.get(), &DaemonManager::profilesChanged);
    m_manager->removeProfile(u"a2"_s);
    QVERIFY(profilesChanged.wait(5000));
    // Gone at once, while the refresh that follows is still on its way.
    QCOMPARE(m_manager->profiles().size(), 1);
    QCOMPARE(m_manager->profiles().at(0).id, u"a1"_s);
    // The old error is cleared by the successful removal, not by the refresh, which is still
    // waiting for its status.
    QVERIFY(!m_manager->errorMessage());
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load().keys(), QList<QString>({u"a1"_s}));
    // Removal goes through the client's debug command as a DELETE request with the id in the path;
    // the fake client files that run under the kind remove.
    QCOMPARE(m_client->calls().at(0).arguments,
             QStringList({u"debug"_s, u"api"_s, u"DELETE"_s, u"/api/v0/profiles/a2"_s}));
    // Lets the delayed refresh finish before cleanup() takes the sandbox away.
    QVERIFY(waitForIdleAfter(u"remove"_s));
}

void TestActions::removeFails()
{
    ProfileDetailsStore(m_env.settingsFile).save({{u"a2"_s, {u"100.64.0.2"_s, u"two"_s}}});
    start();
    m_client->setOutput(u"remove"_s, "Response status 404: no such profile\n");
    QSignalSpy errorChanged(m_manager.get(), &DaemonManager::errorMessageChanged);
    QSignalSpy failed(m_manager.get(), &DaemonManager::userActionFailed);
    m_manager->removeProfile(u"a2"_s);
    // Both spies exist before the action starts, so neither signal can be missed.
    QVERIFY(errorChanged.wait(5000));
    QCOMPARE(m_manager->errorMessage(), std::optional(u"Response status 404: no such profile\n"_s));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first(), QVariantList({QVariant::fromValue(DaemonManager::UserAction::Remove),
                                           u"a2"_s, u"Response status 404: no such profile\n"_s}));
    // A refused removal leaves both the profile in the list and its stored details, so the two
    // stay in step.
    QCOMPARE(m_manager->profiles().size(), 2);
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load().size(), 1);
    // That something does not happen can be seen only by waiting; half a second gives an unwanted
    // refresh time to be recorded.
    QTest::qWait(500);
    QCOMPARE(m_client->kinds(), QStringList({u"remove"_s})); // no refresh follows
}

void TestActions::unpassableArgumentsAreRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("argument");

    // Program arguments are C strings that end at the first NUL, so this text would reach a
    // program as just "a", a different id from the one asked for.
    const QString nul = u"a"_s + QChar(0) + u"b"_s;
    // Nine ids for each of the two actions and two login rows below make twenty rows.
    for (const QString& action : {u"switch"_s, u"remove"_s}) {
        const auto row = [&action](const char* name, const QString& id) {
            QTest::addRow("%s: %s", qPrintable(action), name) << action << id;
        };
        row("empty", QString());
        // An id that starts with a dash could be taken by the client for an option instead of a
        // profile.
        row("an option", u"--socket=/tmp/other.sock"_s);
        row("a lone dash", u"-"_s);
        row("a space", u"a2 x"_s);
        row("a tab", u"a2\tx"_s);
        row("a line feed", u"a2\n"_s);
        row("a no-break space", u"a2\u00a0"_s);
        row("a NUL", nul);
        row("an escape", u"a2\x1b[0m"_s);
    }
    // Cut at the NUL, this name would arrive as dev-ab, another valid device name.
    QTest::addRow("login: host name with a NUL") << u"login"_s << u"dev-ab"_s + QChar(0) + u"cd"_s;
    QTest::addRow("login: key with a NUL") << u"login-key"_s << nul;
}

// Refused before any run: no client call, the store and the profiles as they were.
void TestActions::unpassableArgumentsAreRefused()
{
    QFETCH(QString, action);
    QFETCH(QString, argument);
    const ProfileDetailsStore::Map stored{{u"a2"_s, {u"100.64.0.2"_s, u"two"_s}}};
    ProfileDetailsStore(m_env.settingsFile).save(stored);
    start();
    const QList<NetworkProfile> profiles = m_manager->profiles();
    QCOMPARE(profiles.size(), 2);

    if (action == u"switch"_s) {
        m_manager->switchProfile(argument);
        // A refused switch leaves no profile pending, in contrast to an accepted one, which sets
        // it at once.
        QVERIFY(!m_manager->pendingCurrentProfileID());
    } else if (action == u"remove"_s) {
        m_manager->removeProfile(argument);
    } else {
        // One of the two login values is bad and the other is good, so the refusal can be traced
        // to the right one. The completion has to be called for a refused login too, or the wait
        // would fail.
        const bool withKey = action == u"login-key"_s;
        QVERIFY(loginAndWait(withKey ? argument : u"key-1"_s, withKey ? u"box"_s : argument));
        QCOMPARE(m_manager->errorMessage(), std::optional(CommandRunner::nulArgumentText));
    }
    QVERIFY(m_manager->errorMessage());
    QVERIFY(m_manager->errorMessage()->startsWith(u"error: "_s));

    QTest::qWait(300);
    // Status and list runs merely read, so they are allowed; a switch, up, login or remove in the
    // record would mean that the refused action reached the client.
    for (const QString& kind : m_client->kinds())
        QVERIFY2(kind == u"status"_s || kind == u"list"_s, qPrintable(kind));
    QCOMPARE(m_manager->profiles(), profiles);
    QCOMPARE(ProfileDetailsStore(m_env.settingsFile).load(), stored);
}

// A status read after an action's run shows what the user asked for, also when a poll that was
// already under way brings it before the action's own refresh does; the first status after
// that refresh is a routine one again.
void TestActions::statusesAnActionCausedAreTheUsers()
{
    // Set before start(), so that the controller begins connected and the later change to not
    // connected is visible.
    m_client->setOutput(u"status"_s, connected);
    start();
    QVERIFY(m_manager->isConnected());
    QVERIFY(!m_manager->userActionInFlight());
    // Keeps down running for 0.3 s, long enough for the poll requested below to be admitted while
    // it is still under way.
    m_client->setDelay(u"down"_s, 0.3);
    m_client->setOutput(u"status"_s, needsLogin);

    QList<QPair<bool, bool>> seen; // connected, in flight, per applied status
    connect(m_manager.get(), &DaemonManager::statusApplied, this, [&] {
        seen.append({m_manager->isConnected(), m_manager->userActionInFlight()});
    });
    m_manager->disconnectNetwork();
    // The mark is set by the call itself, so a status that arrives early already finds it.
    QVERIFY(m_manager->userActionInFlight());
    // A poll admitted while Disconnect runs: its status comes after the action's run, and the
    // action's own refresh is folded into it.
    m_manager->refreshStatus();
    QTRY_VERIFY(m_client->kinds().count(u"status"_s) >= 2 &&
                !DaemonManagerInternals::refreshScheduler(*m_manager).isRefreshing());
    // Two statuses were applied, and both were seen as not connected with the action still in
    // flight. The mark is cleared after the second has been announced, which is why it is checked
    // again separately.
    QCOMPARE(seen, (QList<QPair<bool, bool>>{{false, true}, {false, true}}));
    QVERIFY(!m_manager->userActionInFlight());

    // No action stands behind this refresh, so the same unconnected state now counts as routine.
    QVERIFY(ControllerWait::refresh(*m_manager));
    QCOMPARE(seen.last(), qMakePair(false, false));
}

// The controller needs an event loop but no windows, so the test runs without a display.
QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
