/*
 * Keeps the commands in one constant table, whose row order is the order all() hands out. Each row
 * carries its own visibility test, and a picker's row also points to the ConnectionCommands member
 * that holds its profiles. Nothing is cached: title() works from the state passed in each call.
 */
#include "models/PanelCommands.h"

#include <QCoreApplication>

#include <string_view>

namespace PanelCommands {
namespace {

// Gives rows that don't depend on the state a real function, so shown is set in every row.
constexpr bool always(const ConnectionCommands&)
{
    return true;
}

// clang-format off
constexpr Command table[] = {
    {Id::SwitchNetwork, Section::Connection, "switchNetwork",
     QT_TRANSLATE_NOOP("PanelCommands", "Switch network"), "arrow.left.arrow.right",
     "network-workgroup", [](const ConnectionCommands& c) { return c.showsSwitch(); },
     &ConnectionCommands::switchProfiles, true},
    {Id::Disconnect, Section::Connection, "disconnect",
     QT_TRANSLATE_NOOP("PanelCommands", "Disconnect"), "network.slash", "network-offline",
     [](const ConnectionCommands& c) { return c.showsDisconnect(); }},
    {Id::Connect, Section::Connection, "connect",
     QT_TRANSLATE_NOOP("PanelCommands", "Connect (%1)"), "network", "network-wired",
     [](const ConnectionCommands& c) { return c.showsConnect(); },
     &ConnectionCommands::connectProfiles},
    {Id::UseAuthKey, Section::Connection, "useAuthKey",
     QT_TRANSLATE_NOOP("PanelCommands", "Use Auth Key..."), "key", "dialog-password",
     [](const ConnectionCommands& c) { return c.showsAuthKey(); }},
    {Id::Refresh, Section::General, "refresh",
     QT_TRANSLATE_NOOP("PanelCommands", "Refresh"), "arrow.clockwise", "view-refresh", always},
    {Id::CheckForUpdates, Section::General, "checkForUpdates",
     QT_TRANSLATE_NOOP("PanelCommands", "Check for Updates..."), "arrow.down.circle",
     "system-software-update", always},
    {Id::Website, Section::General, "website",
     QT_TRANSLATE_NOOP("PanelCommands", "Website"), "globe", "web-browser", always},
    {Id::Quit, Section::Application, "quit",
     QT_TRANSLATE_NOOP("PanelCommands", "Quit Corvane Network"), "xmark.circle",
     "application-exit", always},
};
// clang-format on

} // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const Command> all()
{
    return table;
}

const Command& of(Id id)
{
    for (const Command& command : table) {
        if (command.id == id)
            return command;
    }
    // An Id without a row would end here, which is undefined behaviour: a new enumerator needs its
    // table entry.
    Q_UNREACHABLE();
}

QString title(const Command& command, const ConnectionCommands& state)
{
    // The table only marks its texts for translation; the lookup happens on each call, so it
    // follows the translator installed then.
    const QString text = QCoreApplication::translate("PanelCommands", command.text);
    // Having profiles isn't enough: SwitchNetwork lists some, but its text has no "%1" to fill, so
    // it returns unchanged.
    if (!command.profiles || std::string_view(command.text).find("%1") == std::string_view::npos)
        return text;
    // With two connectProfiles, "Connect (%1)" becomes "Connect (2)".
    return text.arg((state.*command.profiles).size());
}

} // namespace PanelCommands
