#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The status document printed by "status --json", reduced to the members the app reads.
// Only the refresh uses these; the rest of the app sees DeviceInfo. StatusResponse, the
// map form, serves only tests, fuzzers and benchmarks as the reference for StatusEntries.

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

// One peer with its node key, as the document lists it.
struct PeerEntry
{
    QString nodeKey;
    PeerInfo peer;
};

// The same document with its peers in document order, for a caller that sorts them anyway and
// has no use for a map. A node key may occur more than once; the last occurrence counts.
struct StatusEntries
{
    QString backendState;
    std::optional<SelfNode> selfNode;
    std::optional<std::vector<PeerEntry>> peers;
};
