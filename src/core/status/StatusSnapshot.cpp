#include "core/status/StatusSnapshot.h"

#include "core/status/CodePointOrder.h"
#include "core/status/StatusDocument.h"

#include <QHashSeed>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Sorts the peers by host name (node key on ties) and moves them into devices. A node key
// listed more than once keeps its last occurrence, as a map read from the document would.
QList<DeviceInfo> devicesByHostName(std::vector<PeerEntry>& peers, bool mayRepeatKeys)
{
    const size_t count = peers.size();
    std::vector<bool> superseded;
    if (mayRepeatKeys && count > 1) {
        // Open addressing over indexes: no allocation per peer, unlike a set of keys.
        size_t slots = 2;
        while (slots < count * 2)
            slots *= 2;
        std::vector<quint32> table(slots, quint32(-1));
        // Qt's seeded hash takes its fast path; with no seed it falls back to a slower one.
        const size_t seed = QHashSeed::globalSeed();
        superseded.assign(count, false);
        for (size_t i = 0; i < count; ++i) {
            size_t slot = qHash(peers[i].nodeKey, seed) & (slots - 1);
            while (table[slot] != quint32(-1) && peers[table[slot]].nodeKey != peers[i].nodeKey)
                slot = (slot + 1) & (slots - 1);
            if (table[slot] != quint32(-1))
                superseded[table[slot]] = true;
            table[slot] = quint32(i);
        }
    }

    // Normalising is the costly part, so each host name is keyed once, into one buffer for all.
    // The first eight key bytes, big-endian, settle most comparisons without touching it.
    struct Entry
    {
        quint64 prefix;
        quint32 offset;
        quint32 length;
        quint32 peer;
    };
    QByteArray keys;
    keys.reserve(qsizetype(count) * 16);
    std::vector<Entry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (!superseded.empty() && superseded[i])
            continue;
        const qsizetype offset = keys.size();
        CodePointOrder::appendSortKey(peers[i].peer.hostName, keys);
        const size_t length = size_t(keys.size() - offset);
        unsigned char head[8] = {};
        std::memcpy(head, keys.constData() + offset, std::min<size_t>(length, 8));
        entries.push_back(
            {qFromBigEndian<quint64>(head), quint32(offset), quint32(length), quint32(i)});
    }

    const char* const keyBytes = keys.constData();
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Zero padding orders a shorter key first only where the longer one goes on, so equal
        // prefixes still need the whole keys.
        const int order = QByteArrayView(keyBytes + a.offset, a.length)
                              .compare(QByteArrayView(keyBytes + b.offset, b.length));
        if (order != 0)
            return order < 0;
        // Same name: order by key so that such devices keep their places from poll to poll.
        return peers[a.peer].nodeKey < peers[b.peer].nodeKey;
    });

    QList<DeviceInfo> devices;
    devices.reserve(qsizetype(entries.size()));
    for (const Entry& entry : entries) {
        PeerEntry& item = peers[entry.peer];
        PeerInfo& peer = item.peer;
        devices.append(DeviceInfo{std::move(item.nodeKey), std::move(peer.hostName),
                                  std::move(peer.dnsName), std::move(peer.meshIPs), peer.online,
                                  std::move(peer.os)});
    }
    return devices;
}

QList<DeviceInfo> devicesByHostName(const QHash<QString, PeerInfo>& peers)
{
    // Copies share the strings; the sort then takes them apart like decoded entries.
    std::vector<PeerEntry> entries;
    entries.reserve(size_t(peers.size()));
    for (auto it = peers.cbegin(); it != peers.cend(); ++it)
        entries.push_back({it.key(), it.value()});
    return devicesByHostName(entries, false);
}

// Everything but the devices.
template<typename Response> StatusSnapshot snapshotOf(const Response& response)
{
    StatusSnapshot snapshot;
    snapshot.backendState = response.backendState;
    if (const std::optional<SelfNode>& self = response.selfNode) {
        snapshot.isConnected = response.backendState == u"Running"_s && self->online;
        if (!self->meshIPs.isEmpty())
            snapshot.ipAddress = self->meshIPs.first();
        snapshot.hostname = self->hostName;
    }
    return snapshot;
}

StatusSnapshot snapshotWithDevices(StatusEntries& response)
{
    StatusSnapshot snapshot = snapshotOf(response);
    // The decoded entries are given up: their fields move into the devices.
    if (response.peers)
        snapshot.devices = devicesByHostName(*response.peers, true);
    return snapshot;
}

} // namespace

std::optional<StatusSnapshot> StatusSnapshot::fromStatusText(const QString& text)
{
    return fromStatusBytes(text.toUtf8());
}

std::optional<StatusSnapshot> StatusSnapshot::fromStatusBytes(QByteArrayView utf8)
{
    std::optional<StatusEntries> response = StatusDocument::decodeEntries(utf8);
    if (!response)
        return std::nullopt;
    return snapshotWithDevices(*response);
}

std::optional<StatusSnapshot> StatusSnapshot::fromStatusBytes(QByteArray&& utf8)
{
    // The buffer outlives the entries, in case they point into it.
    QByteArray bytes = std::move(utf8);
    std::optional<StatusEntries> response = StatusDocument::decodeEntries(std::move(bytes));
    if (!response)
        return std::nullopt;
    return snapshotWithDevices(*response);
}

StatusSnapshot StatusSnapshot::fromResponse(const StatusResponse& response)
{
    StatusSnapshot snapshot = snapshotOf(response);
    if (response.peer)
        snapshot.devices = devicesByHostName(*response.peer);
    return snapshot;
}

QList<DeviceInfo> StatusSnapshot::sortedDevices(const QHash<QString, PeerInfo>& peers)
{
    return devicesByHostName(peers);
}
