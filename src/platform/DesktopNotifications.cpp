/*
 * Turns show() calls into asynchronous Notify calls on the session bus, and the server's ids back
 * into tags when a click arrives. The first notification asks for the server's capabilities, and
 * until the answer comes the latest notification of a tag waits in that tag's slot. From then on a
 * tag has at most one Notify call under way, whose reply brings the id the next call replaces.
 * Builds without CORVANE_LINUX_DESKTOP get methods that do nothing.
 */
#include "platform/DesktopNotifications.h"

#include "core/Markup.h"

#ifdef CORVANE_LINUX_DESKTOP
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QVariantMap>

#include <optional>
#include <utility>
#endif

using namespace Qt::StringLiterals;

#ifdef CORVANE_LINUX_DESKTOP

namespace {
const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;
const QString interface = u"org.freedesktop.Notifications"_s;
} // namespace

// Calls go out one at a time per tag, so each carries the id the previous one got back; the
// server's capabilities are asked once, before the first.
struct DesktopNotifications::Bus
{
    struct Tag
    {
        // The id from the last successful reply. 0 asks the server for a new notification and
        // stands until the first one is answered.
        uint id = 0;
        bool waiting = false;
        // The latest notification that came while the tag waited; older ones are stale.
        std::optional<Notification> queued;
    };

    enum class Capabilities
    {
        Unknown,
        Asking,
        Known
    };

    Bus(DesktopNotifications* owner, const Identity& identity) : owner(owner), identity(identity)
    {
        // Qt's D-Bus signal connections take a slot by name only.
        if (!identity.defaultActionLabel.isEmpty())
            connection.connect(service, path, interface, u"ActionInvoked"_s, owner,
                               SLOT(onActionInvoked(uint, QString)));
    }

    DesktopNotifications* owner;
    const Identity& identity;
    QDBusConnection connection = QDBusConnection::sessionBus();
    Capabilities capabilities = Capabilities::Unknown;
    // Servers that read markup in bodies say so; text for them is escaped.
    bool bodyMarkup = true;
    // Servers that show actions say so; others get none.
    bool actions = false;
    QHash<QString, Tag> tags;

    void show(const Notification& notification)
    {
        Tag& tag = tags[notification.tag];
        if (capabilities != Capabilities::Known || tag.waiting) {
            // Say A is under way when B and C arrive: C overwrites B here and goes out once A's
            // reply has brought the id.
            tag.queued = notification;
            if (capabilities == Capabilities::Unknown)
                askCapabilities();
            return;
        }
        send(notification, tag);
    }

    void askCapabilities()
    {
        capabilities = Capabilities::Asking;
        const QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, u"GetCapabilities"_s);
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), owner);
        // With owner as the context, the connection ends with it, so the lambda cannot run on a
        // Bus that went down with its owner.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                         [this](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *finished;
                             // Unknown: escape, as most servers read markup.
                             bodyMarkup =
                                 reply.isError() || reply.value().contains(u"body-markup"_s);
                             actions = !reply.isError() && reply.value().contains(u"actions"_s);
                             capabilities = Capabilities::Known;
                             // send() reads both flags, so they are set before the waiting
                             // notifications go out. keys() is a copy, which leaves the loop
                             // independent of the hash.
                             for (const QString& key : tags.keys())
                                 sendQueued(key);
                         });
    }

    void sendQueued(const QString& key)
    {
        Tag& tag = tags[key];
        if (tag.waiting || !tag.queued)
            return;
        // The slot is emptied before sending; otherwise the reply would send the same notification
        // again.
        const Notification next = *std::exchange(tag.queued, std::nullopt);
        send(next, tag);
    }

    void send(const Notification& notification, Tag& tag)
    {
        QVariantMap hints{{u"desktop-entry"_s, identity.desktopEntry}};
        if (!notification.category.isEmpty())
            hints.insert(u"category"_s, notification.category);
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Notify"_s);
        QStringList actionList;
        if (actions && !identity.defaultActionLabel.isEmpty())
            actionList << u"default"_s << identity.defaultActionLabel;
        // The order and the integer types follow the signature of Notify: the id to replace is
        // unsigned, the timeout a signed 32-bit value, where -1 leaves the expiry to the server.
        call << identity.appName << tag.id << identity.iconName << notification.summary
             << (bodyMarkup ? Markup::escaped(notification.body) : notification.body) << actionList
             << hints << qint32(-1);
        tag.waiting = true;
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), owner);
        // The tag is captured by key and looked up again: an insertion made before the reply can
        // move the hash's entries, so a Tag reference might dangle.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                         [this, key = notification.tag](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<uint> reply = *finished;
                             Tag& answered = tags[key];
                             // Cleared on an error too, or the tag would queue for good. The old
                             // id is then kept, so the next call still names the notification
                             // shown before.
                             answered.waiting = false;
                             if (!reply.isError())
                                 answered.id = reply.value();
                             sendQueued(key);
                         });
    }
};

DesktopNotifications::DesktopNotifications(Identity identity, QObject* parent)
    : QObject(parent), m_identity(std::move(identity))
{}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(const Notification& notification)
{
    if (!m_bus)
        m_bus = std::make_unique<Bus>(this, m_identity);
    // Without a session bus the notification is dropped, not queued.
    if (m_bus->connection.isConnected())
        m_bus->show(notification);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    // The signal also reports other applications' notifications. Id 0 is refused because tags
    // without an answer yet hold it.
    if (!m_bus || id == 0 || action != u"default"_s)
        return;
    for (auto tag = m_bus->tags.cbegin(); tag != m_bus->tags.cend(); ++tag) {
        if (tag->id == id) {
            Q_EMIT activated(tag.key());
            return;
        }
    }
}

#else

// Nothing to show them with yet.
struct DesktopNotifications::Bus
{
};

DesktopNotifications::DesktopNotifications(Identity identity, QObject* parent)
    : QObject(parent), m_identity(std::move(identity))
{}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(const Notification&) {}

void DesktopNotifications::onActionInvoked(uint, const QString&) {}

#endif
