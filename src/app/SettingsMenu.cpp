/*
 * Turns clicks in the tray's menu into stored settings or the about window. Both toggles end in
 * refresh(), so the menu is set from values read back, not from what was clicked.
 */
#include "app/SettingsMenu.h"

#include "tray/TrayMenu.h"
#include "ui/AboutWindow.h"

SettingsMenu::SettingsMenu(TrayMenu* menu, AutostartEntry autostart, QString executable,
                           Notifications notifications, QString websiteAddress, QObject* parent)
    : QObject(parent), m_menu(menu), m_autostart(std::move(autostart)),
      m_executable(std::move(executable)), m_notifications(std::move(notifications)),
      m_websiteAddress(std::move(websiteAddress))
{
    connect(m_menu, &TrayMenu::startAtLoginToggled, this, &SettingsMenu::setStartAtLogin);
    connect(m_menu, &TrayMenu::notificationsToggled, this, [this](bool enabled) {
        if (m_notifications.setEnabled)
            m_notifications.setEnabled(enabled);
        refresh();
    });
    connect(m_menu, &TrayMenu::aboutRequested, this,
            [this] { AboutWindow::show(m_websiteAddress); });
    refresh();
}

void SettingsMenu::refresh()
{
    TrayMenuModel::Settings settings;
    settings.startAtLogin = m_autostart.isEnabled();
    // Calling an empty std::function throws, so without a getter the item shows as off.
    settings.notifications = m_notifications.enabled ? m_notifications.enabled() : false;
    m_menu->setSettings(settings);
}

void SettingsMenu::setStartAtLogin(bool enabled)
{
    const QString error = enabled ? m_autostart.enable(m_executable) : m_autostart.disable();
    if (!error.isEmpty())
        Q_EMIT failed(error);
    // Reached after a failure too, so the menu goes back to what isEnabled() reports.
    refresh();
}
