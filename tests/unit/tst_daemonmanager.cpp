/*
 * Qt Test cases for DaemonManager and the executable search it relies on, all run against files in
 * a sandbox. The plain cases build a manager and check its first values, its label and colour
 * mapping, the chosen paths and the install check. The process cases put a shell script in the
 * client's place, end the run through shutdown(), an app quit or a signal, and then use recorded
 * pids to check that nothing is left. The scripts and the tests share those pids through files
 * under the sandbox root, so the order in which a script writes them matters.
 */
#include "ProcessTable.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "core/ExecutablePaths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

// The controller's own state: initial values, the derived header texts and the start-up
// search for the executables.
class TestDaemonManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each data row as well as each plain test, so files touched for one
    // row can't change the result of the next.
    void init() { m_sandbox = std::make_unique<TestSandbox>(); }
    // Runs after the test function has returned, so a manager held in a local there is destroyed
    // before the sandbox it was built on.
    void cleanup() { m_sandbox.reset(); }

    void freshControllerIsStopped();
    void statusLabelAndColor_data();
    void statusLabelAndColor();
    void executablePaths_data();
    void executablePaths();
    void daemonInstalled_data();
    void daemonInstalled();
    // Before the tests that start processes with QProcess: under ThreadSanitizer a process that
    // has forked while threaded may start no more threads.
    void shutdownEndsAWrapperClient_data();
    void shutdownEndsAWrapperClient();
    void quitDuringAHangingRun();
    void terminationSignalEndsTheRun_data();
    void terminationSignalEndsTheRun();

private:
    // A client found at start-up (beside a daemon) that is a wrapper script: it writes its own
    // pid and its real client's, then waits for that one.
    bool writeWrapperClient(const QByteArray& realClient) const;
    // Written last by the wrapper script, so once this file holds a pid the client's file is
    // complete too.
    QString wrapperPidFile() const { return m_sandbox->root() + u"/wrapper.pid"_s; }
    QString clientPidFile() const { return m_sandbox->root() + u"/client.pid"_s; }

    std::unique_ptr<TestSandbox> m_sandbox;
};

void TestDaemonManager::freshControllerIsStopped()
{
    const auto manager = DaemonManager::create(m_sandbox->environment());
    QCOMPARE(manager->statusLabel(), u"Stopped"_s);
    QCOMPARE(manager->headerColor(), DaemonManager::HeaderColor::Secondary);
    QCOMPARE(manager->backendState(), u"Stopped"_s);
    QVERIFY(!manager->isConnected());
    QVERIFY(manager->ipAddress().isEmpty());
    QVERIFY(manager->hostname().isEmpty());
    QVERIFY(manager->devices().isEmpty());
    QVERIFY(manager->profiles().isEmpty());
    QVERIFY(!manager->errorMessage());
    QVERIFY(!manager->pendingCurrentProfileID());
    // The scheduler is reached through DaemonManagerInternals. No profile refresh may be on record
    // before the first one has run.
    QVERIFY(!DaemonManagerInternals::refreshScheduler(*manager).lastProfileRefresh());
}

// The connected flag is looked at before the word: true with "NeedsLogin" still gives "Connected"
// in green. Without a connection the word decides, and a word with no entry of its own becomes the
// label.
void TestDaemonManager::statusLabelAndColor_data()
{
    using Color = DaemonManager::HeaderColor;
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<Color>("color");

    QTest::addRow("connected wins over any word")
        << true << u"NeedsLogin"_s << u"Connected"_s << Color::Green;
    QTest::addRow("connected and Stopped")
        << true << u"Stopped"_s << u"Connected"_s << Color::Green;
    // "Running" alone isn't enough for "Connected"; until the flag is set it shows the same label
    // and colour as "Starting".
    QTest::addRow("Running, not connected")
        << false << u"Running"_s << u"Connecting..."_s << Color::Orange;
    QTest::addRow("Starting") << false << u"Starting"_s << u"Connecting..."_s << Color::Orange;
    QTest::addRow("NeedsLogin") << false << u"NeedsLogin"_s << u"Needs Login"_s << Color::Orange;
    QTest::addRow("NoState") << false << u"NoState"_s << u"Stopped"_s << Color::Secondary;
    // A null string must end up as "Stopped", not as an empty label from the verbatim case.
    QTest::addRow("empty word") << false << QString() << u"Stopped"_s << Color::Secondary;
    QTest::addRow("Stopped") << false << u"Stopped"_s << u"Stopped"_s << Color::Secondary;
    QTest::addRow("unlisted word verbatim")
        << false << u"InUseOtherUser"_s << u"InUseOtherUser"_s << Color::Secondary;
    // Lower-case "running" doesn't match "Running", so it takes the verbatim case and gives
    // "running" in Secondary instead of "Connecting..." in Orange.
    QTest::addRow("case-sensitive") << false << u"running"_s << u"running"_s << Color::Secondary;
}

void TestDaemonManager::statusLabelAndColor()
{
    QFETCH(bool, connected);
    QFETCH(QString, state);
    QFETCH(QString, label);
    QFETCH(DaemonManager::HeaderColor, color);
    // These overloads take both inputs as arguments, so every combination can be tried without
    // bringing a manager into that state.
    QCOMPARE(DaemonManager::statusLabel(connected, state), label);
    QCOMPARE(DaemonManager::headerColor(connected, state), color);
}

// The search goes from the install folder to the app folder and then to home/dev/build. File names
// carry an architecture suffix everywhere except in the install folder. The expected paths are
// relative to the sandbox root.
void TestDaemonManager::executablePaths_data()
{
    // Which files exist, relative to the sandbox: i = install folder, a = app folder.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("daemon");
    QTest::addColumn<QString>("cli");

    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(u"x86_64"_s);
    const QString arm = PlatformProfile::forThisSystem().architectureSuffix(u"arm64"_s);
    const QStringList appPair{u"app/corvane-daemon-"_s + suffix, u"app/corvane-"_s + suffix};

    QTest::addRow("installed pair wins over the app folder")
        << (QStringList{u"install/corvane-daemon"_s, u"install/corvane"_s} + appPair) << u"x86_64"_s
        << u"install/corvane-daemon"_s << u"install/corvane"_s;
    // The install folder counts only as a complete pair; with the client missing, both paths come
    // from the app folder, never one from each.
    QTest::addRow("installed daemon alone falls through")
        << (QStringList{u"install/corvane-daemon"_s} + appPair) << u"x86_64"_s
        << u"app/corvane-daemon-"_s + suffix << u"app/corvane-"_s + suffix;
    QTest::addRow("installed client alone falls through")
        << QStringList{u"install/corvane"_s} << u"x86_64"_s
        << u"home/dev/build/corvane-daemon-"_s + suffix << u"home/dev/build/corvane-"_s + suffix;
    // In the app folder the daemon alone decides. The client path is still returned from there,
    // though no such file exists in this row.
    QTest::addRow("app folder daemon without client")
        << QStringList{u"app/corvane-daemon-"_s + suffix} << u"x86_64"_s
        << u"app/corvane-daemon-"_s + suffix << u"app/corvane-"_s + suffix;
    // The files present carry the x86_64 suffix while the machine is arm64, so the app folder has
    // no match and the search ends in the developer folder with the arm suffix.
    QTest::addRow("app folder needs this machine's suffix")
        << appPair << u"arm64"_s << u"home/dev/build/corvane-daemon-"_s + arm
        << u"home/dev/build/corvane-"_s + arm;
    QTest::addRow("arm machine in the app folder")
        << QStringList{u"app/corvane-daemon-"_s + arm} << u"arm64"_s
        << u"app/corvane-daemon-"_s + arm << u"app/corvane-"_s + arm;
    QTest::addRow("nothing anywhere: developer folder, untested")
        << QStringList{} << u"x86_64"_s << u"home/dev/build/corvane-daemon-"_s + suffix
        << u"home/dev/build/corvane-"_s + suffix;
}

void TestDaemonManager::executablePaths()
{
    QFETCH(QStringList, present);
    QFETCH(QString, machine);
    QFETCH(QString, daemon);
    QFETCH(QString, cli);

    for (const QString& path : present)
        QVERIFY(TestSandbox::touch(m_sandbox->root() + u'/' + path));
    // The machine name is replaced in a local environment, so both architectures are covered
    // whatever machine runs the test.
    DaemonEnvironment env = m_sandbox->environment();
    env.machineName = machine;

    const ExecutablePaths paths = ExecutablePaths::resolve(env);
    QCOMPARE(paths.daemonPath, m_sandbox->root() + u'/' + daemon);
    QCOMPARE(paths.cliPath, m_sandbox->root() + u'/' + cli);

    // A manager built from the same environment must arrive at the same two paths as the direct
    // call.
    const auto manager = DaemonManager::create(env);
    QCOMPARE(manager->daemonPath(), paths.daemonPath);
    QCOMPARE(manager->cliPath(), paths.cliPath);
}

void TestDaemonManager::daemonInstalled_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("installed");
    QTest::addRow("both") << QStringList{u"corvane-daemon"_s, u"corvane"_s} << true;
    QTest::addRow("daemon only") << QStringList{u"corvane-daemon"_s} << false;
    QTest::addRow("client only") << QStringList{u"corvane"_s} << false;
    QTest::addRow("neither") << QStringList{} << false;
}

void TestDaemonManager::daemonInstalled()
{
    QFETCH(QStringList, present);
    QFETCH(bool, installed);
    // The files have to be there before create(), because the flag is compared straight after
    // construction, without a further check.
    for (const QString& name : present)
        QVERIFY(TestSandbox::touch(m_sandbox->installDir() + u'/' + name));

    const auto manager = DaemonManager::create(m_sandbox->environment());
    QCOMPARE(manager->daemonInstalled(), installed);

    // Assigned on every check, so observers hear of it even without a change.
    QSignalSpy spy(manager.get(), &DaemonManager::daemonInstalledChanged);
    manager->checkDaemonInstalled();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(manager->daemonInstalled(), installed);
}

// The app quits while the client hangs (and ignores SIGTERM): the process is gone within a
// second and leaves no client behind.
void TestDaemonManager::quitDuringAHangingRun()
{
#ifndef Q_OS_LINUX
    // QSKIP returns from the test function, so on other systems nothing below it runs.
    QSKIP("reads /proc");
#endif
    const QString pidFile = m_sandbox->root() + u"/client.pid"_s;
    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(u"x86_64"_s);
    QVERIFY(TestSandbox::touch(m_sandbox->appDir() + u"/corvane-daemon-"_s + suffix));
    // The script ignores TERM, records its own pid and loops for good, so it can't finish by
    // itself or through a polite request; ending it takes SIGKILL. The path stands in single
    // quotes so that spaces in it do no harm.
    QVERIFY(TestSandbox::writeExecutable(m_sandbox->appDir() + u"/corvane-"_s + suffix,
                                         "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile.toUtf8() +
                                             "'\nwhile :; do sleep 0.05; done\n"));

    QProcess app;
    app.start(QStringLiteral(CORVANE_TEST_BIN "/quit_during_run"),
              {m_sandbox->home(), m_sandbox->appDir(), m_sandbox->settingsFile(), pidFile});
    QVERIFY(app.waitForStarted());
    QVERIFY(app.waitForReadyRead(10000));
    // The clock starts once the helper's "quitting" line can be read, which leaves process
    // start-up out of the measured time.
    QElapsedTimer quitting;
    quitting.start();
    QCOMPARE(app.readLine(), "quitting\n"_ba);
    // Five seconds only keeps a hung app from blocking the test; the real limit is the 1000 ms
    // checked next.
    QVERIFY(app.waitForFinished(5000));
    QVERIFY2(quitting.elapsed() < 1000, QByteArray::number(quitting.elapsed()));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    // The newline written by echo is trimmed, so "1234\n" becomes /proc/1234. An empty pid file
    // would give /proc/ itself, which exists, and so fail the check instead of passing by
    // accident.
    const QString proc = u"/proc/"_s + QString::fromLatin1(pid.readAll().trimmed());
    // Killed and reaped by the app before it ended, so not even a zombie handed to init.
    QVERIFY2(!QFile::exists(proc), qPrintable(proc));
}

namespace {

// Gives 0 for a file that is missing, empty or not a number. No client has pid 0, so callers can
// poll until the value is above 0.
qint64 readPid(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

// The script starts the real client in the background, saves that pid from $!, then its own from
// $$. The closing wait keeps the wrapper alive as the client's parent; without it the wrapper
// would exit at once and there would be no hanging run to end.
bool TestDaemonManager::writeWrapperClient(const QByteArray& realClient) const
{
    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(u"x86_64"_s);
    return TestSandbox::touch(m_sandbox->appDir() + u"/corvane-daemon-"_s + suffix) &&
           TestSandbox::writeExecutable(m_sandbox->appDir() + u"/corvane-"_s + suffix,
                                        "#!/bin/sh\n" + realClient + " &\necho $! > '" +
                                            clientPidFile().toUtf8() + "'\necho $$ > '" +
                                            wrapperPidFile().toUtf8() + "'\nwait\n");
}

void TestDaemonManager::shutdownEndsAWrapperClient_data()
{
    QTest::addColumn<QByteArray>("realClient");

    // Thirty seconds is longer than the test's limits of 10, 3 and 1 seconds together, so the
    // client can't be gone merely because it finished.
    QTest::addRow("real client ends on TERM") << QByteArray("sleep 30");
    // An ignored signal stays ignored across exec, so the sleep itself ignores TERM. The exec also
    // keeps the pid, so the one saved from $! is still the sleep's.
    QTest::addRow("real client ignores TERM")
        << QByteArray("sh -c \"trap '' TERM; exec sleep 30\"");
}

// Quitting while a run hangs ends the wrapper and what it started, within the grace.
void TestDaemonManager::shutdownEndsAWrapperClient()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    QFETCH(QByteArray, realClient);
    QVERIFY(writeWrapperClient(realClient));
    const auto manager = DaemonManager::create(m_sandbox->environment());
    // Nothing here asks for a run: create() leads to one by itself. The macro keeps the event loop
    // turning while it polls, and the wrapper's file is the one to wait for since it comes second.
    QTRY_VERIFY_WITH_TIMEOUT(readPid(wrapperPidFile()) > 0, 10000);
    const qint64 wrapper = readPid(wrapperPidFile());
    const qint64 client = readPid(clientPidFile());
    QVERIFY(client > 0);

    QElapsedTimer quitting;
    quitting.start();
    manager->shutdown();
    QVERIFY2(quitting.elapsed() < 3000, QByteArray::number(quitting.elapsed()));
    // The client is the wrapper's child, not this process's, so its end is polled for up to a
    // second instead of being expected the moment shutdown() returns.
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isRunning(client), 1000);
    QVERIFY(!ProcessTable::isRunning(wrapper));
    QCOMPARE(ProcessTable::runningMembers(wrapper), QList<qint64>());
}

// The default action of each of these signals is to kill the process, so the NormalExit check can
// pass only if the app handles them.
void TestDaemonManager::terminationSignalEndsTheRun_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::addRow("SIGTERM (logout)") << SIGTERM;
    QTest::addRow("SIGINT (Ctrl+C)") << SIGINT;
    QTest::addRow("SIGHUP (terminal closed)") << SIGHUP;
}

// A signal mid-run ends the app at once, through its quit path, and leaves no client behind.
void TestDaemonManager::terminationSignalEndsTheRun()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    QFETCH(int, signalNumber);
    QVERIFY(writeWrapperClient("sleep 30"));

    QProcess app;
    app.start(QStringLiteral(CORVANE_TEST_BIN "/quit_during_run"),
              {m_sandbox->home(), m_sandbox->appDir(), m_sandbox->settingsFile(), wrapperPidFile(),
               u"on-signal"_s});
    QVERIFY(app.waitForStarted());
    QVERIFY(app.waitForReadyRead(10000));
    QCOMPARE(app.readLine(), "running\n"_ba);
    // Read once without polling, so the "running" line has to come after the script has written
    // its pids. If it came earlier, readPid() would give 0 and the next check would stop the test.
    const qint64 client = readPid(clientPidFile());
    QVERIFY(client > 0);

    QElapsedTimer quitting;
    quitting.start();
    QCOMPARE(::kill(pid_t(app.processId()), signalNumber), 0);
    QVERIFY(app.waitForFinished(5000));
    // About 10 ms here; the margin is for loaded machines.
    QVERIFY2(quitting.elapsed() < 1000, QByteArray::number(quitting.elapsed()));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    // No polling here: the client must already be gone when the app has exited, since nobody is
    // left to end it later.
    QVERIFY(!ProcessTable::isRunning(client));
    QCOMPARE(ProcessTable::runningMembers(readPid(wrapperPidFile())), QList<qint64>());
}

// Creates a QCoreApplication, which gives the tests an event loop without needing a display. The
// moc output is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDaemonManager)
#include "tst_daemonmanager.moc"
