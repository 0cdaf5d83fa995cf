#pragma once

#include "core/profiles/NetworkProfile.h"
#include "core/status/DeviceInfo.h"
#include "models/ConnectionCommands.h"
#include "models/PanelCommands.h"

#include <QList>
#include <QString>

#include <optional>

class DaemonManager;

// The panel as a list of native menu entries, for trays whose click shows the item's own menu
// (GNOME's indicator extension shows nothing else on a single click), and the tooltip. Pure: the
// tray recomputes both from the controller and republishes only what differs.
namespace TrayMenuModel {

// The app's own settings the menu shows as check items; absent in a menu without them.
struct Settings
{
    bool startAtLogin = false;
    bool notifications = true;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// What the entries read of the controller, and the settings beside it.
struct State
{
    bool isConnected = false;
    // As the header shows it, translated (StatusText).
    QString statusLabel;
    QString ipAddress;
    QString hostname;
    QList<DeviceInfo> devices;
    std::optional<QString> errorMessage;
    ConnectionCommands commands;
    // The network of the current profile; empty when none is current.
    QString networkName;
    // Why the last status could not be read, in a user's words.
    std::optional<QString> problemHint;
    std::optional<Settings> settings;

    static State of(const DaemonManager& daemon);
    friend bool operator==(const State&, const State&) = default;
};

// The panel's commands come from its table (Panel); the rest are the menu's own.
enum class Command
{
    None,
    Panel, // panelCommand
    CopyAddress,
    AllDevices,
    SwitchProfile, // argument: the profile's id
    OpenPanel,
    ToggleStartAtLogin,
    ToggleNotifications,
    About,
};

struct Entry
{
    enum class Kind
    {
        Item,
        Separator,
        Submenu,
    };

    // Stable across states for the same line ("devices", "device:<key>"), so a menu that is
    // open while the state changes keeps pointing at the same lines.
    QString key;
    Kind kind = Kind::Item;
    // Plain text, shown verbatim (no mnemonics).
    QString label;
    // A freedesktop icon name, or empty.
    QString iconName;
    bool enabled = true;
    // Shown with an unchecked radio mark, like the pickers' circles.
    bool radio = false;
    // A check item, and whether it is checked.
    bool checkable = false;
    bool checked = false;
    Command command = Command::None;
    PanelCommands::Id panelCommand = {};
    QString argument;
    QList<Entry> children;

    // Not defaulted: QList's comparison cannot see a defaulted one of its own element type.
    friend bool operator==(const Entry& a, const Entry& b);
};

// The Devices submenu opens with "All Devices..." and then lists at most this many: a menu is
// no place to browse a network, and a long one runs off the screen.
inline constexpr int maximumDevices = 10;

QList<Entry> entries(const State& state);
// "Connected: 100.64.0.7 on home-lab", or the status label when not connected, with the reason
// on a second line while the status cannot be read.
QString toolTip(const State& state);

// The entries of a menu with no controller behind it: open the panel, quit.
QList<Entry> shellEntries();

// Depth-first search by key; null when absent.
const Entry* find(const QList<Entry>& entries, const QString& key);

} // namespace TrayMenuModel
