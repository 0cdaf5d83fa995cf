#pragma once

#include "DesktopDriver.h"
#include "DesktopSession.h"
#include "X11Display.h"

#include <QDBusConnection>
#include <QImage>

#include <memory>
#include <optional>

// A desktop under test on X11: a DesktopSession (its own Xvfb, bus, HOME, runtime and config
// folders) running a real window manager and a panel whose tray hosts StatusNotifierItems,
// read through xcb and D-Bus. Each desktop starts its programs in startDesktop().
class X11Driver : public DesktopDriver
{
public:
    X11Driver();
    ~X11Driver() override;
    X11Driver(const X11Driver&) = delete;
    X11Driver& operator=(const X11Driver&) = delete;

    QString whyNot() override;
    QString start() override;

    QList<Closing> closings(const QRect& panel) const override;
    QRect taskList(const QRect& icon) const override;
    bool seesPopovers() const override { return true; }

    QRect screen() const override { return QRect(QPoint(0, 0), m_x->screenSize()); }
    QList<QRect> monitors() const override;
    qreal scale() const override { return m_scale; }
    QRect bar() const override { return m_bar; }
    QPoint parking() const override;

    QString home() const override { return m_session->home(); }
    QString root() const override { return m_session->root(); }
    QString configHome() const override { return m_session->configDir(); }
    QProcess* spawn(const QString& program, const QStringList& arguments = {}) override
    {
        return m_session->spawn(program, arguments);
    }
    QString run(const QString& program, const QStringList& arguments) const override
    {
        return m_session->run(program, arguments);
    }
    void beforeLaunch() override;
    QProcess* launchApp() override;

    std::optional<QRect> iconBox() override;
    QList<AppWindow> appWindows() override;
    TaskListing taskListing(const AppWindow& window) override;
    std::optional<ShownMenu> openMenu(QPoint at, Button button) override;
    QRect menuRect(const ShownMenu& menu) override;

    void move(QPoint to) override { m_session->moveMouse(to); }
    void click(QPoint at, Button button = Button::Left) override;
    void doubleClick(QPoint at) override;
    void escape() override { m_session->key(QStringLiteral("Escape")); }
    void type(const QString& text) override
    {
        m_session->run(
            QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }
    QImage grab(const QRect& region) override { return m_x->grab(region); }

    QString windowTree() override;
    QStringList logFiles() const override;

protected:
    // The desktop's own programs and configuration; QVERIFY semantics. The X server and bus
    // are not up yet: variables set here reach every program, servers included.
    virtual void configure() = 0;
    // Its window manager and panel, once the X server and bus are up; QVERIFY semantics.
    virtual void startDesktop() = 0;
    virtual QStringList tools() const = 0;

    // Before start(): monitors side by side, each of this size in device pixels, the X
    // server's output on one of them.
    void setMonitors(int count, QSize size, int outputMonitor = 0)
    {
        m_session->setOutputMonitor(outputMonitor);
        m_session->setMonitorCount(count);
        m_session->setMonitorSize(size);
        m_monitorCount = count;
    }
    // Before start(): the scale the desktop is set to, and the X resources (xrdb) that carry
    // it to the toolkits.
    void setScale(qreal scale, const QByteArray& resources = {})
    {
        m_scale = scale;
        m_resources = resources;
    }
    void setEnvironmentVariable(const QString& name, const QString& value)
    {
        m_session->setEnvironmentVariable(name, value);
    }
    // Writes a file under XDG_CONFIG_HOME, where the desktop reads its layout.
    bool writeConfig(const QString& relativePath, const QByteArray& text) const;
    QDBusConnection bus() const;
    bool hasBusName(const QString& name) const;
    // One reading of the StatusNotifierWatcher: whether a host (the panel's tray) is there.
    bool statusNotifierHostRegistered() const;
    QStringList registeredStatusNotifierItems() const;
    X11Display& x() { return *m_x; }

private:
    // The panel's bar: the widest dock window along the top of the screen.
    static std::optional<X11Window> topBar(const X11Reading& reading);
    // The region once it has not changed for stillMs.
    QImage waitForStill(const QRect& rect, int timeoutMs, int stillMs = 300);
    void endStragglers();

    std::unique_ptr<DesktopSession> m_session;
    std::unique_ptr<X11Display> m_x;
    QString m_busName;
    QString m_runtimeDir;
    QRect m_bar;
    QImage m_emptyBar;
    bool m_registered = false;
    int m_monitorCount = 1;
    qreal m_scale = 1.0;
    QByteArray m_resources;
};
