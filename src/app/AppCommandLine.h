#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <variant>

// The app's command line: what to do, decided before any window system is touched.
class AppCommandLine
{
public:
    struct Run
    {
    };
    struct SetAutostart
    {
        bool enabled = false;
    };
    struct ShowAuthKeyWindow
    {
    };
    struct InstallDaemon
    {
    };
    // Help, version or a usage error: print text, exit with code.
    struct Exit
    {
        int code = 0;
        QString text;
        bool toStandardError = false;
    };
    using Action = std::variant<Run, SetAutostart, ShowAuthKeyWindow, InstallDaemon, Exit>;

    // arguments includes the program name first, as QCoreApplication::arguments() does.
    static Action parse(const QStringList& arguments, const QString& version);

    // The Qt platform to start on, or empty for Qt's own choice: xcb (then wayland) on a Wayland
    // session that offers XWayland, since only an X11 client can place its borderless panel by the
    // bar and learn where it was clicked. A platform the user named (QT_QPA_PLATFORM) is kept.
    static QByteArray platformFor(const QProcessEnvironment& environment);
};
