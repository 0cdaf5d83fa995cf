#pragma once

#include <QString>

class DaemonManager;

// The connection state as the panel's header and the tray menu show it, in the user's language.
namespace StatusText {

// The controller's own state words are translated; a state word of the daemon's that the
// controller passes on as it came stays as it is.
QString shown(const DaemonManager& daemon);

} // namespace StatusText
