#pragma once

#include <QByteArray>

class SimulatedWorld;

// Renders what "switch --list" prints: a header line, then one row per profile with the id,
// the network and the account in aligned columns, "*" directly after the current account.
// Pure; any thread.
class ProfileListWriter
{
public:
    static QByteArray write(const SimulatedWorld& world);
};
