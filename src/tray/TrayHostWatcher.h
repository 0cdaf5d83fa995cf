#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

// Tells whether a tray host is there, without touching the tray itself: Qt 6.4 decides once, at
// the first tray call, whether a StatusNotifierItem host exists and never shows the icon when
// the host comes later (QTBUG-94871, fixed in 6.7.2). So the shell asks this first.
class TrayHostWatcher : public QObject
{
    Q_OBJECT
public:
    enum class Host
    {
        None,
        StatusNotifier,
        XEmbed,
        // The system's own menu bar or tray (macOS, Windows): always there.
        Native
    };
    Q_ENUM(Host)

    struct Options
    {
        bool useDBus = true;
        bool useXEmbed = true;
        // How often to look for an XEmbed tray while there is no host: once a second keeps a
        // trayless desktop's idle wakeups low.
        int xembedPollMs = 1000;
    };

    explicit TrayHostWatcher(Options options, QObject* parent = nullptr);
    explicit TrayHostWatcher(QObject* parent = nullptr) : TrayHostWatcher(Options{}, parent) {}
    ~TrayHostWatcher() override;

    Host host() const;

Q_SIGNALS:
    void hostChanged();

private Q_SLOTS:
    // QtDBus reaches signal receivers by slot name only.
    void onStatusNotifierHostRegistered() { setStatusNotifierHost(true); }

private:
    void setStatusNotifierHost(bool registered);
    void pollXEmbed();
    void update();

    struct DBusSide;
    Options m_options;
    std::unique_ptr<DBusSide> m_dbus;
    QTimer m_xembedPoll;
    bool m_statusNotifierHost = false;
    // Until then an XEmbed tray is not reported: it may be a D-Bus host's second face.
    bool m_dbusAnswered = false;
    bool m_xembedTray = false;
    Host m_host = Host::None;
};
