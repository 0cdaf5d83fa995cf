#pragma once

#include "WaylandSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QRect>
#include <QRegularExpression>

// GNOME Shell 43, headless, with the AppIndicator extension and a test-only probe extension
// (gnome-probe/) that reports windows, the top bar and its indicators. Its own session bus and
// an empty system bus (the shell aborts without one), pipewire for the screen cast that pointer
// input needs, and settings in a private dconf under the session's HOME.
class GnomeSession : public WaylandSession
{
public:
    static constexpr QSize screenSize{1280, 800};
    static constexpr int leftButton = 0x110, rightButton = 0x111;
    static constexpr quint32 escapeKeysym = 0xff1b;

    // monitors side by side, each screenSize in logical pixels at the given scale.
    GnomeSession(bool dark, int monitors = 1, int scale = 1)
        : m_dark(dark), m_monitors(monitors), m_scale(scale)
    {}

    ~GnomeSession() override
    {
        // The remote desktop session ends with our connection; before the shell goes.
        if (!m_busName.isEmpty())
            QDBusConnection::disconnectFromBus(m_busName);
        stopAll();
    }

    // Empty on success, else what did not start.
    QString start()
    {
        if (!startSystemBus())
            return QStringLiteral("the private system bus did not start");
        if (!startSessionBus())
            return QStringLiteral("the session bus did not start");
        spawn(QStringLiteral("pipewire"), {});
        spawn(QStringLiteral("wireplumber"), {});
        if (!installProbe())
            return QStringLiteral("could not install the probe extension");
        const QString scheme = m_dark ? QStringLiteral("prefer-dark") : QStringLiteral("default");
        const QList<QStringList> settings{
            {QStringLiteral("org.gnome.shell"), QStringLiteral("enabled-extensions"),
             QStringLiteral("['ubuntu-appindicators@ubuntu.com', '%1']").arg(probeUuid)},
            {QStringLiteral("org.gnome.shell"), QStringLiteral("welcome-dialog-last-shown-version"),
             QStringLiteral("'999'")},
            {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), scheme},
            // A banner over the top bar would cover what is measured there.
            {QStringLiteral("org.gnome.desktop.notifications"), QStringLiteral("show-banners"),
             QStringLiteral("false")},
        };
        for (const QStringList& setting : settings)
            run(QStringLiteral("gsettings"), QStringList{QStringLiteral("set")} + setting);
        const QString enabled = run(QStringLiteral("gsettings"),
                                    {QStringLiteral("get"), QStringLiteral("org.gnome.shell"),
                                     QStringLiteral("enabled-extensions")});
        if (!enabled.contains(probeUuid))
            return QStringLiteral("dconf did not keep the settings: ") + enabled;

        QStringList shell{QStringLiteral("--headless"), QStringLiteral("--wayland")};
        for (int i = 0; i < m_monitors; ++i)
            shell << QStringLiteral("--virtual-monitor")
                  << QStringLiteral("%1x%2")
                         .arg(screenSize.width() * m_scale)
                         .arg(screenSize.height() * m_scale);
        m_shell = spawn(QStringLiteral("gnome-shell"), shell);
        m_busName = QStringLiteral("gnome-e2e-%1").arg(quintptr(this));
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), m_busName));
        // Until its start-up is over the shell may still open the overview by itself.
        QJsonObject shown =
            waitFor([&] { return state(); },
                    [](const QJsonObject& s) {
                        return s.contains(u"bar") && !s.value(u"startingUp").toBool(true);
                    },
                    30000);
        if (!shown.contains(u"bar") || shown.value(u"startingUp").toBool(true))
            return QStringLiteral("gnome-shell did not finish starting with the probe extension");
        if (m_scale != 1) {
            if (const QString failed = applyScale(); !failed.isEmpty())
                return failed;
        }
        environment().insert(QStringLiteral("WAYLAND_DISPLAY"),
                             shown.value(u"waylandDisplay").toString());
        m_x11Display = shown.value(u"display").toString();
        // XWayland under mutter takes only clients that bring its cookie.
        m_xauthority = shown.value(u"xauthority").toString();

        // Services the bus starts (the desktop portal and its GTK backend) reach the displays
        // as in a login session.
        QStringList activation{QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"),
                               QStringLiteral("XDG_SESSION_TYPE=wayland"),
                               QStringLiteral("WAYLAND_DISPLAY=") +
                                   environment().value(QStringLiteral("WAYLAND_DISPLAY"))};
        if (!m_x11Display.isEmpty())
            activation << QStringLiteral("DISPLAY=") + m_x11Display
                       << QStringLiteral("XAUTHORITY=") + m_xauthority;
        run(QStringLiteral("dbus-update-activation-environment"), activation);
        if (m_scale != 1 && !m_x11Display.isEmpty()) {
            // The settings daemon's part for X11 clients: the font DPI that tells them the scale.
            QProcess xrdb;
            xrdb.setProcessEnvironment(appEnvironment());
            xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-merge")});
            xrdb.write(QByteArray("Xft.dpi: ") + QByteArray::number(96 * m_scale) + '\n');
            xrdb.closeWriteChannel();
            if (!xrdb.waitForFinished(5000) || xrdb.exitCode() != 0)
                return QStringLiteral("XWayland did not take the font DPI");
        }

        // The overview opens at start-up; a desktop's session leaves it.
        auto overview = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        overview << QStringLiteral("org.gnome.Shell") << QStringLiteral("OverviewActive")
                 << QVariant::fromValue(QDBusVariant(false));
        m_bus->call(overview, QDBus::Block, 5000);
        shown =
            waitFor([&] { return state(); },
                    [](const QJsonObject& s) { return !s.value(u"overview").toBool(true); }, 10000);
        if (shown.value(u"overview").toBool(true))
            return QStringLiteral("the overview did not close");

        if (const QString failed = startPointer(); !failed.isEmpty())
            return failed;
        // The shell shows its screen sharing indicator for the input session; the icons the
        // test measures move left by its width.
        const int before = shown.value(u"rightBox").toObject().value(u"x").toInt();
        waitFor([&] { return state(); },
                [&](const QJsonObject& s) {
                    return s.value(u"rightBox").toObject().value(u"x").toInt() < before;
                },
                5000);
        move(parking);
        return {};
    }

    // The desktop as a user's session gives it to an app it starts.
    QProcessEnvironment appEnvironment() const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        env.insert(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome"));
        if (!m_x11Display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), m_x11Display);
        if (!m_xauthority.isEmpty())
            env.insert(QStringLiteral("XAUTHORITY"), m_xauthority);
        return env;
    }

    // What the shell shows, from the probe; empty while the shell does not answer.
    QJsonObject state() const
    {
        if (!m_bus || !m_bus->isConnected())
            return {};
        const auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/com/corvane/E2EProbe"),
            QStringLiteral("com.corvane.E2EProbe"), QStringLiteral("State"));
        const QDBusMessage reply = m_bus->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return QJsonDocument::fromJson(reply.arguments().first().toString().toUtf8()).object();
    }

    // Stage pixels per logical pixel: the scale where the shell lays monitors out in device
    // pixels, else 1.
    int stageScale() const { return m_stageScale; }

    void move(QPoint to) const
    {
        // The stream is the primary monitor's, in its device pixels.
        const QPointF on = QPointF(to - m_primary) * m_scale / m_stageScale;
        remoteDesktop(QStringLiteral("NotifyPointerMotionAbsolute"), {m_stream, on.x(), on.y()});
    }

    void button(int code, bool pressed) const
    {
        remoteDesktop(QStringLiteral("NotifyPointerButton"), {code, pressed});
    }

    void click(QPoint at, int code = leftButton) const
    {
        // Arrive first, as a hand does: a press that comes with the motion can reach the actor
        // before it knows the pointer is over it. The last pixel on its own: under a popup's
        // pointer grab XWayland reports a press displaced by the pointer's last motion.
        move(at - QPoint(1, 0));
        move(at);
        QTest::qWait(150);
        button(code, true);
        button(code, false);
    }

    // A key pressed and released, by its X keysym.
    void key(quint32 keysym) const
    {
        remoteDesktop(QStringLiteral("NotifyKeyboardKeysym"), {keysym, true});
        remoteDesktop(QStringLiteral("NotifyKeyboardKeysym"), {keysym, false});
    }

    void doubleClick(QPoint at) const
    {
        move(at);
        QTest::qWait(150);
        for (int i = 0; i < 2; ++i) {
            button(leftButton, true);
            button(leftButton, false);
            QTest::qWait(60);
        }
    }

    // A screenshot through gnome-screenshot (the shell's own method answers only its
    // allowed callers).
    QImage screenshot(const QString& path) const
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        run(QStringLiteral("gnome-screenshot"), {QStringLiteral("--file=") + path}, 15000);
        return QImage(path);
    }

    static constexpr QPoint parking{40, 760};

private:
    static constexpr const char* probeUuid = "corvane-e2e-probe@corvane.test";

    // Every monitor at the scale, the first one primary, side by side, through the display
    // configuration's own call (as the display settings apply one).
    QString applyScale()
    {
        const QString destination = QStringLiteral("org.gnome.Mutter.DisplayConfig");
        const QStringList common{
            QStringLiteral("call"),          QStringLiteral("--session"),
            QStringLiteral("--dest"),        destination,
            QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
            QStringLiteral("--method")};
        const QString current =
            run(QStringLiteral("gdbus"),
                common + QStringList{destination + QStringLiteral(".GetCurrentState")});
        const QRegularExpressionMatch serial =
            QRegularExpression(QStringLiteral(R"(^\(uint32 (\d+),)")).match(current);
        if (!serial.hasMatch())
            return QStringLiteral("no display configuration: ") + current;
        // Physical: monitors placed in device pixels, the shell scaling itself.
        const bool physical =
            current.contains(QRegularExpression(QStringLiteral(R"('layout-mode': <uint32 2>)")));
        m_stageScale = physical ? m_scale : 1;
        QStringList logical;
        auto monitors =
            QRegularExpression(
                QStringLiteral(R"(\(\('([^']+)', '[^']*', '[^']*', '[^']*'\), \[\('([^']+)')"))
                .globalMatch(current);
        int x = 0;
        while (monitors.hasNext()) {
            const QRegularExpressionMatch m = monitors.next();
            logical << QStringLiteral("(%1, 0, %2.0, uint32 0, %3, [('%4', '%5', @a{sv} {})])")
                           .arg(x)
                           .arg(m_scale)
                           .arg(logical.isEmpty() ? QStringLiteral("true")
                                                  : QStringLiteral("false"),
                                m.captured(1), m.captured(2));
            x += screenSize.width() * m_stageScale;
        }
        if (logical.size() != m_monitors)
            return QStringLiteral("the shell shows other monitors: ") + current;
        // 1: for this session only.
        const QString applied =
            run(QStringLiteral("gdbus"),
                common + QStringList{destination + QStringLiteral(".ApplyMonitorsConfig"),
                                     serial.captured(1), QStringLiteral("1"),
                                     u'[' + logical.join(QStringLiteral(", ")) + u']',
                                     QStringLiteral("{}")});
        const int width = screenSize.width() * m_stageScale;
        const QJsonObject scaled =
            waitFor([&] { return state(); },
                    [&](const QJsonObject& s) {
                        return s.value(u"monitor").toObject().value(u"width").toInt() == width &&
                               s.value(u"monitors").toArray().size() == m_monitors;
                    },
                    10000);
        if (scaled.value(u"monitor").toObject().value(u"width").toInt() != width)
            return QStringLiteral("the shell did not take the scale: ") + applied;
        const QJsonObject primary = scaled.value(u"monitor").toObject();
        m_primary = QPoint(primary.value(u"x").toInt(), primary.value(u"y").toInt());
        return {};
    }

    bool startSystemBus()
    {
        const QString socketPath = root() + QStringLiteral("/system_bus_socket");
        const QByteArray config =
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>system</type><listen>unix:path=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                           "<allow own=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/></policy></busconfig>\n")
                .arg(socketPath)
                .toUtf8();
        if (!writeFile(QStringLiteral("system-bus.conf"), config))
            return false;
        QProcess* bus =
            spawn(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + root() + QStringLiteral("/system-bus.conf"),
                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                  true);
        const auto address = firstLine(*bus);
        if (!address)
            return false;
        environment().insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), *address);
        return true;
    }

    bool installProbe() const
    {
        const QString from = QStringLiteral(CORVANE_GNOME_PROBE);
        const QString to =
            root() + QStringLiteral("/data/gnome-shell/extensions/") + QLatin1String(probeUuid);
        QDir().mkpath(to);
        for (const QString& file :
             {QStringLiteral("metadata.json"), QStringLiteral("extension.js")})
            if (!QFile::copy(from + u'/' + file, to + u'/' + file))
                return false;
        return true;
    }

    // org.gnome.Mutter.RemoteDesktop takes pointer input only for a session tied to a screen
    // cast stream, and both live as long as our connection.
    QString startPointer()
    {
        const QString rd = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
        const QString sc = QStringLiteral("org.gnome.Mutter.ScreenCast");
        QDBusMessage reply = m_bus->call(
            QDBusMessage::createMethodCall(rd, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                           rd, QStringLiteral("CreateSession")),
            QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("RemoteDesktop.CreateSession: ") + reply.errorMessage();
        m_session = reply.arguments().value(0).value<QDBusObjectPath>().path();

        auto get = QDBusMessage::createMethodCall(rd, m_session,
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
        get << rd + QStringLiteral(".Session") << QStringLiteral("SessionId");
        reply = m_bus->call(get, QDBus::Block, 5000);
        const QString id = reply.arguments().value(0).value<QDBusVariant>().variant().toString();
        if (id.isEmpty())
            return QStringLiteral("no SessionId: ") + reply.errorMessage();

        auto cast =
            QDBusMessage::createMethodCall(sc, QStringLiteral("/org/gnome/Mutter/ScreenCast"), sc,
                                           QStringLiteral("CreateSession"));
        cast << QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}};
        reply = m_bus->call(cast, QDBus::Block, 5000);
        const QString castSession = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (castSession.isEmpty())
            return QStringLiteral("ScreenCast.CreateSession: ") + reply.errorMessage();

        auto record = QDBusMessage::createMethodCall(
            sc, castSession, sc + QStringLiteral(".Session"), QStringLiteral("RecordMonitor"));
        record << QString() << QVariantMap{{QStringLiteral("cursor-mode"), QVariant(uint(1))}};
        reply = m_bus->call(record, QDBus::Block, 5000);
        m_stream = reply.arguments().value(0).value<QDBusObjectPath>().path();
        if (m_stream.isEmpty())
            return QStringLiteral("RecordMonitor (is pipewire running?): ") + reply.errorMessage();

        reply = m_bus->call(QDBusMessage::createMethodCall(rd, m_session,
                                                           rd + QStringLiteral(".Session"),
                                                           QStringLiteral("Start")),
                            QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return QStringLiteral("RemoteDesktop.Session.Start: ") + reply.errorMessage();
        return {};
    }

    void remoteDesktop(const QString& method, const QVariantList& arguments) const
    {
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_session,
            QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method);
        call.setArguments(arguments);
        // A shell that stopped answering is asked briefly until it answers again: the walk then
        // ends in time to keep its logs, with the report of where the shell stood.
        const QDBusMessage reply = m_bus->call(call, QDBus::Block, m_stalled ? 500 : 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            m_stalled = false;
            return;
        }
        if (m_stalled)
            return;
        qWarning("%s: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            m_stalled = true;
            reportStall(method);
        }
    }

    // Where each thread of the shell and of its X server waits, for a shell that does not
    // answer.
    void reportStall(const QString& method) const
    {
        QFile report(root() + QStringLiteral("/shell-stall.log"));
        if (!m_shell || !report.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QString shell = QString::number(m_shell->processId());
        QStringList pids{shell};
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (stat.open(QIODevice::ReadOnly) &&
                QString::fromLatin1(stat.readAll()).section(u')', -1).split(u' ').value(2) == shell)
                pids << pid;
        }
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                                  : QStringLiteral("?");
        };
        QString text = QStringLiteral("%1 got no answer to %2\n")
                           .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), method);
        for (const QString& pid : pids) {
            const QString proc = QStringLiteral("/proc/") + pid;
            text += QStringLiteral("%1 %2\n").arg(pid, read(proc + QStringLiteral("/comm")));
            for (const QString& tid : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs)) {
                if (tid.startsWith(u'.'))
                    continue;
                const QString task = proc + QStringLiteral("/task/") + tid;
                text += QStringLiteral("  %1 %2 %3 wchan=%4\n%5\n")
                            .arg(tid, read(task + QStringLiteral("/comm")),
                                 read(task + QStringLiteral("/stat"))
                                     .section(u')', -1)
                                     .section(u' ', 1, 1),
                                 read(task + QStringLiteral("/wchan")),
                                 read(task + QStringLiteral("/stack")));
            }
        }
        report.write(text.toUtf8());
        // Also into the test's output, which a run killed at its time limit still keeps.
        qWarning("%s", qPrintable(text));
    }

    QProcess* m_shell = nullptr;
    mutable bool m_stalled = false;
    bool m_dark;
    int m_monitors;
    int m_scale;
    int m_stageScale = 1;
    QPoint m_primary;
    QString m_busName;
    std::unique_ptr<QDBusConnection> m_bus;
    QString m_x11Display;
    QString m_xauthority;
    QString m_session;
    QString m_stream;
};
