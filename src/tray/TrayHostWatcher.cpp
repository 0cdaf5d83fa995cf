#include "tray/TrayHostWatcher.h"

#include "platform/X11Desktop.h"

#include <QGuiApplication>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

namespace {
#ifdef Q_OS_LINUX
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

// An XEmbed tray owns the manager selection of its screen.
bool xembedTrayPresent()
{
    return X11Desktop::screenSelectionOwned(QByteArrayLiteral("_NET_SYSTEM_TRAY_S"));
}
#endif
} // namespace

struct TrayHostWatcher::DBusSide
{
#ifdef Q_OS_LINUX
    explicit DBusSide(TrayHostWatcher* owner)
        : bus(QDBusConnection::sessionBus()),
          services(watcherService, bus,
                   QDBusServiceWatcher::WatchForRegistration |
                       QDBusServiceWatcher::WatchForUnregistration)
    {
        QObject::connect(&services, &QDBusServiceWatcher::serviceRegistered, owner,
                         [this, owner] { ask(owner); });
        QObject::connect(&services, &QDBusServiceWatcher::serviceUnregistered, owner,
                         [owner] { owner->setStatusNotifierHost(false); });
        bus.connect(watcherService, watcherPath, watcherInterface,
                    QStringLiteral("StatusNotifierHostRegistered"), owner,
                    SLOT(onStatusNotifierHostRegistered()));
        ask(owner);
    }

    // Reads IsStatusNotifierHostRegistered without blocking the interface. A missing watcher
    // answers at once; a hung one may not hold the XEmbed tray back for long.
    void ask(TrayHostWatcher* owner)
    {
        auto message = QDBusMessage::createMethodCall(
            watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        message << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
        auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), owner);
        QObject::connect(call, &QDBusPendingCallWatcher::finished, owner,
                         [owner](QDBusPendingCallWatcher* finished) {
                             QDBusPendingReply<QDBusVariant> reply = *finished;
                             finished->deleteLater();
                             owner->setStatusNotifierHost(reply.isValid() &&
                                                          reply.value().variant().toBool());
                         });
    }

    QDBusConnection bus;
    QDBusServiceWatcher services;
#else
    explicit DBusSide(TrayHostWatcher*) {}
#endif
};

TrayHostWatcher::TrayHostWatcher(Options options, QObject* parent)
    : QObject(parent), m_options(options)
{
#ifdef Q_OS_LINUX
    m_dbusAnswered = !m_options.useDBus;
    if (m_options.useDBus) {
        m_dbus = std::make_unique<DBusSide>(this);
        // Without a session bus no answer ever comes: an XEmbed tray is all there can be.
        if (!m_dbus->bus.isConnected())
            m_dbusAnswered = true;
    }
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (m_options.useXEmbed && onX11) {
        m_xembedPoll.setInterval(m_options.xembedPoll);
        connect(&m_xembedPoll, &QTimer::timeout, this, &TrayHostWatcher::pollXEmbed);
        m_xembedTray = xembedTrayPresent();
        m_xembedPoll.start();
    }
    update();
#else
    m_host = Host::Native;
#endif
}

TrayHostWatcher::~TrayHostWatcher() = default;

TrayHostWatcher::Host TrayHostWatcher::host() const
{
    return m_host;
}

void TrayHostWatcher::setStatusNotifierHost(bool registered)
{
    m_statusNotifierHost = registered;
    m_dbusAnswered = true;
    update();
}

void TrayHostWatcher::pollXEmbed()
{
#ifdef Q_OS_LINUX
    m_xembedTray = xembedTrayPresent();
    update();
#endif
}

void TrayHostWatcher::update()
{
    // The D-Bus host wins where both are there (GNOME's extension also runs an XEmbed tray on
    // XWayland), so the XEmbed tray counts only once the bus has answered.
    const Host host = m_statusNotifierHost             ? Host::StatusNotifier
                      : m_xembedTray && m_dbusAnswered ? Host::XEmbed
                                                       : Host::None;
    // Once a host is there, the shell owns the tray; stop waking up for it.
    if (host != Host::None)
        m_xembedPoll.stop();
    if (host == m_host)
        return;
    m_host = host;
    Q_EMIT hostChanged();
}
