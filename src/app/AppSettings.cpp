/*
 * Carries menu toggles to their stores and reads the result back: each toggle handler writes, then
 * calls refresh, which asks the stores again and sets both marks, so the menu shows what was
 * stored rather than what was clicked.
 */
#include "app/AppSettings.h"

#include "tray/TrayMenu.h"

AppSettings::AppSettings(TrayMenu* menu, AutostartEntry autostart, QString executable,
                         Notifications notifications, QObject* parent)
    : QObject(parent), m_menu(menu), m_autostart(std::move(autostart)),
      m_executable(std::move(executable)), m_notifications(std::move(notifications))
{
    connect(m_menu, &TrayMenu::startAtLoginToggled, this, &AppSettings::setStartAtLogin);
    connect(m_menu, &TrayMenu::notificationsToggled, this, [this](bool enabled) {
        if (m_notifications.setEnabled)
            m_notifications.setEnabled(enabled);
        refresh();
    });
    refresh();
}

void AppSettings::refresh()
{
    TrayMenuModel::Settings settings;
    settings.startAtLogin = m_autostart.isEnabled();
    // Either callback may be empty; without this one, notifications read as off.
    settings.notifications = m_notifications.enabled ? m_notifications.enabled() : false;
    m_menu->setSettings(settings);
}

void AppSettings::setStartAtLogin(bool enabled)
{
    const QString error = enabled ? m_autostart.enable(m_executable) : m_autostart.disable();
    if (!error.isEmpty())
        Q_EMIT startAtLoginFailed(enabled, error);
    // Runs after a failure too, to undo a mark that the click may have changed.
    refresh();
}
