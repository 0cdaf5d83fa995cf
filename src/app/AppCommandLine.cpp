/*
 * Maps the command line to one Action value and picks the Qt platform, both without an application
 * object. parse works as a chain of early returns: syntax errors come first, then stray arguments,
 * help, version, conflicting actions, and last the single action or a plain Run. Nothing is
 * printed or carried out here; usage errors, help and version travel back as an Exit with text and
 * code.
 */
#include "app/AppCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

AppCommandLine::Action AppCommandLine::parse(const QStringList& arguments, const QString& version)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Puts this computer on a private mesh network from the tray."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Show the version and exit."));
    const QCommandLineOption autostart(
        QStringLiteral("autostart"),
        QStringLiteral("Start Corvane Network when you log in (on) or not (off), then exit."),
        QStringLiteral("on|off"));
    const QCommandLineOption authKeyWindow(QStringLiteral("show-auth-key-window"),
                                           QStringLiteral("Open the auth key window."));
    const QCommandLineOption installDaemon(
        QStringLiteral("install-daemon"),
        QStringLiteral("Install the network daemon as a system service, then exit."));
    parser.addOptions({help, versionOption, autostart, authKeyWindow, installDaemon});

    // Parsed before any application object exists, which is where the parser looks for the
    // program's name.
    const QString program = arguments.isEmpty() ? QStringLiteral("corvane-network")
                                                : QFileInfo(arguments[0]).fileName();
    const QString helpText = parser.helpText().replace(QLatin1String("<executable_name>"), program);
    const auto usageError = [&helpText](const QString& message) {
        return Exit{1, message + QStringLiteral("\n\n") + helpText, true};
    };
    // parse, unlike process, reports errors instead of exiting the program, and needs no
    // application object.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Checked before help, so "--help extra" is a usage error with code 1.
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument: ") +
                          parser.positionalArguments().constFirst());
    if (parser.isSet(help))
        return Exit{0, helpText, false};
    if (parser.isSet(versionOption))
        return Exit{0, QStringLiteral("Corvane Network ") + version + u'\n', false};

    // Counts distinct actions: "--autostart on --install-daemon" gives 1 + 0 + 1 = 2 and is
    // refused. An option given twice still counts once.
    const int actions = int(parser.isSet(autostart)) + int(parser.isSet(authKeyWindow)) +
                        int(parser.isSet(installDaemon));
    if (actions > 1)
        return usageError(QStringLiteral(
            "Choose one of --autostart, --show-auth-key-window and --install-daemon."));
    if (parser.isSet(autostart)) {
        // The last value wins if the option is repeated. The match is case-sensitive, so "ON" is
        // refused.
        const QString value = parser.value(autostart);
        if (value == QLatin1String("on"))
            return SetAutostart{true};
        if (value == QLatin1String("off"))
            return SetAutostart{false};
        return usageError(QStringLiteral("--autostart takes on or off, not: ") + value);
    }
    if (parser.isSet(authKeyWindow))
        return ShowAuthKeyWindow{};
    if (parser.isSet(installDaemon))
        return InstallDaemon{};
    return Run{};
}

QByteArray AppCommandLine::platformFor(const QProcessEnvironment& environment)
{
    const auto set = [&](const char* name) {
        return !environment.value(QLatin1String(name)).isEmpty();
    };
    // A variable set to an empty text counts as unset. With WAYLAND_DISPLAY and DISPLAY set and
    // QT_QPA_PLATFORM not, the result is "xcb;wayland"; without DISPLAY there is no XWayland to
    // use and Qt chooses.
    if (set("QT_QPA_PLATFORM") || !set("WAYLAND_DISPLAY") || !set("DISPLAY"))
        return {};
    // Native Wayland stays the fallback should XWayland refuse the connection.
    return QByteArrayLiteral("xcb;wayland");
}
