#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>

class DBusMenuAdaptor;
class TrayMenu;
struct DBusMenuLayoutItem;

// Publishes the tray's menu as com.canonical.dbusmenu, for hosts that show the item's menu
// themselves: GNOME's indicator extension on a single click, KDE, XFCE and LXQt on a right
// click. Every change of the entries is a new layout revision (LayoutUpdated); an entry keeps its
// id while it stays in the menu. Main thread.
// QDBusContext sits here: QtDBus gives an adaptor's calls the context of its parent.
class DBusMenuExporter : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    static inline const QString objectPath = QStringLiteral("/MenuBar");

    DBusMenuExporter(TrayMenu* menu, QDBusConnection bus, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    bool publish();
    uint revision() const { return m_revision; }

private:
    friend class DBusMenuAdaptor;

    void renumber();
    // The layout under id, depth levels deep (-1: all); false when no entry has that id.
    bool layout(int id, int depth, const QStringList& names, DBusMenuLayoutItem& out) const;
    QVariantMap properties(int id, const QStringList& names) const;
    bool knows(int id) const { return id == 0 || m_keys.contains(id); }
    void activate(int id);

    TrayMenu* m_menu;
    QDBusConnection m_bus;
    DBusMenuAdaptor* m_adaptor;
    QHash<QString, int> m_ids;
    QHash<int, QString> m_keys;
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_published = false;
};
