/*
 * Maps the controller state to one menu case: a live connection wins, then a needed login or
 * missing daemon, then known profiles.
 */
#include "models/ConnectionCommands.h"

ConnectionCommands ConnectionCommands::choose(bool isConnected, const QString& backendState,
                                              bool daemonInstalled,
                                              const QList<NetworkProfile>& profiles)
{
    ConnectionCommands result;
    if (isConnected) {
        result.which = Case::Connected;
        for (const NetworkProfile& profile : profiles) {
            // A lone current profile leaves this list empty, which hides the switch picker.
            if (!profile.isCurrent)
                result.switchProfiles.append(profile);
        }
    } else if (backendState == QLatin1String("NeedsLogin") || !daemonInstalled) {
        // Profiles stay unlisted here even when some exist.
        result.which = Case::NeedsLogin;
    } else if (!profiles.isEmpty()) {
        result.which = Case::HasProfiles;
        result.connectProfiles = profiles;
    }
    return result;
}
