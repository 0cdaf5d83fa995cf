#pragma once

#include "core/PlatformProfile.h"

#include <QString>
#include <QStringList>

// The built-in texts that tell the system's service manager how to run the installed daemon:
// a launchd property list or a systemd unit, chosen by the profile, and on Linux the polkit
// rule that lets a user at the computer start that unit. Pure; any thread.
class ServiceDefinition
{
public:
    // The text for the profile's service format.
    static QString text(const PlatformProfile& profile);
    // No line feed after the closing root tag.
    static QString launchdPropertyList(const PlatformProfile& profile);
    static QString systemdUnit(const PlatformProfile& profile);
    // The unit's name as systemd knows it: the installed definition's file name.
    static QString systemdUnitName(const PlatformProfile& profile);
    // A polkit rule (JavaScript) that lets the subject of an active local session start the
    // unit without an administrator's password, and allows nothing else: every other verb,
    // unit, action or subject is left to the rules after it.
    static QString polkitRule(const PlatformProfile& profile);

    // The installed daemon followed by its four arguments.
    static QStringList daemonCommandLine(const PlatformProfile& profile);
    static QString installedDaemon(const PlatformProfile& profile);
    static QString installedClient(const PlatformProfile& profile);
};
