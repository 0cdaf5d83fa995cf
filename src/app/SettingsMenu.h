#pragma once

#include "app/AutostartEntry.h"

#include <QObject>
#include <QString>

#include <functional>

class TrayMenu;

// The app's own settings in the tray's menu: "Start at Login" (the XDG autostart entry that
// --autostart writes), "Notifications" and "About Corvane Network". It stores what the user
// chooses and keeps the menu's check marks on what is stored. Main thread.
class SettingsMenu : public QObject
{
    Q_OBJECT
public:
    struct Notifications
    {
        std::function<bool()> enabled;
        std::function<void(bool)> setEnabled;
    };

    SettingsMenu(TrayMenu* menu, AutostartEntry autostart, QString executable,
                 Notifications notifications, QString websiteAddress, QObject* parent = nullptr);

    // Reads the settings again, as after a change from outside (another --autostart).
    void refresh();

Q_SIGNALS:
    // A change could not be stored; the text says why.
    void failed(const QString& reason);

private:
    void setStartAtLogin(bool enabled);

    TrayMenu* m_menu;
    AutostartEntry m_autostart;
    QString m_executable;
    Notifications m_notifications;
    QString m_websiteAddress;
};
