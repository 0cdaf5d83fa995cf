/*
 * Turns the daemon's status and the shell's settings into a list of menu entries and a tooltip,
 * and runs the command behind a clicked entry. Daemon signals and new settings start a zero-length
 * timer whose timeout calls update(), which rebuilds the state and signals what differs. fill()
 * builds a QMenu from the current entries, and its actions come back through trigger() by key. A
 * menu filled earlier keeps its old contents until fill() runs on it again.
 */
#include "tray/TrayMenu.h"

#include "core/DaemonManager.h"
#include "ui/PanelActions.h"

#include <QIcon>
#include <QMenu>

using TrayMenuModel::Command;
using TrayMenuModel::Entry;

namespace {

// Recurses once per submenu level. Ampersands are doubled because Qt reads a single one as a
// mnemonic mark: "A&B" goes in as "A&&B" and shows as "A&B".
void addEntries(QMenu* menu, const QList<Entry>& entries, TrayMenu* owner)
{
    for (const Entry& entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::Separator:
            menu->addSeparator();
            break;
        case Entry::Kind::Submenu: {
            // A child of the top menu, so one deleteLater there takes every level.
            auto* submenu =
                new QMenu(QString(entry.label).replace(u'&', QLatin1String("&&")), menu);
            if (!entry.iconName.isEmpty())
                submenu->setIcon(QIcon::fromTheme(entry.iconName));
            addEntries(submenu, entry.children, owner);
            menu->addMenu(submenu);
            break;
        }
        case Entry::Kind::Item: {
            QAction* action =
                menu->addAction(QString(entry.label).replace(u'&', QLatin1String("&&")));
            if (!entry.iconName.isEmpty())
                action->setIcon(QIcon::fromTheme(entry.iconName));
            action->setEnabled(entry.enabled);
            action->setCheckable(entry.checkable);
            action->setChecked(entry.checked);
            // The key is copied because the action outlives this entry: update() may replace the
            // list while the menu still stands.
            const QString key = entry.key;
            QObject::connect(action, &QAction::triggered, owner,
                             [owner, key] { owner->trigger(key); });
            break;
        }
        }
    }
}

} // namespace

TrayMenu::TrayMenu(DaemonManager* daemon, PanelActions* actions, QObject* parent)
    : QObject(parent), m_daemon(daemon), m_actions(actions)
{
    // Several signals within one turn of the event loop restart the same timer, so they cost one
    // update().
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, &TrayMenu::update);
    if (m_daemon) {
        // A status's fields come all at once; these three also change between refreshes.
        for (auto signal :
             {&DaemonManager::statusApplied, &DaemonManager::errorMessageChanged,
              &DaemonManager::profilesChanged, &DaemonManager::daemonInstalledChanged})
            connect(m_daemon, signal, &m_coalesce, qOverload<>(&QTimer::start));
    }
    update();
}

void TrayMenu::update()
{
    if (!m_daemon) {
        m_entries = TrayMenuModel::shellEntries();
        return;
    }
    TrayMenuModel::State state = TrayMenuModel::State::of(*m_daemon);
    state.settings = m_settings;
    // The emptiness check lets the first run through even when the state equals a
    // default-constructed one.
    if (state == m_state && !m_entries.isEmpty())
        return;
    const bool wasConnected = m_state.isConnected;
    m_state = std::move(state);
    QList<Entry> entries = TrayMenuModel::entries(m_state);
    QString toolTip = TrayMenuModel::toolTip(m_state);
    // During entriesChanged the entries are new but m_toolTip is still the old text.
    if (entries != m_entries) {
        m_entries = std::move(entries);
        Q_EMIT entriesChanged();
    }
    if (toolTip != m_toolTip) {
        m_toolTip = std::move(toolTip);
        Q_EMIT toolTipChanged();
    }
    if (wasConnected != m_state.isConnected)
        Q_EMIT connectedChanged();
}

void TrayMenu::setSettings(std::optional<TrayMenuModel::Settings> settings)
{
    m_settings = settings;
    m_coalesce.start();
}

void TrayMenu::trigger(const QString& key)
{
    // Looked up afresh, so a click from an outdated menu does nothing if its entry has gone or is
    // now disabled.
    const Entry* entry = TrayMenuModel::find(m_entries, key);
    if (!entry || !entry->enabled)
        return;
    if (!m_actions) {
        if (entry->command == Command::OpenPanel)
            Q_EMIT openPanelRequested();
        else if (entry->command == Command::Panel && entry->panelCommand == PanelCommands::Id::Quit)
            Q_EMIT quitRequested();
        return;
    }
    switch (entry->command) {
    case Command::None:
        break;
    case Command::Panel:
        m_actions->run(entry->panelCommand);
        break;
    case Command::CopyAddress:
        m_actions->copyAddress();
        break;
    case Command::AllDevices:
        Q_EMIT allDevicesRequested();
        break;
    case Command::SwitchProfile:
        m_actions->switchProfile(entry->argument);
        break;
    case Command::OpenPanel:
        Q_EMIT openPanelRequested();
        break;
    case Command::ToggleStartAtLogin:
        // The entry still holds the value from before the click, though the QAction has already
        // flipped: checked true asks for false.
        Q_EMIT startAtLoginToggled(!entry->checked);
        break;
    case Command::ToggleNotifications:
        Q_EMIT notificationsToggled(!entry->checked);
        break;
    case Command::About:
        Q_EMIT aboutRequested();
        break;
    }
}

void TrayMenu::fill(QMenu* menu)
{
    menu->clear();
    // clear() leaves the submenus behind as children, so they would pile up with each refill. Any
    // other QMenu directly under this one is deleted too.
    for (QMenu* submenu : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    addEntries(menu, m_entries, this);
}
