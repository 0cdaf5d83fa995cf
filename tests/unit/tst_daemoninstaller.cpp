/*
 * Exercises installing the daemon as a system service at three levels. The generated texts are
 * compared with exact expected strings, parsed back, or given to an interpreter; the installation
 * script is run by DaemonInstaller through fake administrator tools in a sandbox, with system
 * commands recorded; and DaemonManager is driven with small shell scripts in place of the password
 * prompt. Each test gets its own sandbox from init, and cleanup takes things down in order:
 * manager first, then process-wide state (working folder and PATH), then the fake client and the
 * sandbox. Controller tests call startController before anything else touches m_manager, and
 * script tests install the recorders before running an installer.
 */
#include "ControllerWait.h"
#include "FakeClient.h"
#include "InstallWorld.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/install/DaemonInstaller.h"
#include "core/install/InstallScript.h"
#include "core/install/ServiceDefinition.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Compared character for character, indentation included. The text ends at the closing plist tag
// with no newline after it, unlike the systemd unit and the polkit rule below.
const QString goldenPropertyList = QString::fromUtf8(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "    <key>Label</key>\n"
    "    <string>com.corvane.daemon</string>\n"
    "    <key>Program</key>\n"
    "    <string>/Library/Application Support/Corvane/corvane-daemon</string>\n"
    "    <key>ProgramArguments</key>\n"
    "    <array>\n"
    "        <string>/Library/Application Support/Corvane/corvane-daemon</string>\n"
    "        <string>--state=/Library/Application Support/Corvane/state.json</string>\n"
    "        <string>--socket=/var/run/corvane.sock</string>\n"
    "        <string>--tun=corvane0</string>\n"
    "        <string>--no-telemetry</string>\n"
    "    </array>\n"
    "    <key>RunAtLoad</key>\n"
    "    <true/>\n"
    "    <key>KeepAlive</key>\n"
    "    <true/>\n"
    "    <key>EnvironmentVariables</key>\n"
    "    <dict>\n"
    "        <key>BROWSER</key>\n"
    "        <string>echo</string>\n"
    "    </dict>\n"
    "    <key>StandardOutPath</key>\n"
    "    <string>/Library/Logs/corvane-daemon.log</string>\n"
    "    <key>StandardErrorPath</key>\n"
    "    <string>/Library/Logs/corvane-daemon.log</string>\n"
    "</dict>\n"
    "</plist>");

// Line positions matter here as well as the text: systemdUnitText splits a unit at newlines and
// reads ExecStart at index 6 and the line after it at index 7, so a line added above ExecStart
// means changing those indexes.
const QString goldenUnit =
    QString::fromUtf8("[Unit]\n"
                      "Description=Corvane Network daemon\n"
                      "After=network-online.target\n"
                      "\n"
                      "[Service]\n"
                      "Type=simple\n"
                      "ExecStart=/opt/corvane/corvane-daemon --state=/var/lib/corvane/state.json "
                      "--socket=/var/run/corvane.sock --tun=corvane0 --no-telemetry\n"
                      "StateDirectory=corvane\n"
                      "Restart=always\n"
                      "Environment=BROWSER=echo\n"
                      "StandardOutput=append:/var/log/corvane-daemon.log\n"
                      "StandardError=append:/var/log/corvane-daemon.log\n"
                      "\n"
                      "[Install]\n"
                      "WantedBy=multi-user.target\n");

// The three leading comment lines are part of the installed text, so they are compared too.
// ruleSaysYes drops them before matching, which is why their wording does not affect what the rule
// is found to allow.
const QString goldenPolkitRule = QString::fromUtf8(
    "// Corvane Network: a user at this computer, in the active session, may start its\n"
    "// daemon without an administrator's password. Stopping, restarting, enabling\n"
    "// or changing it still asks.\n"
    "polkit.addRule(function(action, subject) {\n"
    "    if (action.id == \"org.freedesktop.systemd1.manage-units\" &&\n"
    "        action.lookup(\"unit\") == \"corvane-daemon.service\" &&\n"
    "        action.lookup(\"verb\") == \"start\" &&\n"
    "        subject.active && subject.local) {\n"
    "        return polkit.Result.YES;\n"
    "    }\n"
    "});\n");

// What polkit would ask a rule: the action, its details, and the subject's session.
struct PolkitRequest
{
    QString actionId;
    // A detail missing from the map reads as an empty string through value(), so it cannot equal
    // the non-empty unit or verb a clause names.
    QMap<QString, QString> details;
    bool active = false;
    bool local = false;
};

// Whether a rule of the one shape ours has (one addRule whose only statement is an if over a
// conjunction of plain tests, returning YES) says YES to the request. Any other shape fails the
// test, so a rule can never allow more than its conditions read.
std::optional<bool> ruleSaysYes(const QString& rule, const PolkitRequest& request)
{
    // Whole-line comments are dropped and the other lines trimmed and joined, each followed by one
    // space. That is why the pattern below has single spaces between tokens and a space before its
    // end anchor. A comment placed after code on the same line would stay in and make the shape
    // fail.
    QString code;
    for (const QString& line : rule.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.trimmed().startsWith(u"//"_s))
            code += line.trimmed() + u' ';
    }
    // Anchored at both ends, so nothing may stand before or after the one addRule call. The group
    // captures everything between the if's parentheses, for the clause loop to take apart.
    static const QRegularExpression shape(
        uR"re(^polkit\.addRule\(function\(action, subject\) \{ if \((.*)\) \{ )re"
        uR"re(return polkit\.Result\.YES; \} \}\); $)re"_s);
    const QRegularExpressionMatch whole = shape.match(code);
    // The capture is greedy and could swallow a second if with its own return. Requiring a single
    // "return" in the code rules that out.
    if (!whole.hasMatch() || code.count(u"return"_s) != 1)
        return std::nullopt;
    // Neither pattern accepts a backslash or an inner quote in the literal, so a name that needed
    // escaping gives nullopt instead of being compared in its escaped form.
    static const QRegularExpression id(uR"re(^action\.id == "([^"\\]*)"$)re"_s);
    static const QRegularExpression detail(uR"re(^action\.lookup\("(\w+)"\) == "([^"\\]*)"$)re"_s);
    bool allowed = true;
    // Clauses are still read after one has turned the answer to false, so an unknown clause
    // anywhere gives nullopt. A clause holding "||" or a negation matches none of the four forms
    // and ends there too.
    for (const QString& clause : whole.captured(1).split(u"&&"_s)) {
        const QString test = clause.trimmed();
        if (const auto m = id.match(test); m.hasMatch())
            allowed = allowed && request.actionId == m.captured(1);
        else if (const auto m = detail.match(test); m.hasMatch())
            allowed = allowed && request.details.value(m.captured(1)) == m.captured(2);
        else if (test == u"subject.active"_s)
            allowed = allowed && request.active;
        else if (test == u"subject.local"_s)
            allowed = allowed && request.local;
        else
            return std::nullopt;
    }
    return allowed;
}

// What the fake client prints for "list" in the controller tests.
const QByteArray twoProfiles = "ID  Network  Account\n"
                               "a1  net1     user1*\n"
                               "a2  net2     user2\n";

// Caps the size of every file this process and its children write, for as long as it lives:
// a copy that does not end fails there (EFBIG, not the signal) instead of filling the disk.
class FileSizeCap
{
public:
    // Lowers just the soft limit. The hard limit stays, since an unprivileged process could not
    // raise it again and the destructor could not then restore the old state.
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit cap = m_previous;
        // A soft limit above the hard one is rejected by setrlimit, so the smaller is taken. With
        // an unlimited hard limit, 1024 * 1024 stays 1048576 bytes.
        cap.rlim_cur = std::min(bytes, m_previous.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &cap);
        // By default SIGXFSZ kills the process that writes past the limit, which here could be the
        // test itself. An ignored signal stays ignored across exec, so the tools started meanwhile
        // get a failed write as well.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit goes back before the signal handler, so there is no moment when the low cap is in
    // force with the killing default restored.
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit and handler a second time, perhaps after another cap had been
    // set.
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;

private:
    rlimit m_previous{};
    void (*m_handler)(int) = SIG_DFL;
};

// One element's text, with the reader left on its end tag.
QString nextValue(QXmlStreamReader& xml, const QString& element)
{
    // A mismatch is returned as text, for example "<not a string>", because QCOMPARE needs a void
    // function to return from. The caller stores the text in its map, and the later comparison of
    // that map fails and shows it.
    if (!xml.readNextStartElement() || xml.name() != element)
        return u"<not a "_s + element + u'>';
    return xml.readElementText();
}

} // namespace

using namespace InstallWorld;

// Installing the daemon as a service: the texts installed, the script run through fakes of the
// administrator tools with every system command recorded, and what the controller shows.
class TestDaemonInstaller : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs init and cleanup around every data row, not once per test function. The _data
    // functions run before init, so rows cannot use m_sandbox; paths inside it are put together in
    // the test bodies.
    void init();
    void cleanup();

    void propertyListText();
    // QtTest pairs a slot with the one of the same name plus _data and runs it once per row.
    // Renaming one without the other would leave the test without its rows.
    void propertyListParsesBack_data();
    void propertyListParsesBack();
    void systemdUnitText();
    void systemdUnitVerifies_data();
    void systemdUnitVerifies();
    void polkitRuleText();
    void polkitRuleAllows_data();
    void polkitRuleAllows();
    void quoting_data();
    void quoting();
    void scriptText_data();
    void scriptText();
    void toolCommandLine();
    void serviceDefinitionSource_data();
    void serviceDefinitionSource();
    void hostileSourcePaths_data();
    void hostileSourcePaths();
    void swappedSourceFails_data();
    void swappedSourceFails();

    // From here on the tests go through DaemonManager, set up by startController, rather than
    // calling DaemonInstaller directly.
    void toolEnding_data();
    void toolEnding();
    void successSetsInstalledThenRefreshes();
    void controllerInstallsWhatItFound();
    void controllerReleasedDuringThePrompt();
    void promptWithoutTimeLimit();
    void shutdownEndsThePrompt();

private:
    // Dereferences m_sandbox, so it may be called between init and cleanup but not from a _data
    // function.
    PlatformProfile sandboxProfile(bool macOS) const
    {
        return InstallWorld::sandboxProfile(*m_sandbox, macOS);
    }
    QString stateDir() const { return m_sandbox->home() + u"/.corvane"_s; }
    // QVERIFY in a helper returns from the helper alone. The test is marked as failed but its body
    // goes on, so later failures in the same row may just follow from this one. startController
    // behaves the same way.
    void installRecorders() { QVERIFY(InstallWorld::installRecorders(*m_sandbox)); }
    // Each entry is one command with its words, the command's name first.
    QList<QStringList> recordedCalls() const { return InstallWorld::recordedCalls(*m_sandbox); }
    void startController(const QByteArray& tool,
                         const std::function<void(DaemonEnvironment&)>& adjust = {});

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    // The tests hold the sole lasting reference between calls: controllerReleasedDuringThePrompt
    // relies on reset() destroying the manager.
    std::shared_ptr<DaemonManager> m_manager;
    // PATH and the working folder belong to the whole process, so whatever one test changes would
    // carry over to the next unless put back.
    QByteArray m_path;
    QString m_workingDir;
};

void TestDaemonInstaller::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_path = qgetenv("PATH");
    m_workingDir = QDir::currentPath();
}

void TestDaemonInstaller::cleanup()
{
    // No installation may outlive its sandbox.
    if (m_manager)
        m_manager->shutdown();
    // Null when the test made no manager or released it itself, hence the check above. The manager
    // goes before the fake client and the sandbox, whose paths its environment was built from.
    m_manager.reset();
    // hostileSourcePaths moves into a folder made for the test. The process has to leave it before
    // such folders are removed.
    QDir::setCurrent(m_workingDir);
    qputenv("PATH", m_path);
    m_client.reset();
    m_sandbox.reset();
}

void TestDaemonInstaller::propertyListText()
{
    QCOMPARE(ServiceDefinition::launchdPropertyList(PlatformProfile::forMacOS()),
             goldenPropertyList);
    // text() chooses the format from the profile. It must give exactly what the format's own
    // function gives, since the installer tests take text() as the expected content.
    QCOMPARE(ServiceDefinition::text(PlatformProfile::forMacOS()), goldenPropertyList);
}

void TestDaemonInstaller::propertyListParsesBack_data()
{
    QTest::addColumn<QString>("installDir");
    QTest::addRow("as installed") << u"/Library/Application Support/Corvane"_s;
    // Holds all five characters XML gives a meaning to. Escaped properly, they come back from the
    // parser as written; left raw, the "&" or "<" would make the document malformed.
    QTest::addRow("markup in the folder") << u"/Apps & <Tools> \"it's\""_s;
}

void TestDaemonInstaller::propertyListParsesBack()
{
    QFETCH(QString, installDir);
    PlatformProfile profile = PlatformProfile::forMacOS();
    profile.installDir = installDir;
    // The state file is a field of its own and does not follow installDir, so it is set as well to
    // bring the markup into an argument too.
    profile.daemonStateFile = installDir + u"/state.json"_s;
    QXmlStreamReader xml(ServiceDefinition::launchdPropertyList(profile));
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"plist"_s);
    QCOMPARE(xml.attributes().value(u"version"_s), u"1.0"_s);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"dict"_s);

    // The list keeps the order of the keys and any repeated key, both of which the maps below
    // would lose.
    QStringList keys;
    QMap<QString, QString> strings;
    QStringList arguments;
    QMap<QString, QString> environment;
    QStringList trueKeys;
    while (xml.readNextStartElement()) {
        QCOMPARE(xml.name(), u"key"_s);
        // readElementText leaves the reader on the closing tag, so the next readNextStartElement
        // finds the sibling that holds this key's value.
        const QString key = xml.readElementText();
        keys.append(key);
        QVERIFY(xml.readNextStartElement());
        if (xml.name() == u"string"_s) {
            strings.insert(key, xml.readElementText());
        } else if (xml.name() == u"true"_s) {
            trueKeys.append(key);
            // Moves past the end of the empty element. Without it the next readNextStartElement
            // would meet that end tag, return false and stop the loop early.
            xml.skipCurrentElement();
        } else if (xml.name() == u"array"_s) {
            // readNextStartElement returns false at the array's own end tag, which leaves the
            // reader ready for the next key of the outer dictionary.
            while (xml.readNextStartElement()) {
                QCOMPARE(xml.name(), u"string"_s);
                arguments.append(xml.readElementText());
            }
        } else if (xml.name() == u"dict"_s) {
            while (xml.readNextStartElement()) {
                QCOMPARE(xml.name(), u"key"_s);
                const QString name = xml.readElementText();
                environment.insert(name, nextValue(xml, u"string"_s));
            }
        } else {
            QFAIL(qPrintable(u"unexpected value "_s + xml.name().toString()));
        }
    }
    // The loop ends the same way on malformed XML as at the end of the dictionary, so the error
    // state has to be asked for separately.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    // Compares the whole list, so a missing, extra, repeated or reordered key fails even if the
    // values checked below are right.
    QCOMPARE(keys, QStringList({u"Label"_s, u"Program"_s, u"ProgramArguments"_s, u"RunAtLoad"_s,
                                u"KeepAlive"_s, u"EnvironmentVariables"_s, u"StandardOutPath"_s,
                                u"StandardErrorPath"_s}));
    const QString daemon = installDir + u"/corvane-daemon"_s;
    QCOMPARE(strings.value(u"Label"_s), u"com.corvane.daemon"_s);
    QCOMPARE(strings.value(u"Program"_s), daemon);
    // launchd takes each array element as one argument, so a folder with spaces or quotes needs
    // XML escaping but no shell quoting.
    QCOMPARE(arguments, QStringList({daemon, u"--state="_s + installDir + u"/state.json"_s,
                                     u"--socket=/var/run/corvane.sock"_s, u"--tun=corvane0"_s,
                                     u"--no-telemetry"_s}));
    QCOMPARE(trueKeys, QStringList({u"RunAtLoad"_s, u"KeepAlive"_s}));
    QCOMPARE(environment, (QMap<QString, QString>{{u"BROWSER"_s, u"echo"_s}}));
    QCOMPARE(strings.value(u"StandardOutPath"_s), u"/Library/Logs/corvane-daemon.log"_s);
    QCOMPARE(strings.value(u"StandardErrorPath"_s), u"/Library/Logs/corvane-daemon.log"_s);
}

void TestDaemonInstaller::systemdUnitText()
{
    QCOMPARE(ServiceDefinition::systemdUnit(PlatformProfile::forLinux()), goldenUnit);
    // As for launchd, the general entry point must agree with the specific one.
    QCOMPARE(ServiceDefinition::text(PlatformProfile::forLinux()), goldenUnit);

    // One word each, and nothing for systemd to expand; the program's path takes no variables.
    PlatformProfile profile = PlatformProfile::forLinux();
    profile.installDir = u"/opt/my dir $X"_s;
    profile.daemonStateFile = u"/var/lib/100% \"c\"/$HOME.json"_s;
    const QStringList lines = ServiceDefinition::systemdUnit(profile).split(u'\n');
    // In the argument, % becomes %%, $ becomes $$ and a quote gets a backslash, so 100%
    // "c"/$HOME.json is written as 100%% \"c\"/$$HOME.json. The $X in the program's path stays
    // single. The quotes enclose the whole word, option name included, and arguments with nothing
    // special in them stay bare.
    QCOMPARE(lines.value(6), u"ExecStart=\"/opt/my dir $X/corvane-daemon\" "
                             "\"--state=/var/lib/100%% \\\"c\\\"/$$HOME.json\" "
                             "--socket=/var/run/corvane.sock --tun=corvane0 --no-telemetry"_s);
    // A state folder systemd cannot be asked to make is left out, not written half-quoted.
    QCOMPARE(lines.value(7), u"Restart=always"_s);
    // StateDirectory is relative to /var/lib, so a state file elsewhere cannot be expressed by it
    // and the line must be absent.
    profile.daemonStateFile = u"/srv/corvane/state.json"_s;
    QVERIFY(!ServiceDefinition::systemdUnit(profile).contains(u"StateDirectory"_s));
    // The folder below /var/lib is kept whole: /var/lib/corvane/net/state.json gives corvane/net.
    // The newlines in the expected text pin the complete line, so a longer or quoted value would
    // not pass.
    profile.daemonStateFile = u"/var/lib/corvane/net/state.json"_s;
    QVERIFY(ServiceDefinition::systemdUnit(profile).contains(u"\nStateDirectory=corvane/net\n"_s));
}

void TestDaemonInstaller::systemdUnitVerifies_data()
{
    QTest::addColumn<QString>("stateFile");
    QTest::addRow("state folder made by systemd") << u"/var/lib/corvane/state.json"_s;
    // The space and the %i also have to survive in the --state argument, as one word and with the
    // percent sign doubled.
    QTest::addRow("state folder with a specifier") << u"/var/lib/corvane %i/state.json"_s;
}

void TestDaemonInstaller::systemdUnitVerifies()
{
    QFETCH(QString, stateFile);
    const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed; the unit is not verified");
    // A folder with a space and a specifier character: split or expanded, the command would
    // name a file that does not exist, which verify reports.
    PlatformProfile profile = PlatformProfile::forLinux();
    profile.installDir = m_sandbox->root() + u"/opt dir %i $HOME"_s;
    profile.daemonStateFile = stateFile;
    // verify looks for the program that ExecStart names, so an executable file has to exist at the
    // awkward path.
    QVERIFY(
        TestSandbox::writeExecutable(ServiceDefinition::installedDaemon(profile), "#!/bin/sh\n"));
    const QString unit = m_sandbox->root() + u"/corvane-daemon.service"_s;
    QVERIFY(writeFile(unit, ServiceDefinition::systemdUnit(profile).toUtf8()));

    QProcess verify;
    // Findings may be printed to standard error, and the check below needs to see all the output
    // in one buffer.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {u"verify"_s, unit});
    QVERIFY(verify.waitForFinished(60000));
    const QByteArray output = verify.readAll();
    QVERIFY2(verify.exitCode() == 0, output.constData());
    // verify can exit with 0 and still print warnings, so any output that names this unit counts
    // as a failure. Messages about other units on the machine do not.
    QVERIFY2(!output.contains("corvane-daemon.service"), output.constData());
}

void TestDaemonInstaller::polkitRuleText()
{
    const PlatformProfile onLinux = PlatformProfile::forLinux();
    QCOMPARE(ServiceDefinition::polkitRule(onLinux), goldenPolkitRule);
    // The unit the rule names is the one installed and the one a login starts.
    QCOMPARE(ServiceDefinition::systemdUnitName(onLinux), u"corvane-daemon.service"_s);
    // Ties three values together: the unit's file name, the name in the rule and the third
    // argument of the command that starts the service. If they drifted apart, the rule would no
    // longer cover the start that is requested.
    QCOMPARE(onLinux.serviceStartArguments.value(2), ServiceDefinition::systemdUnitName(onLinux));
    PlatformProfile renamed = onLinux;
    // The unit's name comes from the last part of this path and goes into a JavaScript string, so
    // quotes and backslashes are escaped: other "x" \.service becomes other \"x\" \\.service.
    renamed.serviceDefinitionPath = u"/etc/systemd/system/other \"x\" \\.service"_s;
    QVERIFY(ServiceDefinition::polkitRule(renamed).contains(
        u"action.lookup(\"unit\") == \"other \\\"x\\\" \\\\.service\" &&\n"_s));
}

void TestDaemonInstaller::polkitRuleAllows_data()
{
    QTest::addColumn<QString>("actionId");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("allowed");
    const QString manage = u"org.freedesktop.systemd1.manage-units"_s;
    const QString unit = u"corvane-daemon.service"_s;
    // The one row that is allowed. The rows after it depart from it in the action, unit, verb or
    // session, so each refusal can be traced to what changed.
    QTest::addRow("start, active local session")
        << manage << unit << u"start"_s << true << true << true;
    // An empty verb stands for a request that carries no verb detail at all; the test leaves the
    // key out rather than passing an empty value.
    for (const char* verb : {"stop", "restart", "reload", "try-restart", "reload-or-restart",
                             "kill", "reset-failed", "set-property", ""})
        QTest::addRow("verb %s", verb)
            << manage << unit << QString::fromLatin1(verb) << true << true << false;
    // Near misses of the unit's name: a template instance, the name without its suffix and with a
    // further one. They would slip through if the rule compared a prefix instead of the whole
    // name.
    for (const char* other : {"ssh.service", "corvane-daemon@x.service", "corvane-daemon",
                              "corvane-daemon.service.d", ""})
        QTest::addRow("unit %s", other)
            << manage << QString::fromLatin1(other) << u"start"_s << true << true << false;
    QTest::addRow("inactive session") << manage << unit << u"start"_s << false << true << false;
    QTest::addRow("remote session") << manage << unit << u"start"_s << true << false << false;
    QTest::addRow("remote, inactive") << manage << unit << u"start"_s << false << false << false;
    // The unit and verb are the permitted ones here, so the action id alone must be enough to
    // refuse.
    for (const char* action :
         {"org.freedesktop.systemd1.manage-unit-files", "org.freedesktop.systemd1.reload-daemon",
          "org.freedesktop.systemd1.set-environment", "org.freedesktop.login1.reboot"})
        QTest::addRow("action %s", action)
            << QString::fromLatin1(action) << unit << u"start"_s << true << true << false;
}

// The rule's text read as polkit reads it: what it allows, and that it allows nothing more.
void TestDaemonInstaller::polkitRuleAllows()
{
    QFETCH(QString, actionId);
    QFETCH(QString, unit);
    QFETCH(QString, verb);
    QFETCH(bool, active);
    QFETCH(bool, local);
    QFETCH(bool, allowed);
    QMap<QString, QString> details;
    // Built as a request would be, with details that do not apply left out.
    if (!unit.isEmpty())
        details.insert(u"unit"_s, unit);
    if (!verb.isEmpty())
        details.insert(u"verb"_s, verb);
    const QString rule = ServiceDefinition::polkitRule(PlatformProfile::forLinux());
    // The optional matters on refusal rows: a rule whose shape is not understood gives nullopt,
    // which equals neither true nor false, so it cannot pass as a refusal.
    QCOMPARE(ruleSaysYes(rule, {actionId, details, active, local}), std::optional<bool>(allowed));
}

void TestDaemonInstaller::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shellWord");
    QTest::addColumn<QString>("appleScript");
    QTest::addRow("plain") << u"/a b"_s << u"'/a b'"_s << u"\"/a b\""_s;
    // Empty text still has to give a word. Without the quotes the argument would vanish from the
    // command and those after it would move up by one.
    QTest::addRow("empty") << QString() << u"''"_s << u"\"\""_s;
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds a
    // backslashed quote and opens it again. it's becomes 'it'\''s', and quotes at the ends leave
    // empty pairs there.
    QTest::addRow("single quotes") << u"'it's'"_s << u"''\\''it'\\''s'\\'''"_s << u"\"'it's'\""_s;
    // Backslashes first: done the other way round, the quote's own backslash would be doubled.
    QTest::addRow("backslash before a quote")
        << u"a\\\"b"_s << u"'a\\\"b'"_s << u"\"a\\\\\\\"b\""_s;
    // Single quotes keep the shell from expanding any of this. The newline goes through as a real
    // line break in both forms, not as an escape.
    QTest::addRow("expansions stay text")
        << u"$(x) `y` $z\n"_s << u"'$(x) `y` $z\n'"_s << u"\"$(x) `y` $z\n\""_s;
}

void TestDaemonInstaller::quoting()
{
    QFETCH(QString, text);
    QFETCH(QString, shellWord);
    QFETCH(QString, appleScript);
    // Both functions get the same raw text; neither expects input prepared by the other. On macOS
    // they are nested in use, as toolCommandLine shows: words quoted for the shell inside a script
    // quoted for AppleScript.
    QCOMPARE(InstallScript::shellWord(text), shellWord);
    QCOMPARE(InstallScript::appleScriptLiteral(text), appleScript);
}

void TestDaemonInstaller::scriptText_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<bool>("inPlace"); // the executables are the installed copies
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("ending"); // after the last command
    // /opt/corvane and corvane-daemon give /opt/corvane/.corvane-daemon.new. Being in the
    // destination's own folder makes the later mv a rename on one file system, so a reader sees
    // the old file or the new one but no half-written one.
    const auto temporary = [](const QString& folder, const QString& name) {
        return folder + u"/."_s + name + u".new"_s;
    };
    // Looked at by name, opened, looked at again through the descriptor, copied up to the
    // digested size under a temporary name, checked there, then given its mode.
    const auto stage = [](const QString& sum, const QString& mode, const QString& source,
                          const QString& staged, int size, const QString& digest) {
        // The message goes to standard error and the closing false makes the group fail, which
        // stops the chain of && commands.
        const QString refused =
            u"{ printf '%s\\n' 'corvane: "_s + source + u" is not a regular file' >&2; false; }"_s;
        // The first test refuses links, but the name may change before it is opened, so the type
        // is checked again through descriptor 3 and the bytes are read from that same descriptor.
        // head stops at the digested size, so an endless source ends. Removing the old temporary
        // name first means the redirection makes a fresh file. The digest is taken from the staged
        // copy, so what was checked is what gets installed.
        return QStringList{
            u"{ [ -f '"_s + source + u"' ] && [ ! -h '"_s + source + u"' ] || "_s + refused +
                u"; }"_s,
            u"rm -f -- '"_s + staged + u'\'',
            u"{ { [ -f /dev/fd/3 ] || "_s + refused + u"; } && head -c "_s + QString::number(size) +
                u" <&3 > '"_s + staged + u"'; } 3< '"_s + source + u'\'',
            u"{ [ \"$("_s + sum + u" < '"_s + staged + u"' | cut -d ' ' -f 1)\" = '"_s + digest +
                u"' ] || { printf '%s\\n' 'corvane: "_s + source +
                u" changed during installation' >&2; false; }; }"_s,
            u"chmod "_s + mode + u" -- '"_s + staged + u'\''};
    };
    // Removed on any way out until all are renamed into place.
    const auto cleanup = [](const QStringList& staged) {
        // The trap's command is itself one quoted word, so every quote around a path inside it
        // appears as '\''. The second trap turns a signal into an ordinary exit, so that the EXIT
        // trap runs then too. umask 077 keeps the staged copies closed to others until chmod gives
        // each its final mode.
        return QStringList{u"trap 'rm -f -- '\\''"_s + staged.join(u"'\\'' '\\''"_s) +
                               u"'\\''' EXIT"_s,
                           u"trap 'exit 1' HUP INT TERM"_s, u"umask 077"_s};
    };
    const auto rename = [](const QString& staged, const QString& destination) {
        return u"mv -f -- '"_s + staged + u"' '"_s + destination + u'\'';
    };
    // Comes after the last rename. By then the temporary names no longer exist, and there is
    // nothing left for the trap to remove.
    const QString untrap = u"trap - EXIT HUP INT TERM"_s;

    const QString mac = u"/Library/Application Support/Corvane"_s;
    // Like sha256sum in the systemd rows, it prints the digest first and then a space, which is
    // why cut takes the first field.
    const QString sha = u"shasum -a 256"_s;
    const QString plist = u"/Library/LaunchDaemons/com.corvane.daemon.plist"_s;
    const QString macDaemon = temporary(mac, u"corvane-daemon"_s);
    const QString macClient = temporary(mac, u"corvane"_s);
    const QString macPlist = temporary(u"/Library/LaunchDaemons"_s, u"com.corvane.daemon.plist"_s);
    // Every file is staged and checked before the first rename, so a refused source leaves the
    // whole earlier installation in place. The unload may fail, as it would on a first
    // installation with nothing loaded, so its status is swallowed; the load after it must
    // succeed.
    QTest::addRow("launchd")
        << true << false
        << (QStringList{u"umask 022"_s, u"install -d -m 0755 -- '"_s + mac + u'\'',
                        u"mkdir -p -- '/var/run'"_s}
            << cleanup({macDaemon, macClient, macPlist})
            << stage(sha, u"0755"_s, u"/app/d"_s, macDaemon, 11, u"d1"_s)
            << stage(sha, u"0755"_s, u"/app/c"_s, macClient, 12, u"c1"_s)
            << stage(sha, u"0644"_s, u"/home/u/def"_s, macPlist, 13, u"s1"_s) << u"umask 022"_s
            << rename(macDaemon, mac + u"/corvane-daemon"_s)
            << rename(macClient, mac + u"/corvane"_s) << rename(macPlist, plist) << untrap
            << u"{ launchctl unload '"_s + plist + u"' 2>/dev/null || true; }"_s
            << u"launchctl load '"_s + plist + u'\'')
        << QString();

    const QString sum = u"sha256sum"_s;
    // pkexec itself uses 126 and 127 for a dismissed or refused prompt, and the controller reads
    // them that way. The script's own 126 or 127, such as the shell's status for a command not
    // found, is therefore turned into 1. Other statuses pass through, so 3 stays 3.
    const QString pkexecCodes =
        u" || { status=$?; case $status in 126|127) exit 1;; esac; exit $status; }"_s;
    // The reload comes first so that systemd reads the new unit file before it is enabled. restart
    // serves both cases: it starts a stopped service and replaces a running daemon with the new
    // executable.
    const QStringList restart{u"systemctl daemon-reload"_s,
                              u"systemctl enable 'corvane-daemon.service'"_s,
                              u"systemctl restart 'corvane-daemon.service'"_s};
    // umask 022 applies while folders are made, so that those mkdir creates are readable by
    // others. Staging then works under 077, and 022 returns before the renames.
    const QStringList folders{u"umask 022"_s, u"install -d -m 0755 -- '/opt/corvane'"_s,
                              u"mkdir -p -- '/var/run'"_s,
                              u"mkdir -p -- '/etc/polkit-1/rules.d'"_s};
    const QString daemon = temporary(u"/opt/corvane"_s, u"corvane-daemon"_s);
    const QString client = temporary(u"/opt/corvane"_s, u"corvane"_s);
    const QString unit = temporary(u"/etc/systemd/system"_s, u"corvane-daemon.service"_s);
    const QString rule = temporary(u"/etc/polkit-1/rules.d"_s, u"50-corvane-daemon.rules"_s);
    // Shared by both systemd rows: the unit and the rule are staged even when the executables are
    // already in place. It ends the staging phase by putting the umask back.
    const QStringList stageDefinitions =
        QStringList{} << stage(sum, u"0644"_s, u"/home/u/def"_s, unit, 13, u"s1"_s)
                      << stage(sum, u"0644"_s, u"/home/u/rule"_s, rule, 14, u"r1"_s)
                      << u"umask 022"_s;
    // Ends with the untrap, so it has to come after any rename of the executables.
    const QStringList renameDefinitions{
        rename(unit, u"/etc/systemd/system/corvane-daemon.service"_s),
        rename(rule, u"/etc/polkit-1/rules.d/50-corvane-daemon.rules"_s), untrap};
    QTest::addRow("systemd") << false << false
                             << (QStringList{folders}
                                 << cleanup({daemon, client, unit, rule})
                                 << stage(sum, u"0755"_s, u"/app/d"_s, daemon, 11, u"d1"_s)
                                 << stage(sum, u"0755"_s, u"/app/c"_s, client, 12, u"c1"_s)
                                 << stageDefinitions
                                 << rename(daemon, u"/opt/corvane/corvane-daemon"_s)
                                 << rename(client, u"/opt/corvane/corvane"_s) << renameDefinitions
                                 << restart)
                             << pkexecCodes;
    // A repair from the installed copies: nothing is copied onto itself, the modes are set.
    QTest::addRow("systemd, in place")
        << false << true
        << (QStringList{folders} << cleanup({unit, rule}) << stageDefinitions
                                 << u"chmod 0755 -- '/opt/corvane/corvane-daemon'"_s
                                 << u"chmod 0755 -- '/opt/corvane/corvane'"_s << renameDefinitions
                                 << restart)
        << pkexecCodes;
}

void TestDaemonInstaller::scriptText()
{
    QFETCH(bool, macOS);
    QFETCH(bool, inPlace);
    QFETCH(QStringList, commands);
    QFETCH(QString, ending);
    const PlatformProfile p = macOS ? PlatformProfile::forMacOS() : PlatformProfile::forLinux();
    // Stays empty where the profile names no rule path, as in the launchd row, whose commands
    // neither stage nor rename a rule.
    std::optional<InstallScript::Copy> rule;
    if (!p.polkitRulePath.isEmpty())
        rule = InstallScript::Copy{u"/home/u/rule"_s, p.polkitRulePath, "r1", 14};
    // Sources, digests and sizes differ for every file (d1 with 11, c1 with 12, s1 with 13, r1
    // with 14), so a value used for the wrong file shows in the comparison.
    const QString script = InstallScript::build(
        p, {u"/app/d"_s, ServiceDefinition::installedDaemon(p), "d1", 11, inPlace},
        {u"/app/c"_s, ServiceDefinition::installedClient(p), "c1", 12, inPlace},
        {u"/home/u/def"_s, p.serviceDefinitionPath, "s1", 13}, rule);
    // Joined with &&, so the first command that fails ends the script. The ending is attached
    // without a separator because it begins with its own ||.
    QCOMPARE(script, commands.join(u" && "_s) + ending);
}

void TestDaemonInstaller::toolCommandLine()
{
    const QString script = u"echo \"a\\b\" 'c'"_s;
    // osascript receives the script inside an AppleScript string, so its quotes and backslashes
    // are escaped once more: "a\b" becomes \"a\\b\", while single quotes stay as they are.
    QCOMPARE(InstallScript::toolCommandLine(PlatformProfile::forMacOS(), script),
             QStringList({u"/usr/bin/osascript"_s, u"-e"_s,
                          u"do shell script \"echo \\\"a\\\\b\\\" 'c'\" with administrator "
                          "privileges"_s}));
    // No other language lies between here, so the script is passed unchanged as the one argument
    // after -c.
    QCOMPARE(InstallScript::toolCommandLine(PlatformProfile::forLinux(), script),
             QStringList({u"/usr/bin/pkexec"_s, u"/bin/sh"_s, u"-c"_s, script}));
}

void TestDaemonInstaller::serviceDefinitionSource_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<bool>("packaged");
    QTest::addRow("launchd, packaged copy") << true << true;
    QTest::addRow("launchd, built-in text") << true << false;
    QTest::addRow("systemd, packaged copy") << false << true;
    QTest::addRow("systemd, built-in text") << false << false;
}

void TestDaemonInstaller::serviceDefinitionSource()
{
    QFETCH(bool, macOS);
    QFETCH(bool, packaged);
    const PlatformProfile profile = sandboxProfile(macOS);
    // Without a suitable folder the packaged copy would be passed over for the built-in text, so
    // the rows could not be told apart. The test skips instead of failing.
    const auto trusted = trustedFolder();
    if (!trusted)
        QSKIP("the build tree is open to other users; no packaged copy can be trusted there");
    const QString appDir = trusted->path() + u"/pkg/bin"_s;
    // Appended as it stands, so the profile's value has to bring its own separator.
    const QString packagedPath = appDir + profile.packagedServiceDefinition;
    if (packaged)
        QVERIFY(writeFile(packagedPath, "packaged"));
    // The two executables are left empty because this test asks about the service definition and
    // never runs the installer.
    const DaemonInstaller installer(profile, {}, {}, appDir, stateDir());
    const QString written = installer.writtenServiceDefinition();
    // A folder left open to others, and an older text, from an earlier version.
    QVERIFY(writeFile(written, "old text"));
    // Mode 0705, put in place on purpose so that the check for 0700 at the end proves that the
    // installer tightened a folder that already existed.
    QVERIFY(QFile::setPermissions(QFileInfo(written).path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther));

    // Has an effect besides its answer: without a packaged copy it writes the built-in text to the
    // state folder, replacing the older one.
    const auto source = installer.serviceDefinitionSource();
    // The result is a variant, and get_if gives null for an alternative other than File, so the
    // check has to come before any use of the pointer.
    const auto* file = std::get_if<ServiceDefinitionSource::File>(&source);
    QVERIFY(file);
    if (packaged) {
        // Resolved: the path handed to root names no "..".
        QCOMPARE(file->path, QFileInfo(packagedPath).canonicalFilePath());
        QCOMPARE(file->sha256,
                 QCryptographicHash::hash("packaged", QCryptographicHash::Sha256).toHex());
        // The eight bytes of "packaged". The size and digest are taken now because the script
        // later copies up to that size and compares with that digest.
        QCOMPARE(file->size, 8);
        // With a packaged copy in use, the state folder must not be written, so the older text is
        // still there.
        QCOMPARE(readAll(written), QByteArray("old text"));
        return;
    }
    QCOMPARE(file->path, written);
    QCOMPARE(QFileInfo(written).path(), stateDir() + u"/service"_s);
    const QByteArray text = ServiceDefinition::text(profile).toUtf8();
    QCOMPARE(readAll(written), text);
    QCOMPARE(file->sha256, QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    QCOMPARE(modeOf(QFileInfo(written).path()), mode_t(0700));
    // Nothing may stay behind under the temporary name next to the finished file.
    QVERIFY(!QFileInfo::exists(InstallScript::temporaryName(written)));
}

void TestDaemonInstaller::hostileSourcePaths_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<QString>("appDir");
    // Each entry is used as a folder name, so it ends up in source paths that pass through the
    // shell and, for launchd, through AppleScript as well. The touch commands would leave a
    // visible file if one of them were ever expanded.
    const QList<std::pair<const char*, QString>> names{
        {"single quote", u"it's"_s},
        {"double quote", u"say \"hi\""_s},
        {"backslash", u"back\\slash \\n \\\\"_s},
        {"command substitution", u"$(touch pwned)"_s},
        {"backtick", u"`touch pwned`"_s},
        {"spaces", u"two  spaces "_s},
        {"newline", u"line\nbreak"_s},
        {"leading dash", u"-rf"_s},
        {"all at once", u"-x 'a' \"b\" \\c $(touch pwned) `touch pwned` $HOME\nd"_s},
        {"right to left",
         u"\u202Eexe.\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627\u202C"_s},
        // Past any one name's limit, so over three folders.
        {"600 characters",
         QString(200, u'a') + u'/' + QString(200, u'b') + u'/' + QString(198, u'c')},
    };
    for (const bool macOS : {true, false}) {
        for (const auto& [name, dir] : names)
            QTest::addRow("%s, %s", macOS ? "launchd" : "systemd", name) << macOS << dir;
    }
}

void TestDaemonInstaller::hostileSourcePaths()
{
    QFETCH(bool, macOS);
    QFETCH(QString, appDir);
    const PlatformProfile profile = sandboxProfile(macOS);
    installRecorders();
    // Where a packaged copy is trusted (else the built-in text goes instead), and below a
    // folder with the same name, so the name also reaches the resolved path of the packaged
    // definition. The app folder is relative to the working folder, so it can begin with a dash.
    const auto trusted = trustedFolder();
    const QString base = trusted ? trusted->path() : m_sandbox->root();
    // Takes the first folder of the name only: for the 600-character row that is the 200 letters
    // "a", giving a name of 203 characters with "in " before it, which still fits one path
    // component.
    const QString work = base + u"/in "_s + appDir.section(u'/', 0, 0);
    QVERIFY(QDir().mkpath(work));
    // Makes the relative appDir resolve inside this folder, and is also where an expanded "touch
    // pwned" would leave its file.
    QVERIFY(QDir::setCurrent(work));
    const QString daemon = appDir + u"/corvane-daemon-sfx"_s;
    const QString client = appDir + u"/corvane-sfx"_s;
    const QString definition = appDir + profile.packagedServiceDefinition;
    QVERIFY(writeFile(daemon, "daemon bytes"));
    QVERIFY(writeFile(client, "client bytes"));
    QVERIFY(writeFile(definition, "definition bytes"));
    const DaemonInstaller installer(profile, daemon, client, appDir, stateDir());
    // The packaged definition is handed over by its resolved path, while the executables go in by
    // the relative paths given to the installer.
    const QString definitionSource =
        trusted ? QFileInfo(definition).canonicalFilePath() : installer.writtenServiceDefinition();
    const QByteArray definitionBytes =
        trusted ? QByteArray("definition bytes") : ServiceDefinition::text(profile).toUtf8();

    const InstallOutcome outcome = installer.run();
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());

    const QString installedDaemon = profile.installDir + u"/corvane-daemon"_s;
    const QString installedClient = profile.installDir + u"/corvane"_s;
    // Compared as whole lists of words in order. Quoting that broke at a space, quote or newline
    // would split or join words here even if the files happened to arrive.
    QCOMPARE(recordedCalls(),
             installationCalls(profile, daemon, client, definitionSource, stateDir()));

    QCOMPARE(readAll(installedDaemon), QByteArray("daemon bytes"));
    QCOMPARE(readAll(installedClient), QByteArray("client bytes"));
    QCOMPARE(readAll(profile.serviceDefinitionPath), definitionBytes);
    if (!macOS)
        QCOMPARE(readAll(profile.polkitRulePath), ServiceDefinition::polkitRule(profile).toUtf8());
    QVERIFY(QFileInfo(installedDaemon).isExecutable());
    QVERIFY(QFileInfo(installedClient).isExecutable());
    // Its presence would mean that part of a folder's name had been run as a command.
    QVERIFY(!QFileInfo::exists(work + u"/pwned"_s));
    // The built-in text is written to the state folder exactly when the packaged copy was not
    // used.
    QCOMPARE(QFileInfo::exists(installer.writtenServiceDefinition()), !trusted);
}

void TestDaemonInstaller::swappedSourceFails_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<int>("swapped");     // 0 daemon, 1 client, 2 service definition, 3 polkit rule
    QTest::addColumn<QByteArray>("swap"); // run on the source, "$1", while the prompt is open
    QTest::addColumn<bool>("refused");    // else: its bytes changed
    // The refused flag selects the expected message: a source that is no longer a regular file is
    // turned away by the file tests, while a regular file with other bytes is caught by the digest
    // of its copy.
    const struct
    {
        const char* name;
        const char* commands;
        bool refused;
    } swaps[] = {
        {"other bytes", "printf 'evil' > \"$1\"", false},
        {"a link to /dev/zero", "rm -f -- \"$1\" && ln -s /dev/zero \"$1\"", true},
        {"a FIFO", "rm -f -- \"$1\" && mkfifo \"$1\"", true},
        {"a folder", "rm -f -- \"$1\" && mkdir \"$1\"", true},
        // The very bytes digested, but reached through a link: root follows none of the user's.
        {"a link to a copy",
         "cp -- \"$1\" \"$1.copy\" && rm -f -- \"$1\" && ln -s \"$1.copy\" \"$1\"", true},
    };
    // The polkit rule appears for systemd alone, since the launchd profile installs none.
    const struct
    {
        const char* name;
        bool macOS;
        int swapped;
    } sources[] = {
        {"systemd, daemon", false, 0},
        {"systemd, client", false, 1},
        {"systemd, written unit", false, 2},
        {"systemd, written polkit rule", false, 3},
        {"launchd, daemon", true, 0},
        {"launchd, client", true, 1},
        {"launchd, written property list", true, 2},
    };
    // Every source meets every swap, which makes 7 times 5, or 35 rows.
    for (const auto& source : sources) {
        for (const auto& swap : swaps)
            QTest::addRow("%s, %s", source.name, swap.name)
                << source.macOS << source.swapped << QByteArray(swap.commands) << swap.refused;
    }
}

// Someone else's file goes in while the prompt is open, after the digests and before the copy:
// the script refuses it at once, leaves no temporary name behind, and the files installed
// before stay as they were, none replaced by its new version.
void TestDaemonInstaller::swappedSourceFails()
{
    QFETCH(bool, macOS);
    QFETCH(int, swapped);
    QFETCH(QByteArray, swap);
    QFETCH(bool, refused);
    PlatformProfile profile = sandboxProfile(macOS);
    installRecorders();
    const QString appDir = m_sandbox->appDir();
    const QString daemon = appDir + u"/corvane-daemon-sfx"_s;
    const QString client = appDir + u"/corvane-sfx"_s;
    QVERIFY(writeFile(daemon, "old daemon bytes"));
    QVERIFY(writeFile(client, "old client bytes"));
    const DaemonInstaller installer(profile, daemon, client, appDir, stateDir());
    // A normal installation first, so that there are installed files which the failing one must
    // leave alone.
    QCOMPARE(installer.run().errorMessage(), std::optional<QString>());
    // In the order of the "swapped" column, which is used as the index into it.
    const QString sources[] = {daemon, client, installer.writtenServiceDefinition(),
                               stateDir() + u"/service/"_s +
                                   QFileInfo(profile.polkitRulePath).fileName()};
    QStringList destinations{profile.installDir + u"/corvane-daemon"_s,
                             profile.installDir + u"/corvane"_s, profile.serviceDefinitionPath};
    if (!macOS)
        destinations << profile.polkitRulePath;
    const QString target = sources[swapped];
    // Maps each destination to its bytes and each destination's folder to its list of names.
    // Comparing two such maps covers both changed files and stray ones.
    const auto installed = [&destinations] {
        QMap<QString, QByteArray> files;
        for (const QString& destination : destinations) {
            files.insert(destination, readAll(destination));
            const QDir folder = QFileInfo(destination).dir();
            // Hidden entries are listed because the temporary names begin with a dot; without that
            // flag a leftover would go unnoticed.
            files.insert(folder.path(), folder
                                            .entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot)
                                            .join(u'/')
                                            .toUtf8());
        }
        return files;
    };
    const QMap<QString, QByteArray> before = installed();
    // New contents for both executables, so that if either were installed despite the refusal, its
    // destination would differ from the earlier snapshot.
    QVERIFY(writeFile(daemon, "new daemon bytes"));
    QVERIFY(writeFile(client, "new client bytes"));
    // Drops the calls of the first installation, whose renames and service commands would trip the
    // last check.
    InstallWorld::clearRecordedCalls(*m_sandbox);

    const QString tool = m_sandbox->binDir() + u"/admin-tool"_s;
    // Wraps the fake administrator tool: it swaps the source and then hands over with the same
    // arguments, so the swap falls after the installer's digests and before the script's copy.
    // Status 97 marks a swap that itself failed, and the message comparison below then fails
    // instead of passing by mistake.
    QVERIFY(TestSandbox::writeExecutable(
        tool, "#!/bin/sh\nswap() { " + swap + "; }\nswap " +
                  InstallScript::shellWord(target).toUtf8() + " || exit 97\nexec " +
                  InstallScript::shellWord(fakeAdminTool).toUtf8() + " \"$@\"\n"));
    profile.installerToolPath = tool;
    const DaemonInstaller swapping(profile, daemon, client, appDir, stateDir());
    // A copy that never ends stops at the cap instead of filling the disk; one that blocks on
    // the FIFO is let go once the bound has passed, so that nothing outlives the test.
    const FileSizeCap cap(1024 * 1024);
    // run() blocks until the tool ends, so it goes to another thread and this one can set a bound
    // on the wait.
    auto running = std::async(std::launch::async, [&swapping] { return swapping.run(); });
    if (running.wait_for(30s) == std::future_status::timeout) {
        // A reader stuck opening the FIFO is released when a writer opens it, and then reads end
        // of file once the writer closes. O_NONBLOCK makes this open fail at once, instead of
        // hanging too, when nobody is reading.
        const int fifo = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK);
        if (fifo >= 0)
            ::close(fifo);
        // The thread uses local objects by reference, so it has to end before QFAIL returns from
        // the function.
        running.wait();
        QFAIL("the installation did not end within 30 seconds");
    }
    const InstallOutcome outcome = running.get();

    QVERIFY(!outcome.succeeded());
    // The script's message is passed on as it was printed, with its final newline. It names the
    // swapped source, so a refusal of some other file would not pass.
    QCOMPARE(outcome.errorMessage(),
             std::optional<QString>((refused ? InstallScript::refusedLine(target)
                                             : InstallScript::changedLine(target)) +
                                    u'\n'));
    QCOMPARE(installed(), before);
    const QList<QStringList> calls = recordedCalls();
    // No rename and no service command may have run: the refusal has to come before the first step
    // that changes the installed system.
    QVERIFY(std::none_of(calls.cbegin(), calls.cend(), [](const QStringList& call) {
        return call.first() == u"mv"_s || call.first() == u"launchctl"_s ||
               call.first() == u"systemctl"_s;
    }));
}

// Controller ----------------------------------------------------------------------------------

void TestDaemonInstaller::startController(const QByteArray& tool,
                                          const std::function<void(DaemonEnvironment&)>& adjust)
{
    // The fake client and its answers have to be in place before the manager is created, since it
    // reads them while starting up.
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, R"({"BackendState":"NeedsLogin"})");
    m_client->setOutput(u"list"_s, twoProfiles);
    DaemonEnvironment env = m_sandbox->environment();
    // An hour between polls, so that calls seen during a test come from what the test did and not
    // from the timer.
    env.timings.pollInterval = 3600s;
    // Two tests depend on this value: toolEnding waits 800 ms to show that no refresh follows, and
    // the success test expects at least 0.4 s before one.
    env.timings.installRefreshDelay = 500ms;
    env.profile.installerToolPath = m_sandbox->binDir() + u"/pkexec"_s;
    // An empty tool writes nothing, which leaves the path without a file; the "no pkexec" row
    // relies on that.
    if (!tool.isEmpty())
        QVERIFY(TestSandbox::writeExecutable(env.profile.installerToolPath, tool));
    // Runs last before creation, so a test can override anything set above, including the tool's
    // path.
    if (adjust)
        adjust(env);
    m_manager = DaemonManager::create(env);
    // Waits for the start-up reads to finish, then forgets them, so that the recorded calls begin
    // with the test's own action.
    QVERIFY(ControllerWait::settled(*m_manager));
    m_client->clearCalls();
}

void TestDaemonInstaller::toolEnding_data()
{
    QTest::addColumn<QByteArray>("tool"); // none: no tool at that path
    QTest::addColumn<QString>("message");
    const QString cancelled = u"Installation cancelled"_s;
    // A systemctl or cp that fails without a word is a failure, not the user backing out.
    QTest::addRow("status 1, silent")
        << QByteArray("#!/bin/sh\nexit 1\n") << u"Installation failed (exit status 1)"_s;
    QTest::addRow("status 3, silent")
        << QByteArray("#!/bin/sh\nexit 3\n") << u"Installation failed (exit status 3)"_s;
    // Output takes precedence over the status number and is shown whole, both lines and the final
    // newline included.
    QTest::addRow("status 1, with output")
        << QByteArray("#!/bin/sh\necho 'cp: cannot stat x' >&2\necho second\nexit 1\n")
        << u"cp: cannot stat x\nsecond\n"_s;
    QTest::addRow("status 126, prompt dismissed")
        << QByteArray("#!/bin/sh\nexit 126\n") << cancelled;
    // 126 with pkexec's own wording for a dismissed prompt still counts as a cancellation,
    // although there is output. The row with other words and 127 shows that unfamiliar output is
    // kept and displayed.
    QTest::addRow("status 126, in pkexec's words")
        << QByteArray("#!/bin/sh\necho 'Error executing command as another user: Request "
                      "dismissed' >&2\nexit 126\n")
        << cancelled;
    QTest::addRow("status 127, not authorised") << QByteArray("#!/bin/sh\nexit 127\n") << cancelled;
    QTest::addRow("status 127, with output")
        << QByteArray("#!/bin/sh\nprintf 'Not authorized'\nexit 127\n") << u"Not authorized"_s;
    // The bytes 351 and 377 (octal) do not form valid UTF-8 where they stand, so each becomes one
    // U+FFFD and the text around them survives.
    QTest::addRow("output not UTF-8")
        << QByteArray("#!/bin/sh\nprintf 'caf\\351: \\377failed\\n'\nexit 1\n")
        << u"caf\uFFFD: \uFFFDfailed\n"_s;
    // Death by a signal is reported the way a shell does it, as 128 plus the signal's number: 128
    // + 9 = 137.
    QTest::addRow("killed") << QByteArray("#!/bin/sh\nkill -9 $$\n")
                            << u"Installation failed (exit status 137)"_s;
    QTest::addRow("no pkexec") << QByteArray() << u"Failed to install: pkexec is not installed"_s;
}

void TestDaemonInstaller::toolEnding()
{
    QFETCH(QByteArray, tool);
    QFETCH(QString, message);
    startController(tool);
    QSignalSpy installedSpy(m_manager.get(), &DaemonManager::daemonInstalledChanged);
    // Shared with the callback because a failed check returns from the test early, and a late
    // callback would otherwise write to a variable that is gone. The optional tells "not called
    // yet" from "called with false".
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);

    QCOMPARE(**result, false);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>(message));
    QCOMPARE(m_manager->daemonInstalled(), false);
    // A failure must not even signal a change that is undone again.
    QCOMPARE(installedSpy.count(), 0);
    // No refresh follows a failure; this waits past the delay of one after a success.
    QTest::qWait(800);
    QCOMPARE(m_client->kinds(), QStringList());
}

void TestDaemonInstaller::successSetsInstalledThenRefreshes()
{
    startController("#!/bin/sh\nexit 0\n");
    // Gives the later check something to prove: success has to clear an error left from before.
    m_manager->setErrorMessage(u"an older error"_s);
    QSignalSpy installedSpy(m_manager.get(), &DaemonManager::daemonInstalledChanged);
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
    // Taken when the wait notices the result, which is a little after the tool really ended.
    const double doneAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    QCOMPARE(**result, true);
    QCOMPARE(installedSpy.count(), 1);
    QVERIFY(m_manager->daemonInstalled());
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());
    // Forced: the profile list is read although the last one is fresh.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->kinds().contains(u"list"_s), 10000);
    QCOMPARE(m_client->kinds().first(), u"status"_s);
    // The delay is 500 ms, but doneAt may lie somewhat after the moment it started, so 0.4 s is
    // required instead of 0.5.
    QVERIFY(m_client->calls().first().startedAt >= doneAt + 0.4);
}

void TestDaemonInstaller::controllerInstallsWhatItFound()
{
    installRecorders();
    const PlatformProfile sandboxed = sandboxProfile(false);
    PlatformProfile used;
    // Copies just the fields that decide where and how things are installed; the rest of the
    // profile stays as startController prepared it. The empty tool leaves the tool's path to be
    // set here.
    startController({}, [&](DaemonEnvironment& env) {
        env.profile.serviceFormat = sandboxed.serviceFormat;
        env.profile.installDir = sandboxed.installDir;
        env.profile.runDir = sandboxed.runDir;
        env.profile.serviceDefinitionPath = sandboxed.serviceDefinitionPath;
        env.profile.polkitRulePath = sandboxed.polkitRulePath;
        env.profile.installerToolPath = fakeAdminTool;
        env.profile.digestCommand = sandboxed.digestCommand;
        // Kept after the changes, so that the expected unit and rule are produced from the very
        // profile the controller received.
        used = env.profile;
    });
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());
    QVERIFY(**result);

    // The controller is never told which executables to install: it must take the daemon and
    // client it located itself.
    QCOMPARE(readAll(sandboxed.installDir + u"/corvane-daemon"_s),
             readAll(m_manager->daemonPath()));
    QCOMPARE(readAll(sandboxed.installDir + u"/corvane"_s), readAll(m_client->path()));
    QCOMPARE(readAll(sandboxed.serviceDefinitionPath),
             ServiceDefinition::systemdUnit(used).toUtf8());
    // The installed unit is a copy of the one written to the state folder, so the two must match
    // byte for byte.
    QCOMPARE(readAll(stateDir() + u"/service/corvane-daemon.service"_s),
             readAll(sandboxed.serviceDefinitionPath));
    QCOMPARE(readAll(sandboxed.polkitRulePath), ServiceDefinition::polkitRule(used).toUtf8());
}

void TestDaemonInstaller::controllerReleasedDuringThePrompt()
{
    const QByteArray dir = InstallScript::shellWord(m_sandbox->root()).toUtf8();
    // The script and the test signal each other through files in the sandbox: "started" shows that
    // the prompt is open, "go" lets it end, and "done" shows that it ran to its end.
    startController("#!/bin/sh\ncd " + dir +
                    "\ntouch started\nwhile [ ! -e go ]; do sleep 0.05; done\n"
                    "printf 'late'\ntouch done\nexit 1\n");
    auto called = std::make_shared<bool>(false);
    m_manager->installAndStartDaemon([called](bool) { *called = true; });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_sandbox->root() + u"/started"_s), 10000);

    // A weak reference sees whether the manager is gone without keeping it alive.
    const std::weak_ptr<DaemonManager> weak = m_manager;
    m_manager.reset();
    QVERIFY(weak.expired()); // the installation did not keep it
    QVERIFY(TestSandbox::touch(m_sandbox->root() + u"/go"_s));
    // Releasing the manager does not end the tool, in contrast to shutdown(): it carries on and
    // reaches its last step.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_sandbox->root() + u"/done"_s), 10000);
    QTest::qWait(100); // anything posted to the main thread has run by now
    QVERIFY(!*called);
}

// The prompt stays open as long as the user likes: no run limit ends it, and the controller
// goes on meanwhile.
void TestDaemonInstaller::promptWithoutTimeLimit()
{
    const QByteArray dir = InstallScript::shellWord(m_sandbox->root()).toUtf8();
    startController("#!/bin/sh\ncd " + dir +
                        "\ntouch started\nwhile [ ! -e go ]; do sleep 0.05; done\nexit 126\n",
                    [](DaemonEnvironment& env) { env.timings.commandTimeout = 300ms; });
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_sandbox->root() + u"/started"_s), 10000);

    // Shows that the controller still runs client commands while the tool is waiting.
    m_manager->refreshStatus(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->kinds().contains(u"status"_s), 10000);
    QTest::qWait(1000); // over three run limits
    QVERIFY(!result->has_value());

    QVERIFY(TestSandbox::touch(m_sandbox->root() + u"/go"_s));
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
    // The tool ends with 126 and no output, so the answer given after the long wait is still read
    // as a cancellation.
    QCOMPARE(**result, false);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>(u"Installation cancelled"_s));
}

// Quitting does not wait for the answer: the tool alone is ended (it shares this process's
// group, which must not be signalled), and nothing of the installation happens afterwards.
void TestDaemonInstaller::shutdownEndsThePrompt()
{
    const QByteArray dir = InstallScript::shellWord(m_sandbox->root()).toUtf8();
    // The pid is written to another name and then renamed, so once "started" exists it already
    // holds the whole number. The shell's $$ is the tool's own process.
    startController("#!/bin/sh\ncd " + dir +
                    "\necho $$ > started.tmp && mv started.tmp started\n"
                    "while [ ! -e go ]; do sleep 0.05; done\ntouch done\nexit 0\n");
    auto called = std::make_shared<bool>(false);
    m_manager->installAndStartDaemon([called](bool) { *called = true; });
    const QString started = m_sandbox->root() + u"/started"_s;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
    const pid_t tool = pid_t(readAll(started).trimmed().toLongLong());
    // Text that is not a number converts to 0, and kill with pid 0 would address the test's own
    // process group.
    QVERIFY(tool > 0);

    QElapsedTimer elapsed;
    elapsed.start();
    m_manager->shutdown();
    // Nothing creates "go" before this point, so a shutdown that waited for the tool would never
    // return; the bound leaves ample room for ending and reaping it.
    QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
    // Ended and reaped: its pid names nothing any more.
    QVERIFY(::kill(tool, 0) != 0 && errno == ESRCH);

    QVERIFY(TestSandbox::touch(m_sandbox->root() + u"/go"_s));
    // The tool looks for "go" about every 50 ms, so 300 ms gives a surviving one several chances
    // to create "done".
    QTest::qWait(300); // a tool still running would have seen it
    QVERIFY(!QFileInfo::exists(m_sandbox->root() + u"/done"_s));
    QVERIFY(!*called);
    QCOMPARE(m_manager->daemonInstalled(), false);
}

// Supplies main with an application object and event loop. The .moc file has to be included below
// because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestDaemonInstaller)
#include "tst_daemoninstaller.moc"
