/*
 * Turns a status response into the flat values of a snapshot, with the devices in a stable order.
 * Text is decoded first and then takes the same path as a ready response; text that does not
 * decode gives no snapshot at all. Parts missing from a response leave the matching fields at
 * their defaults.
 */
#include "StatusSnapshot.h"

#include "CodePointOrder.h"
#include "StatusDocument.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

std::optional<StatusSnapshot> StatusSnapshot::fromStatusText(const QString& text)
{
    const std::optional<StatusResponse> response = StatusDocument::decode(text.toUtf8());
    if (!response)
        return std::nullopt;
    return fromResponse(*response);
}

StatusSnapshot StatusSnapshot::fromResponse(const StatusResponse& response)
{
    StatusSnapshot snapshot;
    snapshot.backendState = response.backendState;
    if (const std::optional<SelfNode>& self = response.selfNode) {
        // Both must hold: a "Running" backend whose own node is offline is not connected.
        snapshot.isConnected = response.backendState == u"Running"_s && self->online;
        if (!self->meshIPs.isEmpty())
            snapshot.ipAddress = self->meshIPs.first();
        snapshot.hostname = self->hostName;
    }
    if (response.peer)
        snapshot.devices = sortedDevices(*response.peer);
    return snapshot;
}

QList<DeviceInfo> StatusSnapshot::sortedDevices(const QHash<QString, PeerInfo>& peers)
{
    // Normalising is the costly part, so each host name is keyed once, not per comparison.
    struct Entry
    {
        QByteArray key;
        // Borrowed from peers, which stays unchanged while the entries live, so sorting moves
        // pointers and not whole records.
        const QString* nodeKey;
        const PeerInfo* peer;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(peers.size()));
    for (auto it = peers.cbegin(); it != peers.cend(); ++it)
        entries.push_back({CodePointOrder::sortKey(it->hostName), &it.key(), &it.value()});

    // Hash order is arbitrary and std::sort is not stable, so the comparison must settle every tie
    // itself. Node keys are unique in the hash: two peers named "nas" under "k1" and "k2" come out
    // in that order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (const int order = a.key.compare(b.key); order != 0)
            return order < 0;
        // Same name: order by key so that such devices keep their places from poll to poll.
        return *a.nodeKey < *b.nodeKey;
    });

    QList<DeviceInfo> devices;
    devices.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries) {
        const PeerInfo& peer = *entry.peer;
        devices.append(DeviceInfo{*entry.nodeKey, peer.hostName, peer.dnsName, peer.meshIPs,
                                  peer.online, peer.os});
    }
    return devices;
}
