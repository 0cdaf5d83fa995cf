#pragma once

#include "core/profiles/NetworkProfile.h"
#include "models/ConnectionCommands.h"

#include <QList>
#include <QString>

#include <span>

// What the user can run from the panel and from the tray's native menu: one table, in the
// order both show it. The panel draws each as a line, the native menu as an entry; both hand
// the command to PanelActions, which runs it. Pure.
namespace PanelCommands {

enum class Id
{
    SwitchNetwork,
    Disconnect,
    Connect,
    UseAuthKey,
    Refresh,
    CheckForUpdates,
    Website,
    Quit,
};

enum class Section
{
    // Changes with the state.
    Connection,
    // Below a divider, in every state.
    General,
    // Last; the native menu puts its own lines (the settings, Open) before it.
    Application,
};

struct Command
{
    Id id;
    Section section;
    // The panel line's object name and the native menu entry's key.
    const char* name;
    // The text as written, translated in the context "PanelCommands". A picker's "%1" is the
    // number of profiles it lists.
    const char* text;
    // The symbol the panel draws (IconResolver) and the freedesktop name the native menu shows.
    const char* symbol;
    const char* menuIcon;
    bool (*shown)(const ConnectionCommands& state);
    // A picker lists these profiles; choosing one switches to it, and the panel's popover can
    // also remove one. Null for a plain command.
    QList<NetworkProfile> ConnectionCommands::*profiles = nullptr;
    // The panel's picker marks the profile in use.
    bool marksCurrent = false;
};

// Every command, in the order shown.
std::span<const Command> all();
const Command& of(Id id);

// The translated title in that state ("Connect (3)").
QString title(const Command& command, const ConnectionCommands& state);

} // namespace PanelCommands
