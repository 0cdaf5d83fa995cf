#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Shows notifications on the desktop: org.freedesktop.Notifications on the session bus on
// Linux, nothing elsewhere yet. Every call returns at once; the bus answers later. A
// notification replaces the last one shown under the same tag; where the server offers
// actions, a click on one of ours is reported by activated(). Main thread only.
class DesktopNotifications : public QObject
{
    Q_OBJECT
public:
    struct Identity
    {
        QString appName;
        QString iconName;
        // The desktop entry's name without ".desktop", for servers that group by app.
        QString desktopEntry;
        // What a click on a notification does, for servers that show it; empty: no action.
        QString defaultActionLabel;
    };

    struct Notification
    {
        QString tag;
        QString summary;
        QString body; // plain text
        // A category of the notification specification ("network.disconnected"), or empty.
        QString category;
    };

    explicit DesktopNotifications(Identity identity, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    void show(const Notification& notification);

Q_SIGNALS:
    // The user clicked the notification last shown under this tag (its default action).
    void activated(const QString& tag);

private Q_SLOTS:
    // org.freedesktop.Notifications.ActionInvoked, sent to every client of the server.
    void onActionInvoked(uint id, const QString& action);

private:
    struct Bus;
    Identity m_identity;
    std::unique_ptr<Bus> m_bus;
};
