#pragma once

#include "core/PlatformProfile.h"

#include <QString>
#include <QStringList>

// The built-in texts that tell the system's service manager how to run the installed daemon:
// a launchd property list or a systemd unit, chosen by the profile. Pure; any thread.
class ServiceDefinition
{
public:
    // The text for the profile's service format.
    static QString text(const PlatformProfile& profile);
    // No line feed after the closing root tag.
    static QString launchdPropertyList(const PlatformProfile& profile);
    static QString systemdUnit(const PlatformProfile& profile);

    // The installed daemon followed by its four arguments.
    static QStringList daemonCommandLine(const PlatformProfile& profile);
    static QString installedDaemon(const PlatformProfile& profile);
    static QString installedClient(const PlatformProfile& profile);
};
