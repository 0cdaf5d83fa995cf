#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DBusMenuAdaptor;
class TrayMenu;
struct DBusMenuLayoutItem;

// Publishes the tray's menu as com.canonical.dbusmenu, for hosts that show the item's menu
// themselves: GNOME's indicator extension on a single click, KDE, XFCE and LXQt on a right
// click. Hosts cache what they fetched: entries added or removed are a new layout revision
// (LayoutUpdated), changed properties of entries that stay go out as ItemsPropertiesUpdated,
// which is all GNOME's extension reads for them. An entry keeps its id while it stays in the
// menu. Every call answers with work bounded by the menu's size, however long its lists.
// Main thread.
// QDBusContext sits here: QtDBus gives an adaptor's calls the context of its parent.
class DBusMenuExporter : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    static inline const QString objectPath = QStringLiteral("/MenuBar");
    // The most ids one answer lists as unknown.
    static constexpr qsizetype maxReportedIds = 256;

    DBusMenuExporter(TrayMenu* menu, QDBusConnection bus, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool publish();
    uint revision() const { return m_revision; }

Q_SIGNALS:
    // The host is about to show the menu (its root, not a submenu).
    void menuOpening();

private:
    friend class DBusMenuAdaptor;

    // One line of the menu as last published; id 0 is the root.
    struct Node
    {
        QString key;
        QVariantMap properties;
        QList<int> children;
    };
    // Which properties a request asked for: all, or these (only names an item can have).
    struct Names
    {
        bool all = true;
        QStringList wanted;
    };

    void update();
    QHash<int, Node> snapshot();
    static Names namesOf(const QStringList& requested);
    static QVariantMap filtered(const QVariantMap& properties, const Names& names);
    void layout(int id, int depth, const Names& names, DBusMenuLayoutItem& out) const;
    bool knows(int id) const { return m_nodes.contains(id); }
    void activate(int id);

    TrayMenu* m_menu;
    QDBusConnection m_bus;
    DBusMenuAdaptor* m_adaptor;
    QHash<QString, int> m_ids;
    QHash<int, Node> m_nodes;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_published = false;
};
