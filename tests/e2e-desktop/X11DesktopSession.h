#pragma once

#include "DesktopSession.h"
#include "X11Display.h"

#include <QDBusConnection>
#include <QImage>

#include <memory>
#include <optional>

// A desktop under test on X11: a DesktopSession (its own Xvfb, bus, HOME, runtime and config
// folders) running a real window manager and panel, read through xcb and D-Bus. Screenshots
// and, after a failure, the programs' logs go to the artifacts folder.
class X11DesktopSession
{
public:
    // artifacts: this run's folder, emptied first so that no older picture misleads.
    explicit X11DesktopSession(const QString& artifacts);
    ~X11DesktopSession();
    X11DesktopSession(const X11DesktopSession&) = delete;
    X11DesktopSession& operator=(const X11DesktopSession&) = delete;

    // The X server and bus; variables set before it reach every program, servers included.
    bool start();
    void setEnvironmentVariable(const QString& name, const QString& value)
    {
        m_session->setEnvironmentVariable(name, value);
    }

    DesktopSession& session() { return *m_session; }
    X11Display& x() { return *m_x; }
    QDBusConnection bus() const;
    const QString& artifacts() const { return m_artifacts; }

    // Writes a file under XDG_CONFIG_HOME, where the desktop reads its layout.
    bool writeConfig(const QString& relativePath, const QByteArray& text) const;
    QProcess* spawn(const QString& program, const QStringList& arguments = {})
    {
        return m_session->spawn(program, arguments);
    }

    bool hasBusName(const QString& name) const;
    // One reading of the StatusNotifierWatcher: whether a host (the panel's tray) is there.
    bool statusNotifierHostRegistered() const;
    QStringList registeredStatusNotifierItems() const;

    // The panel's bar: the widest dock window along the top of the screen.
    static std::optional<X11Window> topBar(const X11Reading& reading);
    // Pictures of rect until two in a row, interval apart, are the same; null if never.
    QImage waitForStill(const QRect& rect, int timeoutMs, int intervalMs = 300);

    QString screenshot(const QString& name);
    bool save(const QImage& image, const QString& name) const;
    // The X window tree and the programs' logs, printed, and the logs kept as artifacts.
    void reportFailure();

private:
    void endStragglers();

    QString m_artifacts;
    std::unique_ptr<DesktopSession> m_session;
    std::unique_ptr<X11Display> m_x;
    QString m_busName;
    QString m_runtimeDir;
};
