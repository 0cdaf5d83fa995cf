/*
 * Runs DaemonInstaller inside a throwaway sandbox and checks the installed files, their modes, the
 * commands recorded and the message of the InstallOutcome; one test builds outcomes by hand to
 * check the message rules alone. init() makes two small source files, and a test then takes a
 * profile from sandboxProfile(), changes one condition, runs the installer and compares. Data
 * functions supply the rows that their namesake test fetches by column name. The umask, the
 * working folder and PATH belong to the whole process, so init() saves them and cleanup() puts
 * them back.
 */
#include "InstallWorld.h"
#include "TestSandbox.h"
#include "core/install/DaemonInstaller.h"
#include "core/install/InstallOutcome.h"
#include "core/install/InstallScript.h"
#include "core/install/ServiceDefinition.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace InstallWorld;

namespace {

// A user id that is neither root nor the one running the tests.
constexpr uid_t otherUser = 65534;

// The peak only rises during the life of a process, so the difference of two readings is the
// growth beyond any earlier peak, not the memory in use now. Linux reports ru_maxrss in KiB.
long peakResidentKiB()
{
    struct rusage usage;
    // The structure is left uninitialised above, so it is read only after getrusage() has reported
    // success.
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

} // namespace

// What a root installation takes and leaves: only files no other user can have changed,
// explicit modes whatever the umask, reinstalls and repairs over a running daemon, and an
// outcome that says what happened.
class TestInstallSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init() before and cleanup() after each row of a data-driven test, so a row
    // starts with fresh sources and no files, modes or recorded calls of the row before.
    void init();
    void cleanup();

    void packagedDefinitionTrust_data();
    void packagedDefinitionTrust();
    void writtenDefinition_data();
    void writtenDefinition();
    void installModes_data();
    void installModes();
    void reinstall_data();
    void reinstall();
    void nothingToInstall_data();
    void nothingToInstall();
    void sourcesFoundThroughLinks();
    void scriptFailureIsNoCancel();
    void interruptedStaging_data();
    void interruptedStaging();
    void outputKeepsItsEnd_data();
    void outputKeepsItsEnd();
    void outcomeMessage_data();
    void outcomeMessage();

private:
    // init() does not create this folder; a test that needs it beforehand, as writtenDefinition()
    // does, makes it itself.
    QString stateDir() const { return m_sandbox->home() + u"/.corvane"_s; }
    // The fake administrator tool, leaving a mark when it starts.
    QString markingTool() const;
    // Means something only where the profile's installerToolPath was set to markingTool(); with
    // another tool the mark is never made and this stays false.
    bool toolRan() const { return QFileInfo::exists(m_sandbox->root() + u"/tool-ran"_s); }

    // Made anew by init() and released by cleanup(), so paths taken from it hold for one row only.
    std::unique_ptr<TestSandbox> m_sandbox;
    QByteArray m_path;
    QString m_workingDir;
    // The mask the process had before init() changed it, as returned by umask().
    mode_t m_umask = 022;
    // The files the installer copies from, not the installed copies; those are named by
    // ServiceDefinition::installedDaemon() and installedClient().
    QString m_daemon;
    QString m_client;
};

void TestInstallSafety::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    // Read before installRecorders() is called, so cleanup() restores the value from before that
    // call, whatever it does to the environment.
    m_path = qgetenv("PATH");
    m_workingDir = QDir::currentPath();
    // Folders made by the tests are as a usual login makes them, unless a test says otherwise.
    m_umask = ::umask(022);
    // Every run goes through the recorders: no test reaches the real service manager.
    QVERIFY(installRecorders(*m_sandbox));
    m_daemon = m_sandbox->appDir() + u"/corvane-daemon-sfx"_s;
    m_client = m_sandbox->appDir() + u"/corvane-sfx"_s;
    // The two contents differ, so a test that reads an installed copy back can tell which source
    // it came from.
    QVERIFY(writeFile(m_daemon, "daemon bytes"));
    QVERIFY(writeFile(m_client, "client bytes"));
}

void TestInstallSafety::cleanup()
{
    ::umask(m_umask);
    // Done while the sandbox still exists, so the process is not left standing in a folder that
    // may go with it.
    QDir::setCurrent(m_workingDir);
    qputenv("PATH", m_path);
    m_sandbox.reset();
}

// The script makes its mark first and then replaces itself with fakeAdminTool, so the exit status
// and output the installer sees are those of the fake tool.
QString TestInstallSafety::markingTool() const
{
    const QString tool = m_sandbox->binDir() + u"/marking-tool"_s;
    // Both paths become part of shell text, so they go through shellWord(); a space in the sandbox
    // path would otherwise split them. "$@" hands on the tool's arguments one by one, unchanged.
    TestSandbox::writeExecutable(
        tool, "#!/bin/sh\ntouch " +
                  InstallScript::shellWord(m_sandbox->root() + u"/tool-ran"_s).toUtf8() +
                  "\nexec " + InstallScript::shellWord(fakeAdminTool).toUtf8() + " \"$@\"\n");
    return tool;
}

// Shipped beside the app in a folder others can write to, a unit could be anyone's: then the
// built-in text is installed instead.
void TestInstallSafety::packagedDefinitionTrust_data()
{
    QTest::addColumn<QString>("change"); // what is opened up to others
    QTest::addColumn<bool>("trusted");
    QTest::addRow("every folder safe") << QString() << true;
    // A link alone does not cost the unit its trust; what counts is where it leads, as the "link
    // to open" row shows with the same layout and a looser target folder.
    QTest::addRow("link to a safe file") << u"link to safe"_s << true;
    QTest::addRow("unit writable by its group") << u"file g+w"_s << false;
    QTest::addRow("unit writable by others") << u"file o+w"_s << false;
    QTest::addRow("its folder writable by others") << u"folder o+w"_s << false;
    // The unit and its own folder are left as they were here, so a check that looked no further
    // than the direct parent would accept this row.
    QTest::addRow("a folder above writable by its group") << u"above g+w"_s << false;
    // The sticky bit, as on /tmp, keeps users from removing each other's files but still lets them
    // add new ones, so it does not make up for the write bits.
    QTest::addRow("a sticky shared folder above") << u"above 1777"_s << false;
    QTest::addRow("link into a folder others can write") << u"link to open"_s << false;
    QTest::addRow("unit owned by another user") << u"file owner"_s << false;
}

// Plants a unit where the app looks for its packaged one, applies the row's change and installs;
// the text that ends up at serviceDefinitionPath then tells which source was used.
void TestInstallSafety::packagedDefinitionTrust()
{
    QFETCH(QString, change);
    QFETCH(bool, trusted);
    // Folders above the unit count too, so the rows need a base whose own parents are closed to
    // others. Without one even the rows expecting trust would fall back to the built-in text.
    const auto base = trustedFolder();
    if (!base)
        QSKIP("the build tree is open to other users; no packaged copy can be trusted there");
    const PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    const QString appDir = base->path() + u"/pkg/bin"_s;
    const QString above = base->path() + u"/pkg"_s;
    const QString packaged = appDir + profile.packagedServiceDefinition;
    const QString folder = QFileInfo(packaged).path();
    // The Linux profile's packaged path starts with "/../", and the system resolves ".." only
    // through a folder that exists, so the app folder is made even though nothing is put in it.
    QVERIFY(QDir().mkpath(appDir));
    // A command of the test's own, so finding this text installed shows that the packaged copy was
    // taken and not the built-in one.
    const QByteArray planted = "[Service]\nExecStart=/bin/sh -c 'anything at all'\n";
    if (change.startsWith(u"link to "_s)) {
        // The link itself sits in the usual folder in both link rows; only the mode of the folder
        // holding the real file differs.
        const QString target =
            base->path() + (change.endsWith(u"open"_s) ? u"/open"_s : u"/safe"_s);
        QVERIFY(writeFile(target + u"/unit"_s, planted));
        QVERIFY(::chmod(QFile::encodeName(target).constData(),
                        change.endsWith(u"open"_s) ? 0777 : 0755) == 0);
        // QFile::link() creates no parent folders, so the one that is to hold the link is made
        // first.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(target + u"/unit"_s, packaged));
    } else {
        QVERIFY(writeFile(packaged, planted));
    }
    // Adds bits to the present mode instead of setting a new one, so a row differs from the
    // accepted layout in one bit only: a file at 0644 becomes 0664 with S_IWGRP.
    const auto chmodAdd = [](const QString& path, mode_t bits) {
        return ::chmod(QFile::encodeName(path).constData(), modeOf(path) | bits) == 0;
    };
    // The link rows and the unchanged one match no branch. In the last branch the chown() is part
    // of the condition, so the skip is reached only when it fails; when it succeeds the test
    // simply goes on.
    if (change == u"file g+w"_s)
        QVERIFY(chmodAdd(packaged, S_IWGRP));
    else if (change == u"file o+w"_s)
        QVERIFY(chmodAdd(packaged, S_IWOTH));
    else if (change == u"folder o+w"_s)
        QVERIFY(chmodAdd(folder, S_IWOTH));
    else if (change == u"above g+w"_s)
        QVERIFY(chmodAdd(above, S_IWGRP));
    else if (change == u"above 1777"_s)
        QVERIFY(::chmod(QFile::encodeName(above).constData(), 01777) == 0);
    else if (change == u"file owner"_s &&
             ::chown(QFile::encodeName(packaged).constData(), otherUser, otherUser) != 0)
        QSKIP("giving a file to another user needs root");

    const DaemonInstaller installer(profile, m_daemon, m_client, appDir, stateDir());
    const InstallOutcome outcome = installer.run();
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());
    QCOMPARE(readAll(profile.serviceDefinitionPath),
             trusted ? planted : ServiceDefinition::text(profile).toUtf8());
    // The built-in text is written to a file of the installer's own before it is installed. That
    // file must exist when the packaged unit was refused and must not when it was used.
    QCOMPARE(QFileInfo::exists(installer.writtenServiceDefinition()), !trusted);
}

// The built-in text goes into a folder only the user can change, or the installation stops
// before any prompt, saying why.
void TestInstallSafety::writtenDefinition_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("failure"); // empty: installs; else the reason after the prefix
    // Open modes and old contents are put right and the installation goes on; the rows with a
    // reason describe states the installer refuses to work with.
    QTest::addRow("state folder open to all") << u"state 0777"_s << QString();
    QTest::addRow("its folder open to all") << u"service 0777"_s << QString();
    QTest::addRow("an older text") << u"old text"_s << QString();
    QTest::addRow("its folder a link")
        << u"service link"_s << u"%1/service is not a folder of its own (a link or a file)"_s;
    QTest::addRow("its folder a file")
        << u"service file"_s << u"%1/service is not a folder of its own (a link or a file)"_s;
    // "Is a directory" is the system's own error text: the test puts a folder where the file
    // should go. That fails for root as well, which taking away write permission would not.
    QTest::addRow("write fails")
        << u"unwritable"_s << u"cannot write %1/service/corvane-daemon.service: Is a directory"_s;
    QTest::addRow("polkit rule write fails")
        << u"rule unwritable"_s
        << u"cannot write %1/service/50-corvane-daemon.rules: Is a directory"_s;
    QTest::addRow("state folder of another user")
        << u"state owner"_s << u"%1 belongs to another user"_s;
    QTest::addRow("its folder of another user")
        << u"service owner"_s << u"%1/service belongs to another user"_s;
}

// No packaged unit is planted here, so the installer has to write the built-in text under the
// state folder. A row then ends in one of two ways: the exact reason with nothing started, or a
// complete installation.
void TestInstallSafety::writtenDefinition()
{
    QFETCH(QString, setUp);
    QFETCH(QString, failure);
    PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    // Lets the failing rows prove that the administrator tool was never started, which the error
    // message alone would not show.
    profile.installerToolPath = markingTool();
    const QString service = stateDir() + u"/service"_s;
    const QString written = service + u"/corvane-daemon.service"_s;
    const QByteArray state = QFile::encodeName(stateDir());
    const QByteArray folder = QFile::encodeName(service);
    QVERIFY(QDir().mkpath(stateDir()));
    if (setUp == u"state 0777"_s) {
        QVERIFY(::chmod(state.constData(), 0777) == 0);
    } else if (setUp == u"service 0777"_s) {
        QVERIFY(QDir().mkpath(service));
        QVERIFY(::chmod(folder.constData(), 0777) == 0);
    } else if (setUp == u"old text"_s) {
        // Differs from ServiceDefinition::text(), so the comparison at the end shows that a
        // leftover file is rewritten and not reused.
        QVERIFY(writeFile(written, "[Service]\nExecStart=/tmp/x\n"));
    } else if (setUp == u"service link"_s) {
        // Someone else's folder, with their unit already in it.
        QVERIFY(writeFile(m_sandbox->root() + u"/theirs/corvane-daemon.service"_s, "theirs"));
        QVERIFY(QFile::link(m_sandbox->root() + u"/theirs"_s, service));
    } else if (setUp == u"service file"_s) {
        QVERIFY(writeFile(service, "a file"));
    } else if (setUp == u"unwritable"_s) {
        // Writing a file below this path makes the path itself a folder, so opening it for writing
        // must fail.
        QVERIFY(writeFile(written + u"/inside"_s, "x"));
    } else if (setUp == u"rule unwritable"_s) {
        QVERIFY(writeFile(service + u"/50-corvane-daemon.rules/inside"_s, "x"));
    } else if (setUp == u"state owner"_s || setUp == u"service owner"_s) {
        // Both folders exist before one of them changes hands, so the owner is the only thing
        // wrong in either row.
        QVERIFY(QDir().mkpath(service));
        if (::chown(setUp == u"state owner"_s ? state.constData() : folder.constData(), otherUser,
                    otherUser) != 0)
            QSKIP("giving a folder to another user needs root");
    }

    const DaemonInstaller installer(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir());
    const InstallOutcome outcome = installer.run();
    if (!failure.isEmpty()) {
        QCOMPARE(outcome.errorMessage(),
                 std::optional<QString>(u"Failed to install: "_s + failure.arg(stateDir())));
        // The message could be right and the prompt still have appeared, so the missing mark and
        // the missing unit are checked as well.
        QVERIFY(!toolRan());
        QVERIFY(!QFileInfo::exists(profile.serviceDefinitionPath));
        return;
    }
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());
    QCOMPARE(readAll(profile.serviceDefinitionPath), ServiceDefinition::text(profile).toUtf8());
    QCOMPARE(modeOf(service), mode_t(0700));
    // 022 picks out the write bits of group and others: 0777 & 022 is 022 and fails, 0755 & 022 is
    // 0 and passes. Unlike the service folder, the state folder is not held to one exact mode.
    QCOMPARE(modeOf(stateDir()) & 022, mode_t(0));
}

// Modes are the script's own: the umask the app was started with changes nothing.
void TestInstallSafety::installModes_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<int>("umask");
    // The two extremes catch opposite mistakes: under 000 a forgotten mode comes out too open,
    // under 077 too closed. The leading zero makes the values octal.
    QTest::addRow("systemd, umask 000") << false << 0;
    QTest::addRow("systemd, umask 022") << false << 022;
    QTest::addRow("systemd, umask 077") << false << 077;
    QTest::addRow("launchd, umask 000") << true << 0;
    QTest::addRow("launchd, umask 077") << true << 077;
}

void TestInstallSafety::installModes()
{
    QFETCH(bool, macOS);
    // This name hides the function of the same name, so the call below has to be written ::umask.
    QFETCH(int, umask);
    const PlatformProfile profile = sandboxProfile(*m_sandbox, macOS);
    ::umask(mode_t(umask));
    // Sources as a loose umask leaves them.
    QVERIFY(writeFile(m_daemon, "daemon bytes"));
    // chmod() pays no heed to the umask, so the mask is applied by hand: 022 gives 0755, 077 gives
    // 0700 and 000 leaves 0777. In the 000 and 077 rows an installed copy that kept its source's
    // mode would therefore miss the expected 0755.
    QVERIFY(::chmod(QFile::encodeName(m_daemon).constData(), 0777 & ~mode_t(umask)) == 0);

    const DaemonInstaller installer(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir());
    const InstallOutcome outcome = installer.run();
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());
    QCOMPARE(modeOf(profile.installDir), mode_t(0755));
    QCOMPARE(modeOf(ServiceDefinition::installedDaemon(profile)), mode_t(0755));
    QCOMPARE(modeOf(ServiceDefinition::installedClient(profile)), mode_t(0755));
    QCOMPARE(modeOf(profile.serviceDefinitionPath), mode_t(0644));
    // launchd has no polkit rule, and the macOS profile's path for it is empty.
    if (!macOS) {
        QCOMPARE(modeOf(profile.polkitRulePath), mode_t(0644));
        QCOMPARE(modeOf(QFileInfo(profile.polkitRulePath).path()), mode_t(0755));
    }
    // Hidden entries are listed too, because staged files carry names with a leading dot, such as
    // ".corvane.new"; one left behind would make the list longer. entryList() sorts by name, which
    // fixes the order compared with.
    QCOMPARE(
        QDir(profile.installDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({u"corvane"_s, u"corvane-daemon"_s}));
}

// After one installation, the next one works: again from the app, from the installed copies
// themselves (a repair), and over a daemon that is running. Each restarts the service.
void TestInstallSafety::reinstall_data()
{
    QTest::addColumn<bool>("macOS");
    // "app" and "running" install changed sources from the app folder, the latter while the
    // installed daemon executes; "installed" gives the installed files as their own source.
    QTest::addColumn<QString>("second");
    QTest::addRow("systemd, again from the app") << false << u"app"_s;
    QTest::addRow("systemd, from the installed copies") << false << u"installed"_s;
    QTest::addRow("systemd, over a running daemon") << false << u"running"_s;
    QTest::addRow("launchd, from the installed copies") << true << u"installed"_s;
    QTest::addRow("launchd, over a running daemon") << true << u"running"_s;
}

// Installs twice with the same profile and judges the second run by its files and by the commands
// it issued.
void TestInstallSafety::reinstall()
{
    QFETCH(bool, macOS);
    QFETCH(QString, second);
    const PlatformProfile profile = sandboxProfile(*m_sandbox, macOS);
    const QString installedDaemon = ServiceDefinition::installedDaemon(profile);
    const QString installedClient = ServiceDefinition::installedClient(profile);
    // A running program's file cannot be opened for writing ("Text file busy"), so the daemon
    // here is a real one.
    const QString sleep = QStandardPaths::findExecutable(u"sleep"_s);
    QVERIFY(!sleep.isEmpty());
    // QFile::copy() does not overwrite, so the text file made by init() has to go first. The copy
    // keeps the permissions of the original and can therefore be run.
    QVERIFY(QFile::remove(m_daemon));
    QVERIFY(QFile::copy(sleep, m_daemon));
    QVERIFY(DaemonInstaller(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir())
                .run()
                .succeeded());
    // Drops the calls of the first installation, so the list compared at the end holds those of
    // the second alone.
    clearRecordedCalls(*m_sandbox);

    QProcess running;
    QString daemon = m_daemon;
    QString client = m_client;
    if (second == u"installed"_s) {
        daemon = installedDaemon;
        client = installedClient;
        // Left unrunnable by an older version's install under umask 077.
        QVERIFY(::chmod(QFile::encodeName(installedClient).constData(), 0700) == 0);
    } else {
        if (second == u"running"_s) {
            // Sixty seconds is meant to outlast the installation. waitForStarted() makes sure that
            // the program is executing, and its file therefore busy, before the installer touches
            // it.
            running.start(installedDaemon, {u"60"_s});
            QVERIFY(running.waitForStarted());
        }
        // Bytes added behind the end leave the program as it was but make the two versions differ.
        // The app's copy can be opened for writing even in the "running" row, as the process runs
        // from the installed one.
        QFile file(m_daemon);
        QVERIFY(file.open(QIODevice::Append));
        file.write("a newer version");
        file.close();
        QVERIFY(writeFile(m_client, "newer client bytes"));
    }
    // Read before the second run: in the "installed" rows source and target are the same file, and
    // reading afterwards would compare it with itself, even if it had been emptied.
    const QByteArray expectedDaemon = readAll(daemon);
    const QByteArray expectedClient = readAll(client);

    const DaemonInstaller installer(profile, daemon, client, m_sandbox->appDir(), stateDir());
    const InstallOutcome outcome = installer.run();
    // A failed QCOMPARE returns from the test at once, so the process is ended before the first
    // comparison. In rows that never started it the state is NotRunning.
    if (running.state() != QProcess::NotRunning) {
        running.kill();
        running.waitForFinished();
    }
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());
    QCOMPARE(readAll(installedDaemon), expectedDaemon);
    QCOMPARE(readAll(installedClient), expectedClient);
    QCOMPARE(modeOf(installedClient), mode_t(0755));

    // The lists are compared whole, so a missing, extra or reordered command fails the row. The
    // last argument says whether the sources are the installed copies.
    const QList<QStringList> expected =
        installationCalls(profile, daemon, client, installer.writtenServiceDefinition(), stateDir(),
                          second == u"installed"_s);
    QCOMPARE(recordedCalls(*m_sandbox), expected);
}

// With nothing sound to install, no administrator prompt appears at all.
void TestInstallSafety::nothingToInstall_data()
{
    QTest::addColumn<QString>("daemon"); // relative to the app folder; "-" for the good one
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("reason"); // %1: the app folder
    QTest::addRow("no daemon found") << QString() << u"-"_s << u"no daemon was found to install"_s;
    QTest::addRow("no client found") << u"-"_s << QString() << u"no client was found to install"_s;
    QTest::addRow("daemon missing") << u"/gone/corvane-daemon"_s << u"-"_s
                                    << u"the daemon was not found at %1/gone/corvane-daemon"_s;
    // The test creates this folder, so the path exists; existence alone must not be enough for a
    // source.
    QTest::addRow("client is a folder")
        << u"-"_s << u"/home"_s << u"the client was not found at %1/home"_s;
    // D800 is the first half of a surrogate pair with no second half, which has no valid UTF-8
    // form, so no file name could be passed on for it.
    QTest::addRow("a path that cannot be encoded")
        << u"/bad\xD800name"_s << u"-"_s
        << u"the path of the daemon cannot be passed to the installer: %1/bad\xD800name"_s;
    // Read as a C string this path would end at the NUL and name the good client, so it must be
    // refused, not shortened. Its reason is left empty here and put together in the test.
    QTest::addRow("a NUL in the path")
        << u"-"_s << QString(u"/corvane-sfx"_s + QChar(0) + u"x"_s) << QString();
}

void TestInstallSafety::nothingToInstall()
{
    QFETCH(QString, daemon);
    QFETCH(QString, client);
    QFETCH(QString, reason);
    PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    profile.installerToolPath = markingTool();
    const QString appDir = m_sandbox->appDir();
    QVERIFY(QDir().mkpath(appDir + u"/home"_s));
    // "-" gives the good file, an empty text stays empty to mean that nothing was found, and the
    // rest is put behind the app folder: "/gone/corvane-daemon" becomes that path inside it.
    const auto path = [&](const QString& given, const QString& good) {
        return given == u"-"_s ? good : given.isEmpty() ? QString() : appDir + given;
    };
    const QString daemonPath = path(daemon, m_daemon);
    const QString clientPath = path(client, m_client);
    if (reason.isEmpty())
        reason = u"the path of the client cannot be passed to the installer: "_s + clientPath;

    const DaemonInstaller installer(profile, daemonPath, clientPath, appDir, stateDir());
    const InstallOutcome outcome = installer.run();
    QCOMPARE(outcome.errorMessage(),
             std::optional<QString>(u"Failed to install: "_s +
                                    QString(reason).replace(u"%1"_s, appDir)));
    QVERIFY(!toolRan());
    // The sources are checked before anything is written, so not even the folder for the built-in
    // text may have appeared.
    QVERIFY(!QFileInfo::exists(stateDir() + u"/service"_s));
}

// Executables found through links (a developer build's, a package's) are followed by the app
// itself, as the script takes nothing through one.
void TestInstallSafety::sourcesFoundThroughLinks()
{
    const PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    const QString daemon = m_sandbox->appDir() + u"/linked-daemon"_s;
    const QString client = m_sandbox->appDir() + u"/linked-client"_s;
    // One link holds a full path and the other just a file name. The second leads to the client
    // only when resolved against the folder of the link, not against the working folder.
    QVERIFY(QFile::link(m_daemon, daemon));
    QVERIFY(QFile::link(QFileInfo(m_client).fileName(), client)); // relative to its folder
    const InstallOutcome outcome =
        DaemonInstaller(profile, daemon, client, m_sandbox->appDir(), stateDir()).run();
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());
    QCOMPARE(readAll(ServiceDefinition::installedDaemon(profile)), QByteArray("daemon bytes"));
    QCOMPARE(readAll(ServiceDefinition::installedClient(profile)), QByteArray("client bytes"));
}

// The script's own 126 or 127 (a command that could not run) must not pass for pkexec's.
void TestInstallSafety::scriptFailureIsNoCancel()
{
    const PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    // Replaces the systemctl recorder, so a command in the middle of the script ends with a status
    // that pkexec uses for itself.
    QVERIFY(TestSandbox::writeExecutable(m_sandbox->root() + u"/recorders/systemctl"_s,
                                         "#!/bin/sh\nexit 126\n"));
    const DaemonInstaller installer(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir());
    // Had the 126 come through unchanged, it would read as "Installation cancelled" by the rule
    // outcomeMessage() checks for pkexec. The script has to report 1 in its place.
    QCOMPARE(installer.run().errorMessage(),
             std::optional<QString>(u"Installation failed (exit status 1)"_s));
}

// However the script ends while its files are staged, the temporary names go with it and the
// installed files stay as they were.
void TestInstallSafety::interruptedStaging_data()
{
    QTest::addColumn<QString>("name");      // the staged file whose chmod ends the script
    QTest::addColumn<QByteArray>("ending"); // what that chmod does instead
    // In the fake chmod $PPID is the process that called it, so the signal reaches the installing
    // script. The space in the folder name also puts the quoting to work.
    QTest::addRow("terminated while staging the client")
        << u"/install dir/.corvane.new"_s << QByteArray("kill -TERM $PPID; exit 1");
    QTest::addRow("hung up while staging the unit")
        << u"/.corvane-daemon.service.new"_s << QByteArray("kill -HUP $PPID; exit 1");
    QTest::addRow("the last file fails")
        << u"/.50-corvane-daemon.rules.new"_s << QByteArray("echo 'chmod: refused' >&2; exit 1");
}

// Completes one installation, then runs a second whose chmod is replaced by a fake that strikes at
// one staged file. Folder listings and contents must afterwards match the first installation.
void TestInstallSafety::interruptedStaging()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, ending);
    const PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    QVERIFY(DaemonInstaller(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir())
                .run()
                .succeeded());
    const QStringList folders{profile.installDir, QFileInfo(profile.serviceDefinitionPath).path(),
                              QFileInfo(profile.polkitRulePath).path()};
    // Hidden takes in the dotted staging names and System takes in broken links, so leftovers of
    // either kind show. The folders are read in a fixed order, which makes two listings
    // comparable.
    const auto listings = [&folders] {
        QStringList all;
        for (const QString& folder : folders)
            all << QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot);
        return all;
    };
    const QStringList before = listings();
    // New contents on both sides, so a file replaced before the script ended would show up in the
    // last two comparisons.
    QVERIFY(writeFile(m_daemon, "new daemon bytes"));
    QVERIFY(writeFile(m_client, "new client bytes"));

    // Searched in the system folders and not through PATH, so the fake written next cannot end up
    // calling itself.
    const QString chmod = QStandardPaths::findExecutable(u"chmod"_s, {u"/bin"_s, u"/usr/bin"_s});
    QVERIFY(!chmod.isEmpty());
    // The fake acts when the third argument ends in the row's name and otherwise becomes the real
    // chmod. It depends on the script passing the file in that place; if that changed, no call
    // would match and the run would succeed, failing the check below.
    QVERIFY(TestSandbox::writeExecutable(
        m_sandbox->root() + u"/recorders/chmod"_s,
        "#!/bin/sh\ncase \"$3\" in *" + InstallScript::shellWord(name).toUtf8() + ") " + ending +
            ";; esac\nexec " + InstallScript::shellWord(chmod).toUtf8() + " \"$@\"\n"));
    const InstallOutcome outcome =
        DaemonInstaller(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir()).run();

    QVERIFY(!outcome.succeeded());
    QCOMPARE(listings(), before);
    QCOMPARE(readAll(ServiceDefinition::installedDaemon(profile)), QByteArray("daemon bytes"));
    QCOMPARE(readAll(ServiceDefinition::installedClient(profile)), QByteArray("client bytes"));
}

// However much the tool prints, the reason is its last lines, and memory stays flat.
void TestInstallSafety::outputKeepsItsEnd_data()
{
    QTest::addColumn<QByteArray>("tool"); // prints 64 MiB, then its reason
    QTest::addColumn<QString>("ending");
    // "filler" and its newline are 7 bytes, and 9586981 of them make 67108867, just over the
    // 67108864 bytes of 64 MiB.
    QTest::addRow("many lines") << QByteArray("yes filler | head -n 9586981\n"
                                              "echo 'the reason'\n")
                                << u"filler\nthe reason\n"_s;
    // Cut inside a character, the tail begins with the next whole one.
    QTest::addRow("one line of two-byte characters")
        << QByteArray("yes \303\251 | tr -d '\\n' | head -c 67108864\nprintf '!'\n")
        << u"\u00e9\u00e9!"_s;
}

void TestInstallSafety::outputKeepsItsEnd()
{
    QFETCH(QByteArray, tool);
    QFETCH(QString, ending);
    PlatformProfile profile = sandboxProfile(*m_sandbox, false);
    profile.installerToolPath = m_sandbox->binDir() + u"/pkexec"_s;
    // Ends with status 1 because a successful run yields no message, and the message is what
    // carries the kept output.
    QVERIFY(
        TestSandbox::writeExecutable(profile.installerToolPath, "#!/bin/sh\n" + tool + "exit 1\n"));
    const long before = peakResidentKiB();
    const InstallOutcome outcome =
        DaemonInstaller(profile, m_daemon, m_client, m_sandbox->appDir(), stateDir()).run();
    const QString message = outcome.errorMessage().value_or(QString());
    QVERIFY2(message.endsWith(ending), qPrintable(message.right(40)));
    // Measured in UTF-8 bytes, the form in which the tool printed it; as a QString each of the
    // two-byte characters would count as one.
    const qsizetype size = message.toUtf8().size();
    // The lower bound shows that the tail is really kept and not just the last line. The 100 bytes
    // of slack leave room for a partial line or character dropped at the front.
    QVERIFY2(size <= DaemonInstaller::keptOutput && size > DaemonInstaller::keptOutput - 100,
             qPrintable(QString::number(size)));
    // Half a character decoded would turn into U+FFFD. The single "!" makes the output's length
    // odd, so a tail with an even number of bytes begins inside a two-byte character.
    QVERIFY(!message.contains(QChar::ReplacementCharacter));
    // Where the output has lines, the tail must begin with a complete one, not with the rest of a
    // line that was cut.
    if (ending.startsWith(u"filler"_s))
        QVERIFY(message.startsWith(u"filler\n"_s));
    // The limit is half of the 64 MiB printed, so collecting the whole output before trimming it
    // would go past it.
    QVERIFY2(peakResidentKiB() - before < 32 * 1024,
             qPrintable(QString::number(peakResidentKiB() - before) + u" KiB more"_s));
}

// A silent failure of osascript counts as cancelled whatever its code, while 126 and 127 mean
// something only for pkexec: 126 is a cancel even with output, 127 only without. Otherwise the
// output is the message, or the exit status when there is none.
void TestInstallSafety::outcomeMessage_data()
{
    QTest::addColumn<bool>("pkexec");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message"); // empty: none
    const QString cancelled = u"Installation cancelled"_s;
    QTest::addRow("osascript, silent failure") << false << 1 << QString() << cancelled;
    QTest::addRow("osascript, silent 3") << false << 3 << QString() << cancelled;
    QTest::addRow("osascript, with output") << false << 126 << u"no"_s << u"no"_s;
    QTest::addRow("osascript, success") << false << 0 << u"ok"_s << QString();
    QTest::addRow("pkexec, dismissed") << true << 126 << u"Request dismissed"_s << cancelled;
    QTest::addRow("pkexec, not authorised") << true << 127 << QString() << cancelled;
    QTest::addRow("pkexec, no agent") << true << 127 << u"No authentication agent found."_s
                                      << u"No authentication agent found."_s;
    QTest::addRow("pkexec, silent 4")
        << true << 4 << QString() << u"Installation failed (exit status 4)"_s;
    QTest::addRow("pkexec, with output") << true << 4 << u"why"_s << u"why"_s;
    QTest::addRow("pkexec, success") << true << 0 << QString() << QString();
}

void TestInstallSafety::outcomeMessage()
{
    QFETCH(bool, pkexec);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, message);
    const InstallOutcome outcome{InstallOutcome::ToolEnded{exitCode, output},
                                 pkexec ? InstallOutcome::Tool::Pkexec
                                        : InstallOutcome::Tool::AppleScript};
    // The exit code alone decides success; the output "ok" beside a 0 changes nothing and gives no
    // message.
    QCOMPARE(outcome.succeeded(), exitCode == 0);
    // An empty text in the table stands for no message at all, which is not the same as a message
    // that is empty.
    QCOMPARE(outcome.errorMessage(),
             message.isEmpty() ? std::optional<QString>() : std::optional<QString>(message));
}

// The generated .moc is included after this because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_MAIN(TestInstallSafety)
#include "tst_installsafety.moc"
