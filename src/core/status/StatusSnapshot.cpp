#include "StatusSnapshot.h"

#include "CodePointOrder.h"
#include "StatusDocument.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Peers is a const map (fields are copied) or one the caller gives up (fields are moved, which
// spares touching every string's shared data on a 10,000-device network).
template<typename Peers> QList<DeviceInfo> devicesByHostName(Peers& peers)
{
    using Iterator = decltype(peers.begin());
    // Normalising is the costly part, so each host name is keyed once, not per comparison.
    struct Entry
    {
        QByteArray key;
        Iterator peer;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(peers.size()));
    for (auto it = peers.begin(); it != peers.end(); ++it)
        entries.push_back({CodePointOrder::sortKey(it->hostName), it});

    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (const int order = a.key.compare(b.key); order != 0)
            return order < 0;
        // Same name: order by key so that such devices keep their places from poll to poll.
        return a.peer.key() < b.peer.key();
    });

    QList<DeviceInfo> devices;
    devices.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries) {
        auto& peer = entry.peer.value();
        if constexpr (std::is_const_v<Peers>) {
            devices.append(DeviceInfo{entry.peer.key(), peer.hostName, peer.dnsName, peer.meshIPs,
                                      peer.online, peer.os});
        } else {
            devices.append(DeviceInfo{entry.peer.key(), std::move(peer.hostName),
                                      std::move(peer.dnsName), std::move(peer.meshIPs), peer.online,
                                      std::move(peer.os)});
        }
    }
    return devices;
}

template<typename Response> StatusSnapshot snapshotOf(Response& response)
{
    StatusSnapshot snapshot;
    snapshot.backendState = response.backendState;
    if (const std::optional<SelfNode>& self = response.selfNode) {
        snapshot.isConnected = response.backendState == u"Running"_s && self->online;
        if (!self->meshIPs.isEmpty())
            snapshot.ipAddress = self->meshIPs.first();
        snapshot.hostname = self->hostName;
    }
    if (response.peer)
        snapshot.devices = devicesByHostName(*response.peer);
    return snapshot;
}

} // namespace

std::optional<StatusSnapshot> StatusSnapshot::fromStatusText(const QString& text)
{
    return fromStatusBytes(text.toUtf8());
}

std::optional<StatusSnapshot> StatusSnapshot::fromStatusBytes(QByteArrayView utf8)
{
    std::optional<StatusResponse> response = StatusDocument::decode(utf8);
    if (!response)
        return std::nullopt;
    return snapshotOf(*response);
}

StatusSnapshot StatusSnapshot::fromResponse(const StatusResponse& response)
{
    return snapshotOf(response);
}

QList<DeviceInfo> StatusSnapshot::sortedDevices(const QHash<QString, PeerInfo>& peers)
{
    return devicesByHostName(peers);
}
