#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "PrivateBus.h"

#include <memory>
#include <optional>

// A private desktop for one test: its own Xvfb (never the user's display), its own D-Bus
// session bus, its own HOME and runtime folder, and helpers to drive it with xdotool.
class DesktopSession
{
public:
    static constexpr QSize screenSize{1280, 800};

    DesktopSession()
    {
        for (const char* dir : {"home", "run", "config", "cache", "data", "shots"})
            QDir(m_dir.path()).mkpath(QLatin1String(dir));
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    ~DesktopSession()
    {
        // Children first, the servers they talk to last.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
            stop(**it);
    }

    // Monitors side by side on one X screen (RandR monitors, as a second output would be).
    void setMonitorCount(int count) { m_monitors = count; }
    // In device pixels: a scaled desktop needs more of them for the same logical room.
    void setMonitorSize(QSize size) { m_monitorSize = size; }
    // The monitor that holds the X server's one output; GTK sees only that one.
    void setOutputMonitor(int index) { m_outputMonitor = index; }
    // On: the session bus starts the desktop's services on demand (a portal, a notification
    // server), as a whole desktop needs. Off, for tests of the app alone: such a service could
    // outlive the session.
    void setDesktopServices(bool on) { m_desktopServices = on; }
    QRect monitor(int index) const
    {
        return {index * m_monitorSize.width(), 0, m_monitorSize.width(), m_monitorSize.height()};
    }

    bool start()
    {
        // -displayfd 1: Xvfb picks a free display and prints its number on standard output.
        // Another X server starting at the same moment can take the display over, so check
        // that ours answers and try again if not.
        for (int attempt = 0; attempt < 3 && m_display.isEmpty(); ++attempt) {
            QProcess* xvfb =
                spawn(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                               QStringLiteral("-screen"), QStringLiteral("0"),
                                               QStringLiteral("%1x%2x24")
                                                   .arg(m_monitorSize.width() * m_monitors)
                                                   .arg(m_monitorSize.height()),
                                               // Settings a test puts in the server (xrdb) stay
                                               // when the last client goes.
                                               QStringLiteral("-noreset"),
                                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            const auto number = firstLine(*xvfb);
            if (!number)
                continue;
            m_display = u':' + *number;
            QProcess probe;
            probe.setProcessEnvironment(environment());
            probe.start(QStringLiteral("xdpyinfo"), {});
            if (!probe.waitForFinished(5000) || probe.exitCode() != 0) {
                stop(*xvfb);
                m_display.clear();
            }
        }
        if (m_display.isEmpty())
            return false;
        // The output's own monitor becomes the first one; the others are added beside it.
        for (int i = m_monitors - 1; i >= 0 && m_monitors > 1; --i) {
            const QRect r = monitor(i);
            QProcess xrandr;
            xrandr.setProcessEnvironment(environment());
            xrandr.start(
                QStringLiteral("xrandr"),
                {QStringLiteral("--setmonitor"), QStringLiteral("m%1").arg(i),
                 QStringLiteral("%1/340x%2/210+%3+0").arg(r.width()).arg(r.height()).arg(r.x()),
                 i == m_outputMonitor ? QStringLiteral("screen") : QStringLiteral("none")});
            if (!xrandr.waitForFinished(5000) || xrandr.exitCode() != 0)
                return false;
        }
        const QString busConfig = root() + QStringLiteral("/bus.conf");
        if (!m_desktopServices && !PrivateBus::writeConfig(busConfig, root()))
            return false;
        QProcess* bus = spawn(QStringLiteral("dbus-daemon"),
                              {m_desktopServices ? QStringLiteral("--session")
                                                 : QStringLiteral("--config-file=") + busConfig,
                               QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        const auto address = firstLine(*bus);
        if (!address)
            return false;
        m_busAddress = *address;
        return true;
    }

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString runtimeDir() const { return root() + QStringLiteral("/run"); }
    QString configDir() const { return root() + QStringLiteral("/config"); }
    QString shotsDir() const { return m_shotsDir.isEmpty() ? root() + "/shots" : m_shotsDir; }
    void setShotsDir(const QString& dir)
    {
        m_shotsDir = dir;
        QDir().mkpath(dir);
    }
    // For every process started after this, the servers included when set before start().
    void setEnvironmentVariable(const QString& name, const QString& value)
    {
        m_extraEnvironment.insert(name, value);
    }
    const QString& display() const { return m_display; }
    const QString& busAddress() const { return m_busAddress; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        env.insert(m_extraEnvironment);
        return env;
    }

    // Started now, ended (SIGTERM, then SIGKILL) when the session ends.
    QProcess* spawn(const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->setStandardErrorFile(root() + QStringLiteral("/") + QFileInfo(program).fileName() +
                                          QStringLiteral(".log"),
                                      QIODevice::Append);
        process->start(program, arguments);
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // One run of a tool to completion; its standard output.
    QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    // Mapped windows of a class with their geometry, by window id.
    QList<QPair<QString, QRect>> windows(const QString& windowClass) const
    {
        QList<QPair<QString, QRect>> found;
        const QStringList ids = run(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--classname"), windowClass})
                                    .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            if (const auto rect = geometry(id))
                found.append({id, *rect});
        }
        return found;
    }

    // Whether another client's window holds the window (an XEmbed tray's), not the root.
    bool isEmbedded(const QString& id) const
    {
        const QString tree = run(QStringLiteral("xwininfo"),
                                 {QStringLiteral("-children"), QStringLiteral("-id"), id});
        for (const QString& line : tree.split(u'\n')) {
            if (line.trimmed().startsWith(QLatin1String("Parent window id:")))
                return !line.contains(QLatin1String("(the root window)"));
        }
        return false;
    }

    std::optional<QRect> geometry(const QString& id) const
    {
        const QString out = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                            QStringLiteral("--shell"), id});
        QRect rect;
        int seen = 0;
        for (const QString& line : out.split(u'\n')) {
            const int value = line.section(u'=', 1).toInt();
            if (line.startsWith(QLatin1String("X=")))
                rect.moveLeft(value), ++seen;
            else if (line.startsWith(QLatin1String("Y=")))
                rect.moveTop(value), ++seen;
            else if (line.startsWith(QLatin1String("WIDTH=")))
                rect.setWidth(value), ++seen;
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                rect.setHeight(value), ++seen;
        }
        if (seen != 4)
            return std::nullopt;
        return rect;
    }

    QString windowName(const QString& id) const
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
    }

    void click(QPoint at, int button = 1) const
    {
        // A press that comes with the pointer's arrival can reach a line before it knows the
        // pointer is over it; arrive first, as a hand would.
        moveMouse(at);
        QTest::qWait(150);
        run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(button)});
    }

    void moveMouse(QPoint to) const
    {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
    }

    void key(const QString& keys) const
    {
        run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys.split(u' '));
    }

    // A screenshot of the whole screen (or one window), kept for looking at afterwards.
    QString screenshot(const QString& name, const QString& window = QStringLiteral("root")) const
    {
        const QString path = shotsDir() + u'/' + name + QStringLiteral(".png");
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
        return path;
    }

private:
    static std::optional<QString> firstLine(QProcess& process)
    {
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && process.state() == QProcess::Running &&
               waited.elapsed() < 10000)
            process.waitForReadyRead(200);
        if (!process.canReadLine())
            return std::nullopt;
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    QTemporaryDir m_dir;
    int m_monitors = 1;
    QSize m_monitorSize = screenSize;
    int m_outputMonitor = 0;
    bool m_desktopServices = false;
    QString m_shotsDir;
    QString m_display;
    QString m_busAddress;
    QProcessEnvironment m_extraEnvironment;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
