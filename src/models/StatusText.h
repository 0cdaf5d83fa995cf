#pragma once

#include <QString>

class DaemonManager;
struct StatusProblem;

// The connection state as the panel's header and the tray menu show it, in the user's language.
namespace StatusText {

// The controller's own state words are translated; a state word of the daemon's that the
// controller passes on as it came stays as it is.
QString shown(const DaemonManager& daemon);

// The line under the header while the status cannot be read: why, and where the client is
// missing, what to install.
QString problemLine(const StatusProblem& problem);
// The message says the client could not be started: it is not where the app looked.
bool isClientMissing(const QString& message);
// An error as the panel and the login form show it: a client that could not be started in the
// user's words (the path the app tried means nothing to them), any other message verbatim.
QString errorShown(const QString& message);

} // namespace StatusText
