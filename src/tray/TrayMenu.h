#pragma once

#include "models/TrayMenuModel.h"

#include <QObject>
#include <QTimer>

class DaemonManager;
class PanelActions;
class QMenu;

// The tray's native menu and tooltip, kept up to date from the controller as the panel is, and
// what each entry does: the panel's own actions, or a request to the shell for the panel. Both
// the exported D-Bus menu and the QMenu of a right click read it. Main thread.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    // With no controller (both null) the menu holds only the shell's lines: open and quit.
    TrayMenu(DaemonManager* daemon, PanelActions* actions, QObject* parent = nullptr);

    const QList<TrayMenuModel::Entry>& entries() const { return m_entries; }
    const QString& toolTip() const { return m_toolTip; }
    bool isConnected() const { return m_state.isConnected; }

    // The app's settings as check items (with About); none hides them. Applied on the next turn
    // of the event loop, with any state change.
    void setSettings(std::optional<TrayMenuModel::Settings> settings);

    // Runs the command of the entry with that key; a key the menu no longer holds does nothing.
    void trigger(const QString& key);
    // Replaces menu's actions with the entries.
    void fill(QMenu* menu);

Q_SIGNALS:
    // Each only when the value differs from the last one.
    void entriesChanged();
    void toolTipChanged();
    void connectedChanged();

    void openPanelRequested();
    void allDevicesRequested();
    void quitRequested();
    // The user's choice: what the setting is to become. The owner stores it and answers with
    // setSettings().
    void startAtLoginToggled(bool enabled);
    void notificationsToggled(bool enabled);
    void aboutRequested();

private:
    void update();

    DaemonManager* m_daemon;
    PanelActions* m_actions;
    TrayMenuModel::State m_state;
    QList<TrayMenuModel::Entry> m_entries;
    QString m_toolTip;
    std::optional<TrayMenuModel::Settings> m_settings;
    // One poll assigns several fields in a row: they are read once, after the last.
    QTimer m_coalesce;
};
