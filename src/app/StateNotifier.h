#pragma once

#include "models/NotificationRules.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class DesktopNotifications;
class QSettings;

// Tells the desktop what changed while the user was not looking: the controller's statuses and
// failures go through NotificationRules, what they show goes to the desktop. The switch that
// turns this off is kept in the app's settings. Main thread only.
class StateNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled
                   NOTIFY notificationsEnabledChanged)

public:
    static inline const QString enabledKey = QStringLiteral("corvane.notificationsEnabled");

    struct Options
    {
        // INI file of the app's settings; empty means the platform's per-user settings.
        QString settingsFile;
        std::chrono::milliseconds settleWindow = NotificationRules::defaultSettleWindow;
        // Whether the panel that shows errors is in front of the user; null: never.
        std::function<bool()> errorOnScreen;
    };

    StateNotifier(DaemonManager* daemon, DesktopNotifications* desktop, Options options,
                  QObject* parent = nullptr);
    ~StateNotifier() override;

    bool notificationsEnabled() const { return m_rules.isEnabled(); }
    // Kept at once; notifies only on a change, so a checkable QAction can be bound both ways.
    void setNotificationsEnabled(bool enabled);

Q_SIGNALS:
    void notificationsEnabledChanged(bool enabled);

private:
    void onStatusApplied();
    void onActionFailed(DaemonManager::UserAction action, const QString& profileId,
                        const QString& message);
    void show(const QList<NotificationRules::Notification>& notifications);
    void settleDue();
    void armSettleTimer();
    QString networkOf(const QString& profileId) const;

    DaemonManager* m_daemon;
    DesktopNotifications* m_desktop;
    Options m_options;
    NotificationRules m_rules;
    QTimer m_settleTimer;
    std::unique_ptr<QSettings> m_settings;
};
