#pragma once

#include "app/AutostartEntry.h"

#include <QObject>
#include <QString>

#include <functional>

class TrayMenu;

// The app's own settings, as the tray's menu offers them: "Start at Login" (the XDG autostart
// entry that --autostart writes) and "Notifications". It stores what the user chooses and
// keeps the menu's check marks on what is stored. Main thread.
class AppSettings : public QObject
{
    Q_OBJECT
public:
    struct Notifications
    {
        std::function<bool()> enabled;
        std::function<void(bool)> setEnabled;
    };

    AppSettings(TrayMenu* menu, AutostartEntry autostart, QString executable,
                Notifications notifications, QObject* parent = nullptr);

    // Reads the settings again, as after a change from outside (another --autostart).
    void refresh();

Q_SIGNALS:
    // "Start at Login" could not be stored; the text says why. The check mark stays on what
    // is stored.
    void startAtLoginFailed(bool enabling, const QString& reason);

private:
    void setStartAtLogin(bool enabled);

    TrayMenu* m_menu;
    AutostartEntry m_autostart;
    QString m_executable;
    Notifications m_notifications;
};
