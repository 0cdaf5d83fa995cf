/*
 * Table-driven checks of how the program's arguments become one action, how a platform list is
 * picked from environment variables, and how the login entry is located, escaped, written and
 * removed. Qt Test calls each _data function first, then runs the function of the same name once
 * per row. The parser's result is a variant, which kindOf flattens to text so that a row can state
 * what it expects as a plain string. The autostart test goes through the entry's whole life in
 * order, off, on and off again, inside a temporary folder.
 */
#include "app/AppCommandLine.h"
#include "app/AutostartEntry.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Action = AppCommandLine::Action;

Q_DECLARE_METATYPE(Action)

namespace {

// A short name for each kind of action, for comparing rows.
QString kindOf(const Action& action)
{
    // The lambda is instantiated once per alternative of the variant, so the branches must be if
    // constexpr: enabled and code are members of some alternatives only. The last branch takes
    // whatever is left and reads code, so a new alternative without that member stops the build
    // here until it gets its own branch.
    return std::visit(
        [](const auto& a) -> QString {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, AppCommandLine::Run>)
                return QStringLiteral("run");
            else if constexpr (std::is_same_v<T, AppCommandLine::SetAutostart>)
                return a.enabled ? QStringLiteral("autostart on") : QStringLiteral("autostart off");
            else if constexpr (std::is_same_v<T, AppCommandLine::ShowAuthKeyWindow>)
                return QStringLiteral("auth key window");
            else if constexpr (std::is_same_v<T, AppCommandLine::InstallDaemon>)
                return QStringLiteral("install daemon");
            else
                return QStringLiteral("exit %1").arg(a.code);
        },
        action);
}

} // namespace

class TestAppCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void helpAndVersionText();
    void platformFor_data();
    void platformFor();

    void execArgument_data();
    void execArgument();
    void autostartOnAndOff();
    void autostartFolderFromEnvironment();
};

void TestAppCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("kind");

    QTest::addRow("none") << QStringList{} << "run";
    QTest::addRow("help") << QStringList{"--help"} << "exit 0";
    QTest::addRow("-h") << QStringList{"-h"} << "exit 0";
    QTest::addRow("version") << QStringList{"--version"} << "exit 0";
    QTest::addRow("autostart on") << QStringList{"--autostart", "on"} << "autostart on";
    QTest::addRow("autostart=off") << QStringList{"--autostart=off"} << "autostart off";
    QTest::addRow("autostart yes") << QStringList{"--autostart", "yes"} << "exit 1";
    QTest::addRow("autostart without value") << QStringList{"--autostart"} << "exit 1";
    QTest::addRow("auth key window") << QStringList{"--show-auth-key-window"} << "auth key window";
    QTest::addRow("install daemon") << QStringList{"--install-daemon"} << "install daemon";
    // Each option is valid alone. Together they must be refused, because parse gives back a single
    // action.
    QTest::addRow("two actions") << QStringList{"--install-daemon", "--autostart=on"} << "exit 1";
    QTest::addRow("unknown option") << QStringList{"--frobnicate"} << "exit 1";
    QTest::addRow("stray argument") << QStringList{"extra"} << "exit 1";
}

void TestAppCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, kind);
    // The program name goes first, as in argv, so the row lists only what follows it. The row
    // "autostart=off" passes two strings in all and must come back as SetAutostart with enabled
    // false, which kindOf turns into "autostart off".
    const Action action =
        AppCommandLine::parse(QStringList{"corvane-network"} + arguments, QStringLiteral("1.2.3"));
    QCOMPARE(kindOf(action), kind);
    if (const auto* exit = std::get_if<AppCommandLine::Exit>(&action)) {
        // Errors go to standard error, with the usage after the reason.
        QCOMPARE(exit->toStandardError, exit->code != 0);
        QVERIFY(!exit->text.isEmpty());
    }
}

void TestAppCommandLine::helpAndVersionText()
{
    // std::get throws if parse returned any other action, so the test cannot go on with the wrong
    // kind. The path in the first argument must not show up in the usage line, which starts with
    // the bare name.
    const auto help = std::get<AppCommandLine::Exit>(
        AppCommandLine::parse({"/usr/bin/corvane-network", "--help"}, QStringLiteral("1.2.3")));
    QVERIFY(help.text.startsWith(QLatin1String("Usage: corvane-network [options]")));
    for (const char* option : {"--autostart <on|off>", "--show-auth-key-window", "--install-daemon",
                               "--version", "--help"})
        QVERIFY2(help.text.contains(QLatin1String(option)), option);
    const auto version = std::get<AppCommandLine::Exit>(
        AppCommandLine::parse({"corvane-network", "--version"}, QStringLiteral("1.2.3")));
    QCOMPARE(version.text, QStringLiteral("Corvane Network 1.2.3\n"));
}

void TestAppCommandLine::platformFor_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QByteArray>("platform");
    // An empty result means that nothing is to be overridden. A list is expected only when both
    // displays are set and QT_QPA_PLATFORM is missing or empty; Qt tries the names in such a list
    // from left to right, so xcb comes before wayland.
    QTest::addRow("Wayland with XWayland")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << QByteArray("xcb;wayland");
    QTest::addRow("the user's choice stays")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
        << QByteArray();
    QTest::addRow("an empty choice is none")
        << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="}
        << QByteArray("xcb;wayland");
    QTest::addRow("Wayland only") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QByteArray();
    QTest::addRow("X11 only") << QStringList{"DISPLAY=:0"} << QByteArray();
    QTest::addRow("no display") << QStringList{} << QByteArray();
}

void TestAppCommandLine::platformFor()
{
    QFETCH(QStringList, variables);
    QFETCH(QByteArray, platform);
    QProcessEnvironment environment;
    // Splits at the first equals sign: "DISPLAY=:0" gives DISPLAY and ":0". "QT_QPA_PLATFORM="
    // inserts the variable with an empty value, which is how that row differs from one that leaves
    // it out.
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(AppCommandLine::platformFor(environment), platform);
}

void TestAppCommandLine::execArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    QTest::addRow("plain") << "/usr/bin/corvane-network"
                           << "/usr/bin/corvane-network";
    QTest::addRow("space") << "/opt/my apps/corvane"
                           << "\"/opt/my apps/corvane\"";
    // Two layers of escaping add up in a desktop file: quoting the argument puts one backslash
    // before the character, then the rules for string values double that backslash. A quote or
    // dollar thus ends up behind two backslashes, and a single backslash becomes two, then four.
    QTest::addRow("quote and dollar") << "/o/a\"b$c"
                                      << "\"/o/a\\\\\"b\\\\$c\"";
    QTest::addRow("backslash: four in the file") << "/o/a\\b"
                                                 << "\"/o/a\\\\\\\\b\"";
    // A lone percent sign starts a field code in an Exec line, so a literal one is written twice.
    // It does not call for quotes by itself.
    QTest::addRow("percent is doubled") << "/o/100%"
                                        << "/o/100%%";
}

void TestAppCommandLine::execArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QCOMPARE(AutostartEntry::execArgument(argument), expected);
}

void TestAppCommandLine::autostartOnAndOff()
{
    QTemporaryDir config;
    const AutostartEntry entry(config.path());
    QCOMPARE(entry.filePath(), config.path() + "/autostart/com.corvane.network.desktop");
    QVERIFY(!entry.isEnabled());
    QCOMPARE(entry.disable(), QString()); // off when already off is no error

    // enable and disable return the reason for a failure, so an empty string is success. The space
    // in this path makes the quoting visible in the Exec line checked below.
    QCOMPARE(entry.enable(QStringLiteral("/opt/corvane network/bin/corvane-network")), QString());
    QVERIFY(entry.isEnabled());
    QSettings desktop(entry.filePath(), QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value("Type").toString(), QStringLiteral("Application"));
    QCOMPARE(desktop.value("Name").toString(), QStringLiteral("Corvane Network"));
    QCOMPARE(desktop.value("Icon").toString(), QStringLiteral("corvane-network"));
    // The Exec line is compared as raw bytes because QSettings applies its own unquoting when it
    // reads a value. The newlines on both sides make sure the whole line matches, not just a part
    // of it.
    QFile file(entry.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\nExec=\"/opt/corvane network/bin/corvane-network\"\n"));

    QCOMPARE(entry.disable(), QString());
    QVERIFY(!entry.isEnabled());

    // A config folder that cannot be created is reported, not ignored.
    QFile blocker(config.path() + "/file");
    // Opening for writing creates a regular file, and no folder can be made beneath that, so
    // enable has to fail and return a text.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    QVERIFY(!AutostartEntry(blocker.fileName()).enable(QStringLiteral("/x")).isEmpty());
}

void TestAppCommandLine::autostartFolderFromEnvironment()
{
    // Environment variables belong to the whole process, so the real HOME is kept here and put
    // back at the end.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    qputenv("XDG_CONFIG_HOME", "/elsewhere/config");
    QCOMPARE(AutostartEntry::configHomeFromEnvironment(), QStringLiteral("/elsewhere/config"));
    qputenv("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    QCOMPARE(AutostartEntry::configHomeFromEnvironment(), QStringLiteral("/home/someone/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(AutostartEntry::configHomeFromEnvironment(), QStringLiteral("/home/someone/.config"));
    qputenv("HOME", home);
}

// No application object is created, so the tests in this class cannot rely on one or on its event
// loop.
QTEST_APPLESS_MAIN(TestAppCommandLine)
#include "tst_appcommandline.moc"
