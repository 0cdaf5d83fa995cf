#pragma once

#include <QMetaType>
#include <QString>

// One login profile (a network and an account) known to the daemon, with this device's
// remembered address and host name in that network.
struct NetworkProfile
{
    QString id;
    QString networkName;
    QString loginName;
    bool isCurrent = false;
    QString ipAddress;
    QString hostname;

    friend bool operator==(const NetworkProfile&, const NetworkProfile&) = default;
};

Q_DECLARE_METATYPE(NetworkProfile)
