#pragma once

#include "WaylandSession.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegularExpression>

// sway 1.7 on wlroots' headless backend with waybar (its tray hosts StatusNotifierItems and
// runs its own watcher; its task bar lists toplevels). sway refuses to run as root, so as root
// sway, waybar and the session bus run as an unprivileged account; the app and the test's tools
// stay root and reach the compositor's sockets by path. Pointer input and the task list come
// from corvane-e2e-wlr-seat.
class SwaySession : public WaylandSession
{
public:
    static constexpr QSize screenSize{1280, 800};
    static constexpr int barHeight = 30;
    static constexpr int leftButton = 272, rightButton = 273;
    static constexpr int escapeKey = 1, downKey = 108;
    static constexpr QPoint parking{40, 760};

    SwaySession(Account account, bool xwayland, bool dark)
        : WaylandSession(account), m_xwayland(xwayland), m_dark(dark)
    {}

    ~SwaySession() override
    {
        if (m_seat)
            m_seat->closeWriteChannel();
        stopAll();
    }

    QRect bar() const { return QRect(0, 0, screenSize.width(), barHeight); }
    QRect screen() const { return QRect(QPoint(0, 0), screenSize); }
    const QString& x11Display() const { return m_x11Display; }

    // Empty on success, else what did not start.
    QString start()
    {
        if (!startSessionBus())
            return QStringLiteral("the session bus did not start");
        const QByteArray config =
            QStringLiteral(
                "output HEADLESS-1 resolution %1x%2 position 0 0 bg #3b6ea5 solid_color\n"
                "xwayland %3\nfocus_follows_mouse no\nseat * hide_cursor 0\n")
                .arg(screenSize.width())
                .arg(screenSize.height())
                .arg(m_xwayland ? QStringLiteral("enable") : QStringLiteral("disable"))
                .toUtf8();
        if (!writeFile(QStringLiteral("sway.conf"), config) || !writeWaybar())
            return QStringLiteral("could not write the configuration");
        QProcessEnvironment env = accountEnvironment();
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        spawn(QStringLiteral("sway"), {QStringLiteral("-c"), root() + QStringLiteral("/sway.conf")},
              env, false, AsAccount);

        // sway names its socket and IPC socket in the runtime folder once it is up.
        const auto sockets = [&] {
            return QDir(runtimeDir())
                .entryList({QStringLiteral("wayland-*"), QStringLiteral("sway-ipc.*.sock")},
                           QDir::System | QDir::Files);
        };
        const QStringList found = waitFor(
            sockets,
            [](const QStringList& names) {
                return names.filter(QStringLiteral("sway-ipc")).size() == 1 &&
                       names.filter(QRegularExpression(QStringLiteral("^wayland-\\d+$"))).size() ==
                           1;
            },
            15000);
        const QStringList ipc = found.filter(QStringLiteral("sway-ipc"));
        const QStringList wayland =
            found.filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        if (ipc.size() != 1 || wayland.size() != 1)
            return QStringLiteral("sway did not start (sockets: %1)").arg(found.join(u' '));
        environment().insert(QStringLiteral("SWAYSOCK"), runtimeDir() + u'/' + ipc.first());
        environment().insert(QStringLiteral("WAYLAND_DISPLAY"),
                             runtimeDir() + u'/' + wayland.first());
        if (m_xwayland) {
            // sway gives its children the X display it started.
            const QString file = root() + QStringLiteral("/state/display");
            swaymsg({QStringLiteral("exec"), QStringLiteral("echo $DISPLAY > ") + file});
            m_x11Display = waitFor([&] { return readFile(file); },
                                   [](const QString& d) { return d.startsWith(u':'); }, 10000);
            if (!m_x11Display.startsWith(u':'))
                return QStringLiteral("sway started no XWayland");
            // XWayland lets in only sway's account; the app and the tools are the caller.
            QProcessEnvironment x11 = accountEnvironment();
            x11.insert(QStringLiteral("DISPLAY"), m_x11Display);
            runRaw(x11, QStringLiteral("xhost"), {QStringLiteral("+si:localuser:") + callerName()},
                   10000, AsAccount);
        }

        m_seat =
            spawn(QStringLiteral(CORVANE_TEST_BIN) + QStringLiteral("/corvane-e2e-wlr-seat"),
                  {QStringLiteral("%1x%2").arg(screenSize.width()).arg(screenSize.height())}, true);
        if (firstLine(*m_seat).value_or(QString()) != QLatin1String("ready"))
            return QStringLiteral("the virtual pointer did not attach");
        move(parking);

        spawn(QStringLiteral("waybar"),
              {QStringLiteral("-c"), root() + QStringLiteral("/waybar.json"), QStringLiteral("-s"),
               root() + QStringLiteral("/waybar.css")},
              accountEnvironment(), false, AsAccount);
        // The bar is drawn once its background covers the top edge.
        const QImage shown = waitFor(
            [&] { return grab(bar()); },
            [&](const QImage& b) { return !b.isNull() && b.pixel(5, 5) == barColour(); }, 15000);
        if (shown.isNull() || shown.pixel(5, 5) != barColour())
            return QStringLiteral("waybar did not show its bar");
        return {};
    }

    QRgb barColour() const { return m_dark ? qRgb(0x2b, 0x30, 0x3b) : qRgb(0xef, 0xf0, 0xf1); }

    // The desktop as sway gives it to an app it starts.
    QProcessEnvironment appEnvironment() const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        if (!m_x11Display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), m_x11Display);
        return env;
    }

    QString swaymsg(const QStringList& arguments) const
    {
        return run(QStringLiteral("swaymsg"), arguments);
    }

    // An X11 tool on the session's XWayland.
    QString runX11(const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DISPLAY"), m_x11Display);
        return QString::fromLocal8Bit(runRaw(env, program, arguments)).trimmed();
    }

    QJsonObject tree() const
    {
        return QJsonDocument::fromJson(
                   swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree"), QStringLiteral("-r")})
                       .toUtf8())
            .object();
    }

    // A region of the screen as the compositor shows it.
    QImage grab(const QRect& region) const
    {
        const QByteArray png = runRaw(QStringLiteral("grim"), {QStringLiteral("-g"),
                                                               QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(region.x())
                                                                   .arg(region.y())
                                                                   .arg(region.width())
                                                                   .arg(region.height()),
                                                               QStringLiteral("-")});
        return QImage::fromData(png, "PNG");
    }

    QImage screenshot(const QString& path) const
    {
        const QImage image = grab(screen());
        QDir().mkpath(QFileInfo(path).path());
        image.save(path);
        return image;
    }

    // What a task bar lists: "app_id<TAB>title" per toplevel.
    QStringList tasks() const
    {
        QStringList found;
        if (!tell("toplevels"))
            return found;
        for (;;) {
            const auto line = firstLine(*m_seat, 5000);
            if (!line || *line == QLatin1String("end"))
                break;
            if (line->startsWith(QLatin1String("toplevel\t")))
                found << line->mid(9);
        }
        return found;
    }

    void move(QPoint to) const
    {
        if (tell(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y()).toLatin1()))
            firstLine(*m_seat, 5000);
    }

    void button(int code, bool pressed) const
    {
        if (tell(QStringLiteral("button %1 %2").arg(code).arg(pressed ? 1 : 0).toLatin1()))
            firstLine(*m_seat, 5000);
    }

    // A key pressed and released, by its evdev code.
    void key(int code) const
    {
        if (tell(QStringLiteral("key %1").arg(code).toLatin1()))
            firstLine(*m_seat, 5000);
    }

    void click(QPoint at, int code = leftButton) const
    {
        // Arrive first, as a hand does, the last pixel on its own: under a popup's pointer grab
        // XWayland reports a press displaced by the pointer's last motion, which a jump across
        // the screen makes as long as the jump.
        move(at - QPoint(1, 0));
        move(at);
        QTest::qWait(150);
        button(code, true);
        button(code, false);
    }

private:
    bool tell(const QByteArray& command) const
    {
        return m_seat && m_seat->state() == QProcess::Running &&
               m_seat->write(command + '\n') == command.size() + 1 &&
               m_seat->waitForBytesWritten(2000);
    }

    static QString readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                              : QString();
    }

    bool writeWaybar() const
    {
        const QByteArray config =
            QStringLiteral("{\"layer\": \"top\", \"position\": \"top\", \"height\": %1,\n"
                           " \"modules-left\": [\"wlr/taskbar\"], \"modules-right\": [\"tray\"],\n"
                           " \"tray\": {\"icon-size\": 20, \"spacing\": 8},\n"
                           " \"wlr/taskbar\": {\"format\": \"{title}\"}}\n")
                .arg(barHeight)
                .toUtf8();
        const QString background = QColor(barColour()).name();
        const QString text = m_dark ? QStringLiteral("#ffffff") : QStringLiteral("#232629");
        const QByteArray style =
            QStringLiteral("* { font-family: \"DejaVu Sans\", sans-serif; font-size: 13px; "
                           "min-height: 0; border: none; border-radius: 0; }\n"
                           "window#waybar { background: %1; color: %2; }\n"
                           "#tray, #taskbar { padding: 0 8px; }\n"
                           "#taskbar button { color: %2; padding: 0 6px; }\n")
                .arg(background, text)
                .toUtf8();
        return writeFile(QStringLiteral("waybar.json"), config) &&
               writeFile(QStringLiteral("waybar.css"), style);
    }

    bool m_xwayland;
    bool m_dark;
    QString m_x11Display;
    QProcess* m_seat = nullptr;
};
