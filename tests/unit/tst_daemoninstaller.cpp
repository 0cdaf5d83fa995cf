#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"
#include "core/install/DaemonInstaller.h"
#include "core/install/InstallScript.h"
#include "core/install/ServiceDefinition.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString fakeAdminTool = QStringLiteral(CORVANE_TEST_BIN "/fake_admin_tool");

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

const QByteArray twoProfiles = "ID  Network  Account\n"
                               "a1  net1     user1*\n"
                               "a2  net2     user2\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// One element's text, with the reader left on its end tag.
QString nextValue(QXmlStreamReader& xml, const QString& element)
{
    if (!xml.readNextStartElement() || xml.name() != element)
        return u"<not a "_s + element + u'>';
    return xml.readElementText();
}

} // namespace

// Installing the daemon as a service: the texts installed, the script run through fakes of the
// administrator tools with every system command recorded, and what the controller shows.
class TestDaemonInstaller : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void propertyListText();
    void propertyListParsesBack_data();
    void propertyListParsesBack();
    void systemdUnitText();
    void systemdUnitVerifies_data();
    void systemdUnitVerifies();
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

    void toolEnding_data();
    void toolEnding();
    void successSetsInstalledThenRefreshes();
    void controllerInstallsWhatItFound();
    void controllerReleasedDuringThePrompt();

private:
    // Both formats with every destination inside the sandbox.
    PlatformProfile sandboxProfile(bool macOS) const;
    QString stateDir() const { return m_sandbox->home() + u"/.corvane"_s; }
    // Stand-ins on PATH: cp, mkdir, chmod and rm record and then do the real thing;
    // launchctl and systemctl only record.
    void installRecorders();
    QList<QStringList> recordedCalls() const;
    void startController(const QByteArray& tool,
                         const std::function<void(DaemonEnvironment&)>& adjust = {});

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    std::shared_ptr<DaemonManager> m_manager;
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
    m_manager.reset();
    // No installation may outlive its sandbox.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QDir::setCurrent(m_workingDir);
    qputenv("PATH", m_path);
    m_client.reset();
    m_sandbox.reset();
}

PlatformProfile TestDaemonInstaller::sandboxProfile(bool macOS) const
{
    PlatformProfile p = macOS ? PlatformProfile::forMacOS() : PlatformProfile::forLinux();
    const QString root = m_sandbox->root();
    p.installDir = root + u"/system/install dir"_s;
    p.runDir = root + u"/system/var/run"_s;
    p.serviceDefinitionPath = root + (macOS ? u"/system/LaunchDaemons/com.corvane.daemon.plist"_s
                                            : u"/system/systemd/corvane-daemon.service"_s);
    p.installerToolPath = fakeAdminTool;
    // shasum comes with perl, which a minimal system may lack; both print the same.
    if (QStandardPaths::findExecutable(u"shasum"_s).isEmpty())
        p.digestCommand = u"sha256sum"_s;
    QDir().mkpath(QFileInfo(p.serviceDefinitionPath).path());
    return p;
}

void TestDaemonInstaller::installRecorders()
{
    const QString bin = m_sandbox->root() + u"/recorders"_s;
    const QByteArray log = InstallScript::shellWord(m_sandbox->root() + u"/calls.log"_s).toUtf8();
    for (const char* name : {"cp", "mkdir", "chmod", "rm", "launchctl", "systemctl"}) {
        const QByteArray command(name);
        const bool real = command != "launchctl" && command != "systemctl";
        // Fields end with US (0x1f) and calls with RS (0x1e), so no path can split a call.
        QVERIFY(TestSandbox::writeExecutable(
            bin + u'/' + QString::fromLatin1(name),
            "#!/bin/sh\n{ printf '%s\\037' " + command + " \"$@\"; printf '\\036'; } >> " + log +
                "\n" + (real ? "exec /bin/" + command + " \"$@\"\n" : QByteArray())));
    }
    qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
}

QList<QStringList> TestDaemonInstaller::recordedCalls() const
{
    QList<QStringList> calls;
    const QString log = QString::fromUtf8(readAll(m_sandbox->root() + u"/calls.log"_s));
    for (const QString& record : log.split(QChar(0x1e), Qt::SkipEmptyParts)) {
        QStringList fields = record.split(QChar(0x1f));
        fields.removeLast();
        calls.append(fields);
    }
    return calls;
}

void TestDaemonInstaller::propertyListText()
{
    QCOMPARE(ServiceDefinition::launchdPropertyList(PlatformProfile::forMacOS()),
             goldenPropertyList);
    QCOMPARE(ServiceDefinition::text(PlatformProfile::forMacOS()), goldenPropertyList);
}

void TestDaemonInstaller::propertyListParsesBack_data()
{
    QTest::addColumn<QString>("installDir");
    QTest::addRow("as installed") << u"/Library/Application Support/Corvane"_s;
    QTest::addRow("markup in the folder") << u"/Apps & <Tools> \"it's\""_s;
}

void TestDaemonInstaller::propertyListParsesBack()
{
    QFETCH(QString, installDir);
    PlatformProfile profile = PlatformProfile::forMacOS();
    profile.installDir = installDir;
    profile.daemonStateFile = installDir + u"/state.json"_s;
    QXmlStreamReader xml(ServiceDefinition::launchdPropertyList(profile));
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"plist"_s);
    QCOMPARE(xml.attributes().value(u"version"_s), u"1.0"_s);
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name(), u"dict"_s);

    QStringList keys;
    QMap<QString, QString> strings;
    QStringList arguments;
    QMap<QString, QString> environment;
    QStringList trueKeys;
    while (xml.readNextStartElement()) {
        QCOMPARE(xml.name(), u"key"_s);
        const QString key = xml.readElementText();
        keys.append(key);
        QVERIFY(xml.readNextStartElement());
        if (xml.name() == u"string"_s) {
            strings.insert(key, xml.readElementText());
        } else if (xml.name() == u"true"_s) {
            trueKeys.append(key);
            xml.skipCurrentElement();
        } else if (xml.name() == u"array"_s) {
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
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(keys, QStringList({u"Label"_s, u"Program"_s, u"ProgramArguments"_s, u"RunAtLoad"_s,
                                u"KeepAlive"_s, u"EnvironmentVariables"_s, u"StandardOutPath"_s,
                                u"StandardErrorPath"_s}));
    const QString daemon = installDir + u"/corvane-daemon"_s;
    QCOMPARE(strings.value(u"Label"_s), u"com.corvane.daemon"_s);
    QCOMPARE(strings.value(u"Program"_s), daemon);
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
    QCOMPARE(ServiceDefinition::text(PlatformProfile::forLinux()), goldenUnit);

    // One word each, and nothing for systemd to expand; the program's path takes no variables.
    PlatformProfile profile = PlatformProfile::forLinux();
    profile.installDir = u"/opt/my dir $X"_s;
    profile.daemonStateFile = u"/var/lib/100% \"c\"/$HOME.json"_s;
    const QStringList lines = ServiceDefinition::systemdUnit(profile).split(u'\n');
    QCOMPARE(lines.value(6), u"ExecStart=\"/opt/my dir $X/corvane-daemon\" "
                             "\"--state=/var/lib/100%% \\\"c\\\"/$$HOME.json\" "
                             "--socket=/var/run/corvane.sock --tun=corvane0 --no-telemetry"_s);
    // A state folder systemd cannot be asked to make is left out, not written half-quoted.
    QCOMPARE(lines.value(7), u"Restart=always"_s);
    profile.daemonStateFile = u"/srv/corvane/state.json"_s;
    QVERIFY(!ServiceDefinition::systemdUnit(profile).contains(u"StateDirectory"_s));
    profile.daemonStateFile = u"/var/lib/corvane/net/state.json"_s;
    QVERIFY(ServiceDefinition::systemdUnit(profile).contains(u"\nStateDirectory=corvane/net\n"_s));
}

void TestDaemonInstaller::systemdUnitVerifies_data()
{
    QTest::addColumn<QString>("stateFile");
    QTest::addRow("state folder made by systemd") << u"/var/lib/corvane/state.json"_s;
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
    QVERIFY(
        TestSandbox::writeExecutable(ServiceDefinition::installedDaemon(profile), "#!/bin/sh\n"));
    const QString unit = m_sandbox->root() + u"/corvane-daemon.service"_s;
    QVERIFY(writeFile(unit, ServiceDefinition::systemdUnit(profile).toUtf8()));

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {u"verify"_s, unit});
    QVERIFY(verify.waitForFinished(60000));
    const QByteArray output = verify.readAll();
    QVERIFY2(verify.exitCode() == 0, output.constData());
    QVERIFY2(!output.contains("corvane-daemon.service"), output.constData());
}

void TestDaemonInstaller::quoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shellWord");
    QTest::addColumn<QString>("appleScript");
    QTest::addRow("plain") << u"/a b"_s << u"'/a b'"_s << u"\"/a b\""_s;
    QTest::addRow("empty") << QString() << u"''"_s << u"\"\""_s;
    QTest::addRow("single quotes") << u"'it's'"_s << u"''\\''it'\\''s'\\'''"_s << u"\"'it's'\""_s;
    // Backslashes first: done the other way round, the quote's own backslash would be doubled.
    QTest::addRow("backslash before a quote")
        << u"a\\\"b"_s << u"'a\\\"b'"_s << u"\"a\\\\\\\"b\""_s;
    QTest::addRow("expansions stay text")
        << u"$(x) `y` $z\n"_s << u"'$(x) `y` $z\n'"_s << u"\"$(x) `y` $z\n\""_s;
}

void TestDaemonInstaller::quoting()
{
    QFETCH(QString, text);
    QFETCH(QString, shellWord);
    QFETCH(QString, appleScript);
    QCOMPARE(InstallScript::shellWord(text), shellWord);
    QCOMPARE(InstallScript::appleScriptLiteral(text), appleScript);
}

void TestDaemonInstaller::scriptText_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<QStringList>("commands");
    const auto verify = [](const QString& digestCommand, const QString& installed,
                           const QString& digest, const QString& source) {
        return u"{ [ \"$("_s + digestCommand + u" < '"_s + installed +
               u"' | cut -d ' ' -f 1)\" = '"_s + digest + u"' ] || { rm -f '"_s + installed +
               u"'; printf '%s\\n' 'corvane: "_s + source +
               u" changed during installation' >&2; false; }; }"_s;
    };
    const QString mac = u"/Library/Application Support/Corvane"_s;
    const QString plist = u"/Library/LaunchDaemons/com.corvane.daemon.plist"_s;
    const QString sha = u"shasum -a 256"_s;
    QTest::addRow("launchd") << true
                             << QStringList{
                                    u"mkdir -p '"_s + mac + u"'"_s,
                                    u"cp -- '/app/d' '"_s + mac + u"/corvane-daemon'"_s,
                                    verify(sha, mac + u"/corvane-daemon"_s, u"d1"_s, u"/app/d"_s),
                                    u"cp -- '/app/c' '"_s + mac + u"/corvane'"_s,
                                    verify(sha, mac + u"/corvane"_s, u"c1"_s, u"/app/c"_s),
                                    u"chmod +x '"_s + mac + u"/corvane-daemon'"_s,
                                    u"chmod +x '"_s + mac + u"/corvane'"_s,
                                    u"mkdir -p '/var/run'"_s,
                                    u"cp -- '/home/u/def' '"_s + plist + u"'"_s,
                                    verify(sha, plist, u"s1"_s, u"/home/u/def"_s),
                                    u"launchctl load '"_s + plist + u"'"_s,
                                };
    const QString unit = u"/etc/systemd/system/corvane-daemon.service"_s;
    const QString sum = u"sha256sum"_s;
    QTest::addRow("systemd") << false
                             << QStringList{
                                    u"mkdir -p '/opt/corvane'"_s,
                                    u"cp -- '/app/d' '/opt/corvane/corvane-daemon'"_s,
                                    verify(sum, u"/opt/corvane/corvane-daemon"_s, u"d1"_s,
                                           u"/app/d"_s),
                                    u"cp -- '/app/c' '/opt/corvane/corvane'"_s,
                                    verify(sum, u"/opt/corvane/corvane"_s, u"c1"_s, u"/app/c"_s),
                                    u"chmod +x '/opt/corvane/corvane-daemon'"_s,
                                    u"chmod +x '/opt/corvane/corvane'"_s,
                                    u"mkdir -p '/var/run'"_s,
                                    u"cp -- '/home/u/def' '"_s + unit + u"'"_s,
                                    verify(sum, unit, u"s1"_s, u"/home/u/def"_s),
                                    u"systemctl daemon-reload"_s,
                                    u"systemctl enable --now 'corvane-daemon.service'"_s,
                                };
}

void TestDaemonInstaller::scriptText()
{
    QFETCH(bool, macOS);
    QFETCH(QStringList, commands);
    const PlatformProfile p = macOS ? PlatformProfile::forMacOS() : PlatformProfile::forLinux();
    const QString script =
        InstallScript::build(p, {u"/app/d"_s, ServiceDefinition::installedDaemon(p), "d1"},
                             {u"/app/c"_s, ServiceDefinition::installedClient(p), "c1"},
                             {u"/home/u/def"_s, p.serviceDefinitionPath, "s1"});
    QCOMPARE(script, commands.join(u" && "_s));
}

void TestDaemonInstaller::toolCommandLine()
{
    const QString script = u"echo \"a\\b\" 'c'"_s;
    QCOMPARE(InstallScript::toolCommandLine(PlatformProfile::forMacOS(), script),
             QStringList({u"/usr/bin/osascript"_s, u"-e"_s,
                          u"do shell script \"echo \\\"a\\\\b\\\" 'c'\" with administrator "
                          "privileges"_s}));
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
    const QString appDir = m_sandbox->root() + u"/pkg/bin"_s;
    const QString packagedPath = appDir + profile.packagedServiceDefinition;
    if (packaged)
        QVERIFY(writeFile(packagedPath, "packaged"));
    const DaemonInstaller installer(profile, {}, {}, appDir, stateDir());
    const QString written = installer.writtenServiceDefinition();
    // A folder left open to others, and an older text, from an earlier version.
    QVERIFY(writeFile(written, "old text"));
    QVERIFY(QFile::setPermissions(QFileInfo(written).path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther));

    const QString source = installer.serviceDefinitionSource();
    if (packaged) {
        QCOMPARE(source, packagedPath);
        QCOMPARE(readAll(written), QByteArray("old text"));
        return;
    }
    QCOMPARE(source, written);
    QCOMPARE(QFileInfo(written).path(), stateDir() + u"/service"_s);
    QCOMPARE(readAll(written), ServiceDefinition::text(profile).toUtf8());
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(written).path()), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
}

void TestDaemonInstaller::hostileSourcePaths_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<QString>("appDir");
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
    // The app folder is relative to the working folder, so it can begin with a dash.
    const QString work = m_sandbox->root() + u"/work"_s;
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir::setCurrent(work));
    const QString daemon = appDir + u"/corvane-daemon-sfx"_s;
    const QString client = appDir + u"/corvane-sfx"_s;
    const QString definition = appDir + profile.packagedServiceDefinition;
    QVERIFY(writeFile(daemon, "daemon bytes"));
    QVERIFY(writeFile(client, "client bytes"));
    QVERIFY(writeFile(definition, "definition bytes"));

    const DaemonInstaller installer(profile, daemon, client, appDir, stateDir());
    const InstallOutcome outcome = installer.run();
    QCOMPARE(outcome.errorMessage(), std::optional<QString>());

    const QString installedDaemon = profile.installDir + u"/corvane-daemon"_s;
    const QString installedClient = profile.installDir + u"/corvane"_s;
    QList<QStringList> expected{
        {u"mkdir"_s, u"-p"_s, profile.installDir},
        {u"cp"_s, u"--"_s, daemon, installedDaemon},
        {u"cp"_s, u"--"_s, client, installedClient},
        {u"chmod"_s, u"+x"_s, installedDaemon},
        {u"chmod"_s, u"+x"_s, installedClient},
        {u"mkdir"_s, u"-p"_s, profile.runDir},
        {u"cp"_s, u"--"_s, definition, profile.serviceDefinitionPath},
    };
    if (macOS) {
        expected.append({u"launchctl"_s, u"load"_s, profile.serviceDefinitionPath});
    } else {
        expected.append({u"systemctl"_s, u"daemon-reload"_s});
        expected.append({u"systemctl"_s, u"enable"_s, u"--now"_s, u"corvane-daemon.service"_s});
    }
    QCOMPARE(recordedCalls(), expected);

    QCOMPARE(readAll(installedDaemon), QByteArray("daemon bytes"));
    QCOMPARE(readAll(installedClient), QByteArray("client bytes"));
    QCOMPARE(readAll(profile.serviceDefinitionPath), QByteArray("definition bytes"));
    QVERIFY(QFileInfo(installedDaemon).isExecutable());
    QVERIFY(QFileInfo(installedClient).isExecutable());
    QVERIFY(!QFileInfo::exists(work + u"/pwned"_s));
    QVERIFY(!QFileInfo::exists(installer.writtenServiceDefinition()));
}

void TestDaemonInstaller::swappedSourceFails_data()
{
    QTest::addColumn<bool>("macOS");
    QTest::addColumn<int>("swapped"); // 0 daemon, 1 client, 2 service definition
    QTest::addRow("systemd, daemon") << false << 0;
    QTest::addRow("systemd, client") << false << 1;
    QTest::addRow("systemd, written unit") << false << 2;
    QTest::addRow("launchd, daemon") << true << 0;
    QTest::addRow("launchd, written property list") << true << 2;
}

void TestDaemonInstaller::swappedSourceFails()
{
    QFETCH(bool, macOS);
    QFETCH(int, swapped);
    PlatformProfile profile = sandboxProfile(macOS);
    installRecorders();
    const QString appDir = m_sandbox->appDir();
    const QString daemon = appDir + u"/corvane-daemon-sfx"_s;
    const QString client = appDir + u"/corvane-sfx"_s;
    QVERIFY(writeFile(daemon, "daemon bytes"));
    QVERIFY(writeFile(client, "client bytes"));
    const DaemonInstaller installer(profile, daemon, client, appDir, stateDir());
    const QString sources[] = {daemon, client, installer.writtenServiceDefinition()};
    const QString destinations[] = {profile.installDir + u"/corvane-daemon"_s,
                                    profile.installDir + u"/corvane"_s,
                                    profile.serviceDefinitionPath};
    const QString target = sources[swapped];

    // Someone else's code goes in while the prompt is open: after the digests, before the copy.
    const QString tool = m_sandbox->binDir() + u"/admin-tool"_s;
    QVERIFY(TestSandbox::writeExecutable(
        tool, "#!/bin/sh\nprintf 'evil' > " + InstallScript::shellWord(target).toUtf8() +
                  "\nexec " + InstallScript::shellWord(fakeAdminTool).toUtf8() + " \"$@\"\n"));
    profile.installerToolPath = tool;
    const DaemonInstaller swapping(profile, daemon, client, appDir, stateDir());

    const InstallOutcome outcome = swapping.run();
    QVERIFY(!outcome.succeeded());
    QCOMPARE(outcome.errorMessage(), InstallScript::changedLine(target) + u'\n');
    QVERIFY(!QFileInfo::exists(destinations[swapped]));
    const QList<QStringList> calls = recordedCalls();
    QVERIFY(std::none_of(calls.cbegin(), calls.cend(), [](const QStringList& call) {
        return call.first() == u"launchctl"_s || call.first() == u"systemctl"_s;
    }));
}

// Controller ----------------------------------------------------------------------------------

void TestDaemonInstaller::startController(const QByteArray& tool,
                                          const std::function<void(DaemonEnvironment&)>& adjust)
{
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, R"({"BackendState":"NeedsLogin"})");
    m_client->setOutput(u"list"_s, twoProfiles);
    DaemonEnvironment env = m_sandbox->environment();
    env.timings.pollInterval = 3600;
    env.timings.installRefreshDelay = 0.5;
    env.profile.installerToolPath = m_sandbox->binDir() + u"/admin-tool"_s;
    if (!tool.isEmpty())
        QVERIFY(TestSandbox::writeExecutable(env.profile.installerToolPath, tool));
    if (adjust)
        adjust(env);
    m_manager = DaemonManager::create(env);
    QVERIFY(ControllerWait::settled(*m_manager));
    m_client->clearCalls();
}

void TestDaemonInstaller::toolEnding_data()
{
    QTest::addColumn<QByteArray>("tool"); // none: no tool at that path
    QTest::addColumn<QString>("message");
    const QString cancelled = u"Installation cancelled"_s;
    QTest::addRow("status 1, silent") << QByteArray("#!/bin/sh\nexit 1\n") << cancelled;
    QTest::addRow("status 1, with output")
        << QByteArray("#!/bin/sh\necho 'cp: cannot stat x' >&2\necho second\nexit 1\n")
        << u"cp: cannot stat x\nsecond\n"_s;
    QTest::addRow("status 126, prompt dismissed")
        << QByteArray("#!/bin/sh\nexit 126\n") << cancelled;
    QTest::addRow("status 127, not authorised") << QByteArray("#!/bin/sh\nexit 127\n") << cancelled;
    QTest::addRow("status 127, with output")
        << QByteArray("#!/bin/sh\nprintf 'Not authorized'\nexit 127\n") << u"Not authorized"_s;
    QTest::addRow("killed") << QByteArray("#!/bin/sh\nkill -9 $$\n") << cancelled;
    QTest::addRow("no such tool") << QByteArray()
                                  << u"Failed to install: No such file or directory"_s;
}

void TestDaemonInstaller::toolEnding()
{
    QFETCH(QByteArray, tool);
    QFETCH(QString, message);
    startController(tool);
    QSignalSpy installedSpy(m_manager.get(), &DaemonManager::daemonInstalledChanged);
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);

    QCOMPARE(**result, false);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>(message));
    QCOMPARE(m_manager->daemonInstalled(), false);
    QCOMPARE(installedSpy.count(), 0);
    // No refresh follows a failure; this waits past the delay of one after a success.
    QTest::qWait(800);
    QCOMPARE(m_client->kinds(), QStringList());
}

void TestDaemonInstaller::successSetsInstalledThenRefreshes()
{
    startController("#!/bin/sh\nexit 0\n");
    m_manager->setErrorMessage(u"an older error"_s);
    QSignalSpy installedSpy(m_manager.get(), &DaemonManager::daemonInstalledChanged);
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
    const double doneAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;

    QCOMPARE(**result, true);
    QCOMPARE(installedSpy.count(), 1);
    QVERIFY(m_manager->daemonInstalled());
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());
    // Forced: the profile list is read although the last one is fresh.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->kinds().contains(u"list"_s), 10000);
    QCOMPARE(m_client->kinds().first(), u"status"_s);
    QVERIFY(m_client->calls().first().startedAt >= doneAt + 0.4);
}

void TestDaemonInstaller::controllerInstallsWhatItFound()
{
    installRecorders();
    const PlatformProfile sandboxed = sandboxProfile(false);
    PlatformProfile used;
    startController({}, [&](DaemonEnvironment& env) {
        env.profile.serviceFormat = sandboxed.serviceFormat;
        env.profile.installDir = sandboxed.installDir;
        env.profile.runDir = sandboxed.runDir;
        env.profile.serviceDefinitionPath = sandboxed.serviceDefinitionPath;
        env.profile.installerToolPath = fakeAdminTool;
        env.profile.digestCommand = sandboxed.digestCommand;
        used = env.profile;
    });
    auto result = std::make_shared<std::optional<bool>>();
    m_manager->installAndStartDaemon([result](bool installed) { *result = installed; });
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10000);
    QCOMPARE(m_manager->errorMessage(), std::optional<QString>());
    QVERIFY(**result);

    QCOMPARE(readAll(sandboxed.installDir + u"/corvane-daemon"_s),
             readAll(m_manager->daemonPath()));
    QCOMPARE(readAll(sandboxed.installDir + u"/corvane"_s), readAll(m_client->path()));
    QCOMPARE(readAll(sandboxed.serviceDefinitionPath),
             ServiceDefinition::systemdUnit(used).toUtf8());
    QCOMPARE(readAll(stateDir() + u"/service/corvane-daemon.service"_s),
             readAll(sandboxed.serviceDefinitionPath));
}

void TestDaemonInstaller::controllerReleasedDuringThePrompt()
{
    const QByteArray dir = InstallScript::shellWord(m_sandbox->root()).toUtf8();
    startController("#!/bin/sh\ncd " + dir +
                    "\ntouch started\nwhile [ ! -e go ]; do sleep 0.05; done\n"
                    "printf 'late'\ntouch done\nexit 1\n");
    auto called = std::make_shared<bool>(false);
    m_manager->installAndStartDaemon([called](bool) { *called = true; });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_sandbox->root() + u"/started"_s), 10000);

    const std::weak_ptr<DaemonManager> weak = m_manager;
    m_manager.reset();
    QVERIFY(weak.expired()); // the installation did not keep it
    QVERIFY(TestSandbox::touch(m_sandbox->root() + u"/go"_s));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_sandbox->root() + u"/done"_s), 10000);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QTest::qWait(100); // anything posted to the main thread has run by now
    QVERIFY(!*called);
}

QTEST_MAIN(TestDaemonInstaller)
#include "tst_daemoninstaller.moc"
