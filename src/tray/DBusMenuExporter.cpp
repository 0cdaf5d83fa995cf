#include "tray/DBusMenuExporter.h"

#include "tray/DBusTrayTypes.h"
#include "tray/TrayMenu.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QGuiApplication>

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

QVariantMap filtered(QVariantMap map, const QStringList& names)
{
    if (names.isEmpty())
        return map;
    for (auto it = map.begin(); it != map.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = map.erase(it);
    }
    return map;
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
        if (!m_exporter->layout(parentId, recursionDepth, propertyNames, layout))
            unknown(parentId);
        return m_exporter->m_revision;
    }

    DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        DBusMenuItemList items;
        const QList<int> wanted = ids.isEmpty() ? m_exporter->m_keys.keys() : ids;
        for (int id : wanted) {
            if (m_exporter->knows(id))
                items.append({id, m_exporter->properties(id, propertyNames)});
        }
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        if (!m_exporter->knows(id)) {
            unknown(id);
            return QDBusVariant(QString());
        }
        return QDBusVariant(m_exporter->properties(id, {name}).value(name));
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
        QList<int> errors;
        for (const DBusMenuEvent& event : events) {
            if (!m_exporter->knows(event.id))
                errors.append(event.id);
            else if (event.eventId == u"clicked"_s)
                m_exporter->activate(event.id);
        }
        return errors;
    }

    // The entries are always current: no host needs to ask for an update.
    bool AboutToShow(int) { return false; }
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        for (int id : ids) {
            if (!m_exporter->knows(id))
                idErrors.append(id);
        }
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

    DBusMenuExporter* m_exporter;
};

DBusMenuExporter::DBusMenuExporter(TrayMenu* menu, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_menu(menu), m_bus(std::move(bus)), m_adaptor(new DBusMenuAdaptor(this))
{
    registerDBusTrayTypes();
    renumber();
    connect(m_menu, &TrayMenu::entriesChanged, this, [this] {
        renumber();
        ++m_revision;
        Q_EMIT m_adaptor->LayoutUpdated(m_revision, 0);
    });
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

void DBusMenuExporter::renumber()
{
    // Lines that stay keep their ids; those that left are forgotten, so the maps stay as small
    // as the menu.
    QHash<QString, int> ids;
    QHash<int, QString> keys;
    std::function<void(const QList<Entry>&)> walk = [&](const QList<Entry>& entries) {
        for (const Entry& entry : entries) {
            const int id = m_ids.value(entry.key, 0);
            const int kept = id ? id : m_nextId++;
            ids.insert(entry.key, kept);
            keys.insert(kept, entry.key);
            walk(entry.children);
        }
    };
    walk(m_menu->entries());
    m_ids = std::move(ids);
    m_keys = std::move(keys);
}

bool DBusMenuExporter::layout(int id, int depth, const QStringList& names,
                              DBusMenuLayoutItem& out) const
{
    const QList<Entry>* children = &m_menu->entries();
    out.id = id;
    out.children.clear();
    if (id == 0) {
        out.properties = filtered({{u"children-display"_s, u"submenu"_s}}, names);
    } else {
        const Entry* entry = TrayMenuModel::find(m_menu->entries(), m_keys.value(id));
        if (!entry)
            return false;
        out.properties = filtered(allProperties(*entry), names);
        children = &entry->children;
    }
    if (depth == 0)
        return true;
    for (const Entry& child : *children) {
        DBusMenuLayoutItem item;
        layout(m_ids.value(child.key), depth < 0 ? -1 : depth - 1, names, item);
        out.children.append(std::move(item));
    }
    return true;
}

QVariantMap DBusMenuExporter::properties(int id, const QStringList& names) const
{
    if (id == 0)
        return filtered({{u"children-display"_s, u"submenu"_s}}, names);
    const Entry* entry = TrayMenuModel::find(m_menu->entries(), m_keys.value(id));
    return entry ? filtered(allProperties(*entry), names) : QVariantMap();
}

void DBusMenuExporter::activate(int id)
{
    // After the reply: the host closes its menu before the panel or a window shows.
    QMetaObject::invokeMethod(
        this, [this, key = m_keys.value(id)] { m_menu->trigger(key); }, Qt::QueuedConnection);
}

#include "DBusMenuExporter.moc"
