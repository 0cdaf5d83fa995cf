/*
 * Determines which kind of system tray is present and signals when that changes. On Linux two
 * sources feed it, asynchronous D-Bus queries and a timer that probes the X server; each stores
 * its flag and calls update(), which ranks them. On other platforms the constructor settles on the
 * native tray and nothing is watched. A change found during construction is signalled before a
 * creator can connect, so host() should be read once afterwards.
 */
#include "TrayHostWatcher.h"

#include <QGuiApplication>

#ifdef Q_OS_LINUX
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <xcb/xcb.h>
#endif

namespace {
#ifdef Q_OS_LINUX
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

// The screen number of DISPLAY (":1.2" is screen 2), as the X libraries read it.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

// An XEmbed tray owns the manager selection of its screen.
bool xembedTrayPresent()
{
    // The interface is null when the application doesn't run on X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen());
    // The 0 has the server create the atom if it is missing, so a reply arrives even before a tray
    // has ever used the name.
    const auto atomCookie = xcb_intern_atom(connection, 0, name.size(), name.constData());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    if (!atom)
        return false;
    // The answer is fetched below with a blocking round trip, so each probe briefly waits for the
    // X server.
    const auto ownerCookie = xcb_get_selection_owner(connection, atom->atom);
    free(atom);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr);
    const bool present = owner && owner->owner != XCB_NONE;
    // XCB replies belong to the caller and are released with free(), which accepts null.
    free(owner);
    return present;
}
#endif
} // namespace

// Holds the session bus connection and the service watcher for as long as the owner lives, and
// turns their events into setStatusNotifierHost() calls.
struct TrayHostWatcher::DBusSide
{
#ifdef Q_OS_LINUX
    explicit DBusSide(TrayHostWatcher* owner)
        : bus(QDBusConnection::sessionBus()),
          services(watcherService, bus,
                   QDBusServiceWatcher::WatchForRegistration |
                       QDBusServiceWatcher::WatchForUnregistration)
    {
        // A newly started watcher service may already have a host or still lack one, so its
        // property is queried; when the service goes away the answer is no without asking.
        QObject::connect(&services, &QDBusServiceWatcher::serviceRegistered, owner,
                         [this, owner] { ask(owner); });
        QObject::connect(&services, &QDBusServiceWatcher::serviceUnregistered, owner,
                         [owner] { owner->setStatusNotifierHost(false); });
        bus.connect(watcherService, watcherPath, watcherInterface,
                    QStringLiteral("StatusNotifierHostRegistered"), owner,
                    SLOT(onStatusNotifierHostRegistered()));
        // Asked last, with the subscriptions in place, so a host that registers in the meantime is
        // not missed.
        ask(owner);
    }

    // Reads IsStatusNotifierHostRegistered without blocking the interface.
    void ask(TrayHostWatcher* owner)
    {
        auto message = QDBusMessage::createMethodCall(
            watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        message << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
        // The owner is the parent and the context of the connection, so a reply can't reach a
        // destroyed TrayHostWatcher.
        auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message), owner);
        QObject::connect(call, &QDBusPendingCallWatcher::finished, owner,
                         [owner](QDBusPendingCallWatcher* finished) {
                             QDBusPendingReply<QDBusVariant> reply = *finished;
                             finished->deleteLater();
                             // An error reply, as when no watcher service runs, counts as no host.
                             owner->setStatusNotifierHost(reply.isValid() &&
                                                          reply.value().variant().toBool());
                         });
    }

    // Declared before services, whose constructor takes it.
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
    if (m_options.useDBus)
        m_dbus = std::make_unique<DBusSide>(this);
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (m_options.useXEmbed && onX11) {
        m_xembedPoll.setInterval(m_options.xembedPollMs);
        connect(&m_xembedPoll, &QTimer::timeout, this, &TrayHostWatcher::pollXEmbed);
        // Probed at once instead of after the first interval. The timer starts before update()
        // below so that update() can stop it if a tray is found.
        m_xembedTray = xembedTrayPresent();
        m_xembedPoll.start();
    }
    // The D-Bus reply needs the event loop, so this first result rests on the X11 probe alone.
    update();
#else
    m_host = Host::Native;
#endif
}

// Defined here, where DBusSide is complete, as the unique_ptr needs for deleting it.
TrayHostWatcher::~TrayHostWatcher() = default;

TrayHostWatcher::Host TrayHostWatcher::host() const
{
    return m_host;
}

void TrayHostWatcher::setStatusNotifierHost(bool registered)
{
    m_statusNotifierHost = registered;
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
    // The D-Bus host wins: it is what Qt picks when both are there.
    const Host host = m_statusNotifierHost ? Host::StatusNotifier
                      : m_xembedTray       ? Host::XEmbed
                                           : Host::None;
    // Once a host is there, the shell owns the tray; stop waking up for it.
    if (host != Host::None)
        m_xembedPoll.stop();
    // Repeated answers stay silent: going from XEmbed to StatusNotifier signals once, a second
    // positive reply not at all.
    if (host == m_host)
        return;
    // Stored before the signal, so a slot calling host() reads the new value.
    m_host = host;
    Q_EMIT hostChanged();
}
