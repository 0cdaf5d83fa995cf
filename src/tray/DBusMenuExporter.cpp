#include "tray/DBusMenuExporter.h"

#include "tray/DBusTrayTypes.h"
#include "tray/TrayMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QGuiApplication>
#include <QSet>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using TrayMenuModel::Entry;

namespace {

// dbusmenu labels mark a mnemonic with "_"; ours have none.
QString escapedLabel(QString label)
{
    return label.replace(u'_', u"__"_s);
}

QVariantMap allProperties(const Entry& entry)
{
    QVariantMap map;
    if (entry.kind == Entry::Kind::Separator) {
        map.insert(u"type"_s, u"separator"_s);
        return map;
    }
    map.insert(u"label"_s, escapedLabel(entry.label));
    if (!entry.enabled)
        map.insert(u"enabled"_s, false);
    if (!entry.iconName.isEmpty())
        map.insert(u"icon-name"_s, entry.iconName);
    if (entry.radio) {
        map.insert(u"toggle-type"_s, u"radio"_s);
        map.insert(u"toggle-state"_s, 0);
    } else if (entry.checkable) {
        map.insert(u"toggle-type"_s, u"checkmark"_s);
        map.insert(u"toggle-state"_s, entry.checked ? 1 : 0);
    }
    if (entry.kind == Entry::Kind::Submenu)
        map.insert(u"children-display"_s, u"submenu"_s);
    return map;
}

// The properties an item of ours can carry: a request's names are cut down to these.
const QStringList itemProperties = {
    u"type"_s,        u"label"_s,        u"enabled"_s,         u"icon-name"_s,
    u"toggle-type"_s, u"toggle-state"_s, u"children-display"_s};

QVariantMap rootProperties()
{
    return {{u"children-display"_s, u"submenu"_s}};
}

} // namespace

// The com.canonical.dbusmenu interface as hosts call it.
class DBusMenuAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter)
        : QDBusAbstractAdaptor(exporter), m_exporter(exporter)
    {}

    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? u"rtl"_s : u"ltr"_s;
    }
    QString status() const { return u"normal"_s; }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenuLayoutItem& layout)
    {
        if (!m_exporter->knows(parentId))
            unknown(parentId);
        else
            m_exporter->layout(parentId, recursionDepth, DBusMenuExporter::namesOf(propertyNames),
                               layout);
        return m_exporter->m_revision;
    }

    DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        const DBusMenuExporter::Names names = DBusMenuExporter::namesOf(propertyNames);
        const auto& nodes = m_exporter->m_nodes;
        DBusMenuItemList items;
        if (ids.isEmpty()) {
            // All of them, as the protocol reads an empty list.
            for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
                if (it.key() != 0)
                    items.append({it.key(), DBusMenuExporter::filtered(it->properties, names)});
            }
            std::sort(items.begin(), items.end(),
                      [](const DBusMenuItem& a, const DBusMenuItem& b) { return a.id < b.id; });
            return items;
        }
        // Each of the menu's ids at most once, in the order first asked; a request that repeats
        // an id a million times gets one answer for it.
        QSet<int> answered;
        for (int id : ids) {
            if (answered.size() == nodes.size())
                break;
            const auto node = nodes.constFind(id);
            if (node != nodes.cend() && !answered.contains(id)) {
                answered.insert(id);
                items.append({id, DBusMenuExporter::filtered(node->properties, names)});
            }
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const auto node = m_exporter->m_nodes.constFind(id);
        if (node == m_exporter->m_nodes.cend()) {
            unknown(id);
            return {};
        }
        const QVariant value = node->properties.value(name);
        // A property the item leaves out has the protocol's default; the reference server
        // answers an error for it, which hosts take as "not set". (A reply cannot carry an
        // empty variant at all.)
        if (!value.isValid()) {
            m_exporter->sendErrorReply(QDBusError::InvalidArgs,
                                       u"Menu item %1 has no property %2"_s.arg(id).arg(name));
            return {};
        }
        return QDBusVariant(value);
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint)
    {
        if (!m_exporter->knows(id))
            unknown(id);
        else if (eventId == u"clicked"_s)
            m_exporter->activate(id);
    }

    QList<int> EventGroup(const DBusMenuEventList& events)
    {
        // One click per line and group: a burst of the same click runs its command once.
        QSet<int> clicked;
        QList<int> errors;
        for (const DBusMenuEvent& event : events) {
            if (!m_exporter->knows(event.id))
                reportOnce(errors, event.id);
            else if (event.eventId == u"clicked"_s && !clicked.contains(event.id)) {
                clicked.insert(event.id);
                m_exporter->activate(event.id);
            }
        }
        return errors;
    }

    // The entries are always current: no host needs to ask for an update.
    bool AboutToShow(int id)
    {
        if (!m_exporter->knows(id))
            unknown(id);
        else if (id == 0)
            Q_EMIT m_exporter->menuOpening();
        return false;
    }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        idErrors.clear();
        bool root = false;
        for (int id : ids) {
            if (!m_exporter->knows(id))
                reportOnce(idErrors, id);
            root = root || id == 0;
        }
        if (root)
            Q_EMIT m_exporter->menuOpening();
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItemList& updatedProps,
                                const DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    void unknown(int id)
    {
        m_exporter->sendErrorReply(QDBusError::InvalidArgs, u"No menu item with id %1"_s.arg(id));
    }

    // Unknown ids, each once and at most maxReportedIds of them: the list is for a host's
    // diagnostics and must not grow with the request.
    static void reportOnce(QList<int>& errors, int id)
    {
        if (errors.size() < DBusMenuExporter::maxReportedIds && !errors.contains(id))
            errors.append(id);
    }

    DBusMenuExporter* m_exporter;
};

DBusMenuExporter::DBusMenuExporter(TrayMenu* menu, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_menu(menu), m_bus(std::move(bus)), m_adaptor(new DBusMenuAdaptor(this))
{
    registerDBusTrayTypes();
    m_nodes = snapshot();
    connect(m_menu, &TrayMenu::entriesChanged, this, &DBusMenuExporter::update);
}

DBusMenuExporter::~DBusMenuExporter()
{
    if (m_published)
        m_bus.unregisterObject(objectPath);
}

bool DBusMenuExporter::publish()
{
    m_published =
        m_published || m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    return m_published;
}

QHash<int, DBusMenuExporter::Node> DBusMenuExporter::snapshot()
{
    // Lines that stay keep their ids; those that left are forgotten, so the maps stay as small
    // as the menu.
    QHash<QString, int> ids;
    QHash<int, Node> nodes;
    std::function<QList<int>(const QList<Entry>&, const QList<int>&)> walk =
        [&](const QList<Entry>& entries, const QList<int>& before) {
            QList<int> children;
            for (const Entry& entry : entries)
                children.append(m_ids.value(entry.key, 0));
            // GNOME's indicator extension puts a new line at its index among the lines it
            // still shows, before it takes out those that left, and never moves a line it
            // keeps: after a line left, a new one lands out of place. Where lines both leave
            // and come, those that stay past the first difference come anew, in their place.
            const bool added = children.contains(0);
            const bool left = std::any_of(before.begin(), before.end(),
                                          [&](int id) { return !children.contains(id); });
            qsizetype same = 0;
            while (same < children.size() && same < before.size() && children[same] == before[same])
                ++same;
            for (qsizetype i = 0; i < children.size(); ++i) {
                const int was = children[i];
                if (!was || (added && left && i >= same))
                    children[i] = m_nextId++;
                const Entry& entry = entries[i];
                ids.insert(entry.key, children[i]);
                nodes.insert(children[i], {entry.key, allProperties(entry),
                                           walk(entry.children,
                                                was ? m_nodes.value(was).children : QList<int>())});
            }
            return children;
        };
    nodes.insert(0,
                 {QString(), rootProperties(), walk(m_menu->entries(), m_nodes.value(0).children)});
    m_ids = std::move(ids);
    return nodes;
}

void DBusMenuExporter::update()
{
    const QHash<int, Node> before = std::exchange(m_nodes, snapshot());
    bool layoutChanged = before.size() != m_nodes.size();
    QList<int> ids = m_nodes.keys();
    std::sort(ids.begin(), ids.end());
    DBusMenuItemList updated;
    DBusMenuItemKeysList removed;
    for (int id : ids) {
        const Node& now = m_nodes[id];
        const auto was = before.constFind(id);
        if (was == before.cend()) {
            layoutChanged = true;
            continue;
        }
        layoutChanged = layoutChanged || was->children != now.children;
        QVariantMap changed;
        for (auto it = now.properties.cbegin(); it != now.properties.cend(); ++it) {
            const auto old = was->properties.constFind(it.key());
            if (old == was->properties.cend() || *old != it.value())
                changed.insert(it.key(), it.value());
        }
        QStringList gone;
        for (auto it = was->properties.cbegin(); it != was->properties.cend(); ++it) {
            if (!now.properties.contains(it.key()))
                gone.append(it.key());
        }
        if (!changed.isEmpty())
            updated.append({id, changed});
        if (!gone.isEmpty())
            removed.append({id, gone});
    }
    // Hosts that fetch a new layout still keep the properties they hold for the lines that
    // stay (GNOME's extension does): those go out on their own, first.
    if (!updated.isEmpty() || !removed.isEmpty())
        Q_EMIT m_adaptor->ItemsPropertiesUpdated(updated, removed);
    if (layoutChanged) {
        ++m_revision;
        Q_EMIT m_adaptor->LayoutUpdated(m_revision, 0);
    }
}

DBusMenuExporter::Names DBusMenuExporter::namesOf(const QStringList& requested)
{
    // Empty asks for all; otherwise only the names an item can have count, each once, so the
    // filtering costs the same for a list of ten names or of a million.
    Names names;
    if (requested.isEmpty())
        return names;
    names.all = false;
    for (const QString& name : requested) {
        if (itemProperties.contains(name) && !names.wanted.contains(name)) {
            names.wanted.append(name);
            if (names.wanted.size() == itemProperties.size())
                break;
        }
    }
    return names;
}

QVariantMap DBusMenuExporter::filtered(const QVariantMap& properties, const Names& names)
{
    if (names.all)
        return properties;
    QVariantMap map;
    for (const QString& name : names.wanted) {
        const auto it = properties.constFind(name);
        if (it != properties.cend())
            map.insert(name, it.value());
    }
    return map;
}

void DBusMenuExporter::layout(int id, int depth, const Names& names, DBusMenuLayoutItem& out) const
{
    const Node& node = m_nodes[id];
    out.id = id;
    out.properties = filtered(node.properties, names);
    out.children.clear();
    // -1 (or any negative depth): every level; the menu's own depth bounds the walk.
    if (depth == 0)
        return;
    for (int child : node.children) {
        DBusMenuLayoutItem item;
        layout(child, depth < 0 ? -1 : depth - 1, names, item);
        out.children.append(std::move(item));
    }
}

void DBusMenuExporter::activate(int id)
{
    // After the reply: the host closes its menu before the panel or a window shows.
    QMetaObject::invokeMethod(
        this, [this, key = m_nodes.value(id).key] { m_menu->trigger(key); }, Qt::QueuedConnection);
}

#include "DBusMenuExporter.moc"
