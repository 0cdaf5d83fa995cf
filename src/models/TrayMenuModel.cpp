/*
 * Builds the tray's menu and tooltip as plain values from a snapshot of the controller.
 * State::of() takes that snapshot but leaves the settings unset. entries() then lays out status,
 * connection details, devices, error and commands in a fixed order, and appendCommands() draws the
 * commands from the panel's table. shellEntries() supplies the last section and also stands alone
 * as a menu without a controller. Each entry built here has a key, which find() searches for.
 */
#include "models/TrayMenuModel.h"

#include "core/DaemonManager.h"
#include "models/ProfileText.h"
#include "models/StatusText.h"

#include <QCoreApplication>
#include <QSet>

using namespace Qt::StringLiterals;

namespace TrayMenuModel {
namespace {

Entry item(const QString& key, const QString& label, Command command, const QString& icon = {})
{
    Entry entry;
    entry.key = key;
    entry.label = label;
    entry.command = command;
    entry.iconName = icon;
    return entry;
}

Entry info(const QString& key, const QString& label)
{
    Entry entry = item(key, label, Command::None);
    entry.enabled = false;
    return entry;
}

Entry check(const QString& key, const QString& label, Command command, bool checked)
{
    Entry entry = item(key, label, command);
    entry.checkable = true;
    entry.checked = checked;
    return entry;
}

Entry separator(const QString& key)
{
    Entry entry;
    entry.key = key;
    entry.kind = Entry::Kind::Separator;
    return entry;
}

Entry submenu(const QString& key, const QString& label, const QString& icon, QList<Entry> children)
{
    Entry entry = item(key, label, Command::None, icon);
    entry.kind = Entry::Kind::Submenu;
    entry.children = std::move(children);
    return entry;
}

QString joined(const QString& first, const QString& second)
{
    // An empty side leaves the other alone, with no dash; two empty sides give an empty text.
    if (first.isEmpty() || second.isEmpty())
        return first.isEmpty() ? second : first;
    return first + u" \u2014 "_s + second;
}

Entry devicesSubmenu(const QList<DeviceInfo>& devices)
{
    // "All Devices..." leads: a shell that cannot scroll the submenu would hide it below a long
    // list.
    QList<Entry> lines = {item(u"all-devices"_s,
                               QCoreApplication::translate("TrayMenuModel", "All Devices..."),
                               Command::AllDevices),
                          separator(u"devices-start"_s)};
    QSet<QString> keys;
    for (const DeviceInfo& device : devices) {
        // Each listed device has added exactly one key, so the size of the set counts the device
        // lines. With 25 devices the loop stops after 10, while the submenu's title still says 25.
        if (keys.size() == maximumDevices)
            break;
        // A repeated node key still gets a line of its own.
        QString key = u"device:"_s + device.id();
        // Numbering starts at 2 and rises until the key is free: three devices with the id abc
        // become device:abc, device:abc#2 and device:abc#3.
        for (int n = 2; keys.contains(key); ++n)
            key = u"device:"_s + device.id() + u'#' + QString::number(n);
        keys.insert(key);
        // For a device without mesh addresses value(0) gives an empty string, where at(0) would be
        // out of range; joined() then leaves only the name.
        QString label = joined(device.displayName(), device.meshIPs.value(0));
        if (!device.online)
            label = QCoreApplication::translate("TrayMenuModel", "%1 (offline)").arg(label);
        lines.append(item(key, label, Command::None,
                          device.online ? u"user-available"_s : u"user-offline"_s));
    }
    return submenu(u"devices"_s,
                   QCoreApplication::translate("TrayMenuModel", "Devices (%1)").arg(devices.size()),
                   u"computer"_s, std::move(lines));
}

Entry profilePicker(const QString& key, const QString& label, const QString& icon,
                    const QList<NetworkProfile>& profiles)
{
    QList<Entry> lines;
    for (const NetworkProfile& profile : profiles) {
        // The picker's own key comes first, so a profile listed in two pickers still gets two
        // different line keys.
        Entry line =
            item(key + u':' + profile.id, ProfileText::menuLabel(profile), Command::SwitchProfile);
        // The bare id travels here, so a handler of SwitchProfile need not take the key apart.
        line.argument = profile.id;
        line.radio = true;
        lines.append(line);
    }
    return submenu(key, label, icon, std::move(lines));
}

// The panel's commands of one section that the state shows.
void appendCommands(QList<Entry>& entries, PanelCommands::Section section,
                    const ConnectionCommands& state)
{
    // The order of the table is the order of the lines within a section.
    for (const PanelCommands::Command& command : PanelCommands::all()) {
        if (command.section != section || !command.shown(state))
            continue;
        const QString key = QLatin1String(command.name);
        const QString label = PanelCommands::title(command, state);
        const QString icon = QLatin1String(command.menuIcon);
        // profiles is a pointer to a member of ConnectionCommands: when set, it selects the list
        // in state that becomes a picker; when null, the command is a single line.
        if (command.profiles) {
            entries.append(profilePicker(key, label, icon, state.*command.profiles));
        } else {
            Entry entry = item(key, label, Command::Panel, icon);
            entry.panelCommand = command.id;
            entries.append(entry);
        }
    }
}

} // namespace

bool operator==(const Entry& a, const Entry& b)
{
    // The fields are listed by hand, so a new one must be added here, or entries that differ only
    // in it would compare equal. Comparing children calls this operator again, level by level.
    return a.key == b.key && a.kind == b.kind && a.label == b.label && a.iconName == b.iconName &&
           a.enabled == b.enabled && a.radio == b.radio && a.checkable == b.checkable &&
           a.checked == b.checked && a.command == b.command && a.panelCommand == b.panelCommand &&
           a.argument == b.argument && a.children == b.children;
}

State State::of(const DaemonManager& daemon)
{
    State state;
    state.isConnected = daemon.isConnected();
    state.statusLabel = StatusText::shown(daemon);
    state.ipAddress = daemon.ipAddress();
    state.hostname = daemon.hostname();
    state.devices = daemon.devices();
    state.errorMessage = daemon.errorMessage();
    state.commands = ConnectionCommands::choose(daemon.isConnected(), daemon.backendState(),
                                                daemon.daemonInstalled(), daemon.profiles());
    for (const NetworkProfile& profile : daemon.profiles()) {
        // The first current profile decides; with none, networkName stays empty and toolTip()
        // leaves the network out.
        if (profile.isCurrent) {
            state.networkName = profile.networkName;
            break;
        }
    }
    if (daemon.statusProblem())
        state.problemHint = daemon.statusProblem()->hint();
    return state;
}

QList<Entry> entries(const State& state)
{
    QList<Entry> result;
    result.append(info(u"status"_s, state.statusLabel));
    if (state.isConnected) {
        result.append(item(
            u"address"_s,
            QCoreApplication::translate("TrayMenuModel", "IP Address: %1").arg(state.ipAddress),
            Command::CopyAddress, u"edit-copy"_s));
        result.append(
            info(u"hostname"_s,
                 QCoreApplication::translate("TrayMenuModel", "Hostname: %1").arg(state.hostname)));
        if (!state.devices.isEmpty())
            result.append(devicesSubmenu(state.devices));
    }
    // An empty message makes an empty line in the panel; a menu has no use for one.
    if (state.errorMessage && !state.errorMessage->isEmpty())
        result.append(info(u"error"_s, *state.errorMessage));
    result.append(separator(u"commands"_s));

    appendCommands(result, PanelCommands::Section::Connection, state.commands);
    result.append(separator(u"general"_s));
    appendCommands(result, PanelCommands::Section::General, state.commands);
    // Since State::of() does not fill in settings, this section, About included, appears only when
    // they are set on the state afterwards.
    if (state.settings) {
        result.append(separator(u"settings"_s));
        result.append(check(u"start-at-login"_s,
                            QCoreApplication::translate("TrayMenuModel", "Start at Login"),
                            Command::ToggleStartAtLogin, state.settings->startAtLogin));
        result.append(check(u"notifications"_s,
                            QCoreApplication::translate("TrayMenuModel", "Notifications"),
                            Command::ToggleNotifications, state.settings->notifications));
        result.append(item(u"about"_s,
                           QCoreApplication::translate("TrayMenuModel", "About Corvane Network"),
                           Command::About, u"help-about"_s));
    }
    result.append(separator(u"shell"_s));
    result += shellEntries();
    return result;
}

QList<Entry> shellEntries()
{
    QList<Entry> result = {
        item(u"open"_s, QCoreApplication::translate("TrayMenuModel", "Open Corvane Network"),
             Command::OpenPanel)};
    // A default ConnectionCommands stands in for the state, so these commands are shown and titled
    // by its defaults. entries() therefore ends with the same lines whatever its own state is.
    appendCommands(result, PanelCommands::Section::Application, {});
    return result;
}

QString toolTip(const State& state)
{
    // The problem is tested before the connection, so its reason is shown even when the state says
    // connected.
    if (state.problemHint)
        return state.statusLabel + u'\n' + *state.problemHint;
    if (!state.isConnected || state.ipAddress.isEmpty())
        return state.statusLabel;
    if (state.networkName.isEmpty())
        return QCoreApplication::translate("TrayMenuModel", "Connected: %1").arg(state.ipAddress);
    // Both values go into one arg() call, so a %2 inside the first would not be replaced by the
    // second.
    return QCoreApplication::translate("TrayMenuModel", "Connected: %1 on %2")
        .arg(state.ipAddress, state.networkName);
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. An
// entry wins over its own children and over later entries with the same key.
const Entry* find(const QList<Entry>& entries, const QString& key)
{
    for (const Entry& entry : entries) {
        if (entry.key == key)
            return &entry;
        if (const Entry* found = find(entry.children, key))
            return found;
    }
    return nullptr;
}

} // namespace TrayMenuModel
