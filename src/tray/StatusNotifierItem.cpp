#include "tray/StatusNotifierItem.h"

#include "core/Markup.h"
#include "core/ProductName.h"
#include "tray/DBusTrayTypes.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

const QString watcherService = u"org.kde.StatusNotifierWatcher"_s;
const QString watcherPath = u"/StatusNotifierWatcher"_s;
// The Menu property of an item without one.
const QString noMenu = u"/NO_DBUSMENU"_s;
constexpr std::chrono::milliseconds menuWaitLimit{2000};

DBusIconPixmap toDBus(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    DBusIconPixmap pixmap;
    pixmap.width = image.width();
    pixmap.height = image.height();
    pixmap.argb.resize(qsizetype(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.argb.data());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, out += 4)
            qToBigEndian(line[x], out);
    }
    return pixmap;
}

// Qt 6.4 turns a connection's read notifier back on from whichever thread frees a received
// message, which does nothing off the connection's own thread ("Socket notifiers cannot be
// enabled or disabled from another thread"). libdbus stops reading while more than 63 MiB of
// received messages are alive, so one large message (the bus passes up to 128 MiB: a host's call,
// a portal's reply) left the connection deaf for good. Above what the bus itself queues for a
// connection (1 GB on a session bus) the limit is never reached. libdbus is already loaded by
// QtDBus; its symbol is looked up rather than linked.
void liftReceiveLimit(const QDBusConnection& bus)
{
    using SetMaxReceivedSize = void (*)(void*, long);
    static const auto setMaxReceivedSize = reinterpret_cast<SetMaxReceivedSize>(
        dlsym(RTLD_DEFAULT, "dbus_connection_set_max_received_size"));
    if (setMaxReceivedSize && bus.internalPointer())
        setMaxReceivedSize(bus.internalPointer(), 1024L * 1024 * 1024);
}

} // namespace

// The org.kde.StatusNotifierItem interface as hosts read it.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(DBusIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(DBusIconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(DBusIconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    // Read by GNOME's indicator extension after every NewIcon, as the icon's accessible name.
    Q_PROPERTY(QString IconAccessibleDesc READ title)
    Q_PROPERTY(QString AttentionAccessibleDesc READ title)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(DBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item)
        : QDBusAbstractAdaptor(item), m_item(item)
    {}

    QString category() const { return u"ApplicationStatus"_s; }
    QString id() const { return u"corvane-network"_s; }
    QString title() const { return productName; }
    QString status() const { return u"Active"_s; }
    int windowId() const { return 0; }
    QString iconName() const { return m_iconName; }
    DBusIconPixmapList iconPixmap() const { return m_pixmaps; }
    QString emptyName() const { return {}; }
    DBusIconPixmapList noPixmaps() const { return {}; }
    QString iconThemePath() const { return m_iconThemePath; }
    DBusToolTip toolTip() const { return m_toolTip; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(m_menuPath); }

    QString m_iconName;
    DBusIconPixmapList m_pixmaps;
    QString m_iconThemePath;
    DBusToolTip m_toolTip;
    QString m_menuPath = noMenu;

public Q_SLOTS:
    // Queued: the host gets its reply before the panel or the menu takes the screen.
    void Activate(int x, int y) { later(&StatusNotifierItem::activated, x, y); }
    void SecondaryActivate(int x, int y) { later(&StatusNotifierItem::secondaryActivated, x, y); }
    void ContextMenu(int x, int y) { later(&StatusNotifierItem::contextMenuRequested, x, y); }
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    void later(void (StatusNotifierItem::*signal)(QPoint), int x, int y)
    {
        QMetaObject::invokeMethod(
            m_item,
            [item = m_item, signal, x, y] {
                Q_EMIT(item->*signal)
                (QPoint(x, y));
            },
            Qt::QueuedConnection);
    }

    StatusNotifierItem* m_item;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_adaptor(new StatusNotifierItemAdaptor(this))
{
    registerDBusTrayTypes();
    liftReceiveLimit(m_bus);
    m_serviceName = nextServiceName();
    m_rejoin.setSingleShot(true);
    connect(&m_rejoin, &QTimer::timeout, this, &StatusNotifierItem::rejoin);
    m_menuWait.setSingleShot(true);
    connect(&m_menuWait, &QTimer::timeout, this, &StatusNotifierItem::registerOnceComplete);
}

QString StatusNotifierItem::nextServiceName()
{
    static std::atomic<int> count = 0;
    return u"org.kde.StatusNotifierItem-%1-%2"_s.arg(QCoreApplication::applicationPid())
        .arg(++count);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_published) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(m_serviceName);
    }
    if (!m_connectionName.isEmpty()) {
        // The menu's owner unregisters it from the connection it was given, not from ours.
        m_bus.unregisterObject(m_adaptor->m_menuPath);
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool StatusNotifierItem::publish()
{
    if (m_published)
        return true;
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // A QSystemTrayIcon of this process (an XEmbed icon given up for us) names its item the
    // same way, with a count of its own.
    int attempts = 0;
    while (!m_bus.registerService(m_serviceName)) {
        if (++attempts == 8) {
            m_bus.unregisterObject(objectPath);
            return false;
        }
        m_serviceName = nextServiceName();
    }
    m_published = true;
    // A new watcher (a host restarted, or one that comes after us) knows nothing of the item.
    delete m_watcher;
    m_watcher = new QDBusServiceWatcher(watcherService, m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty())
                    registerWithWatcher();
            });
    // The bus drops a connection for good (it sent too much, or the bus restarted): the item
    // and its menu then join it again on a connection of their own.
    m_bus.connect(QString(), u"/org/freedesktop/DBus/Local"_s, u"org.freedesktop.DBus.Local"_s,
                  u"Disconnected"_s, this, SLOT(onDisconnected()));
    // On the next turn, once the caller has set the icon and the tooltip: a host reads them and
    // the menu as soon as it hears of the item, and the time it shows the icon without its menu
    // is only as long as those answers take.
    m_menuWait.start(std::chrono::milliseconds(0));
    m_menuWaited.start();
    return true;
}

void StatusNotifierItem::registerOnceComplete()
{
    // GNOME's extension fetches the layout once, right after the item registers; an error
    // there (no object yet at the menu path) leaves its menu empty for good. So the item waits
    // for its menu, though not forever: an icon without a menu beats none.
    const bool hasMenu = m_adaptor->m_menuPath != noMenu;
    if (hasMenu && !m_bus.objectRegisteredAt(m_adaptor->m_menuPath) &&
        std::chrono::milliseconds(m_menuWaited.elapsed()) < menuWaitLimit) {
        m_menuWait.start(std::chrono::milliseconds(20));
        return;
    }
    registerWithWatcher();
}

void StatusNotifierItem::onDisconnected()
{
    if (!m_published)
        return;
    m_published = false;
    m_rejoinDelay = std::chrono::milliseconds(250);
    m_rejoin.start(m_rejoinDelay);
}

void StatusNotifierItem::rejoin()
{
    static std::atomic<int> count = 0;
    const QString name = u"corvane-tray-%1"_s.arg(++count);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        // Until the bus is back: every few seconds at most.
        m_rejoinDelay = std::min(m_rejoinDelay * 2, std::chrono::milliseconds(8000));
        m_rejoin.start(m_rejoinDelay);
        return;
    }
    // The menu is exported by its own object at the path the item names; it moves along.
    QObject* menu = m_bus.objectRegisteredAt(m_adaptor->m_menuPath);
    const QString previous = std::exchange(m_connectionName, name);
    m_bus.unregisterObject(objectPath);
    if (menu)
        m_bus.unregisterObject(m_adaptor->m_menuPath);
    m_bus = bus;
    liftReceiveLimit(m_bus);
    if (menu)
        m_bus.registerObject(m_adaptor->m_menuPath, menu, QDBusConnection::ExportAdaptors);
    if (!previous.isEmpty())
        QDBusConnection::disconnectFromBus(previous);
    if (!publish()) {
        m_rejoin.start(m_rejoinDelay);
        return;
    }
    Q_EMIT rejoined();
}

void StatusNotifierItem::registerWithWatcher()
{
    auto call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                               u"RegisterStatusNotifierItem"_s);
    call << m_serviceName;
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (!finished->isError())
                    Q_EMIT registered();
            });
}

void StatusNotifierItem::setIcon(const QString& themeName, const QList<QImage>& images)
{
    DBusIconPixmapList pixmaps;
    for (const QImage& image : images)
        pixmaps.append(toDBus(image));
    if (themeName == m_adaptor->m_iconName && pixmaps == m_adaptor->m_pixmaps)
        return;
    m_adaptor->m_iconName = themeName;
    m_adaptor->m_pixmaps = pixmaps;
    m_adaptor->m_toolTip.iconName = themeName;
    m_adaptor->m_toolTip.pixmaps = std::move(pixmaps);
    Q_EMIT m_adaptor->NewIcon();
    Q_EMIT m_adaptor->NewToolTip();
}

void StatusNotifierItem::setIconThemePath(const QString& path)
{
    // Hosts read it with the icon.
    if (path == m_adaptor->m_iconThemePath)
        return;
    m_adaptor->m_iconThemePath = path;
    Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& text)
{
    DBusToolTip& tip = m_adaptor->m_toolTip;
    const QString escaped = Markup::escaped(text);
    if (tip.title == title && tip.text == escaped)
        return;
    tip.title = title;
    tip.text = escaped;
    Q_EMIT m_adaptor->NewToolTip();
}

void StatusNotifierItem::setMenuPath(const QString& path)
{
    m_adaptor->m_menuPath = path;
}

#include "StatusNotifierItem.moc"
