#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <chrono>

class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// The tray item on D-Bus desktops (KDE, GNOME's indicator extension, XFCE, LXQt, waybar), our own
// rather than QSystemTrayIcon's: Qt 6.4's item drops the point Activate(x, y) carries, so the
// panel could only open by a cursor position that is stale under XWayland, and it cannot set the
// icon theme path, the tooltip or several pixmap sizes. XEmbed trays and macOS keep
// QSystemTrayIcon. The item registers with the StatusNotifierWatcher and again whenever the
// watcher's owner changes, which also brings it to a host that starts after the app
// (QTBUG-94871). The icon's theme name goes only to hosts that recolour symbolic icons
// (MenuBarIcon::hostRecoloursSymbolicIcons); the others are given no name, so they draw our
// pixmaps instead of the grey SVG. When the bus drops the connection, the item joins again on a
// new one, with the menu exported at its menu path, and registers anew. Main thread.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    static inline const QString objectPath = QStringLiteral("/StatusNotifierItem");

    explicit StatusNotifierItem(QDBusConnection bus, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Exports the item under its own service name and registers it with the watcher on the next
    // turn of the event loop, once the menu named by setMenuPath() is exported too (for at most
    // two seconds).
    bool publish();
    // org.kde.StatusNotifierItem-<pid>-<n>.
    const QString& serviceName() const { return m_serviceName; }

    // A theme name for hosts that look icons up (empty: none they can find), and bitmaps for
    // those that draw ours. The tooltip shows the same icon.
    void setIcon(const QString& themeName, const QList<QImage>& images);
    // Where hosts look for the theme name first.
    void setIconThemePath(const QString& path);
    // text is plain; hosts may read it as markup, so it goes out escaped.
    void setToolTip(const QString& title, const QString& text);
    // The object path of the exported menu on the same connection.
    void setMenuPath(const QString& path);

Q_SIGNALS:
    // In global coordinates, as the host reports them; a null point when it reports none.
    void activated(QPoint point);
    void secondaryActivated(QPoint point);
    void contextMenuRequested(QPoint point);
    // The watcher accepted a registration (the first or a later one).
    void registered();
    // The bus had dropped the connection; the item and its menu are on a new one.
    void rejoined();

private Q_SLOTS:
    // QtDBus reaches signal receivers by slot name only.
    void onDisconnected();

private:
    friend class StatusNotifierItemAdaptor;
    static QString nextServiceName();
    void registerOnceComplete();
    void registerWithWatcher();
    void rejoin();

    QDBusConnection m_bus;
    // The connection the item opened itself after the first was lost; empty before.
    QString m_connectionName;
    QString m_serviceName;
    StatusNotifierItemAdaptor* m_adaptor;
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_rejoin;
    QTimer m_menuWait;
    QElapsedTimer m_menuWaited;
    std::chrono::milliseconds m_rejoinDelay{250};
    bool m_published = false;
};
