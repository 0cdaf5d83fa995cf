#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QList>
#include <QString>

// Which lines the main menu's connection group shows for a controller state. Pure; the
// menu reads it on every notification and moves only what differs.
struct ConnectionCommands
{
    enum class Case
    {
        Connected,   // "Switch network" when another profile exists, then "Disconnect"
        NeedsLogin,  // needs a login or not installed: "Use Auth Key..." only
        HasProfiles, // the Connect picker, then "Use Auth Key..."
        Bare,        // "Use Auth Key..." only
    };

    Case which = Case::Bare;
    // The profiles each picker lists (empty when the picker is hidden).
    QList<NetworkProfile> switchProfiles;
    QList<NetworkProfile> connectProfiles;

    bool showsSwitch() const { return which == Case::Connected && !switchProfiles.isEmpty(); }
    bool showsDisconnect() const { return which == Case::Connected; }
    bool showsConnect() const { return which == Case::HasProfiles; }
    bool showsAuthKey() const { return which != Case::Connected; }

    static ConnectionCommands choose(bool isConnected, const QString& backendState,
                                     bool daemonInstalled, const QList<NetworkProfile>& profiles);

    friend bool operator==(const ConnectionCommands&, const ConnectionCommands&) = default;
};
