#pragma once

#include "core/profiles/NetworkProfile.h"

#include <QList>
#include <QString>

// Reads the text printed by "switch --list": a header line, then one row per profile with
// the id, the network name and the account, the current one marked with a trailing "*".
// Pure; any thread.
class ProfileList
{
public:
    static QList<NetworkProfile> parse(const QString& text);

    // Whether an id can go to the client as one plain argument: not empty, no leading "-"
    // (it would read as an option), no white space or control characters.
    static bool isPassableId(const QString& id);
};
