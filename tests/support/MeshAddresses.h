#pragma once

#include <QHostAddress>
#include <QString>

// Whether an address lies in the mesh network's ranges (100.64.0.0/10 and fd00::/8).
inline bool inMeshV4(const QString& address)
{
    return QHostAddress(address).isInSubnet(QHostAddress(QStringLiteral("100.64.0.0")), 10);
}

inline bool inMeshV6(const QString& address)
{
    const QHostAddress parsed(address);
    return parsed.protocol() == QAbstractSocket::IPv6Protocol &&
           parsed.isInSubnet(QHostAddress(QStringLiteral("fd00::")), 8);
}
