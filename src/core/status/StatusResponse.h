#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The status document printed by "status --json", reduced to the members the app reads.
// Only the refresh uses these; the rest of the app sees DeviceInfo.

struct SelfNode
{
    QString hostName;
    QString dnsName;
    QStringList meshIPs;
    bool online = false;

    friend bool operator==(const SelfNode&, const SelfNode&) = default;
};

struct PeerInfo
{
    QString hostName;
    QString dnsName;
    QStringList meshIPs;
    bool online = false;
    QString os;

    friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

struct StatusResponse
{
    QString backendState;
    std::optional<SelfNode> selfNode;
    // Keyed by node key; absent when the document has no (or a null) "Peer".
    std::optional<QHash<QString, PeerInfo>> peer;

    friend bool operator==(const StatusResponse&, const StatusResponse&) = default;
};
