// The status decoder and the device list built from it: a document that decodes gives one
// device per peer, sorted by host name in code-point order, unique by key, fields unchanged.
#include "FuzzInput.h"

#include "core/status/CodePointOrder.h"
#include "core/status/StatusDocument.h"
#include "core/status/StatusSnapshot.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzInput::bytes(data, size);
    const std::optional<StatusResponse> response = StatusDocument::decode(input);
    // The reader keeps its parser between calls; nothing may carry over from one to the next.
    FUZZ_CHECK(StatusDocument::decode(input) == response);
    // The poll's own path decodes the peers in document order and sorts them in place; it must
    // agree with the map in everything.
    const std::optional<StatusSnapshot> snapshot = StatusSnapshot::fromStatusBytes(input);
    FUZZ_CHECK(snapshot.has_value() == response.has_value());
    if (!response || !response->peer) {
        FUZZ_CHECK(!snapshot || snapshot->devices.isEmpty());
        return 0;
    }

    const QHash<QString, PeerInfo>& peers = *response->peer;
    const QList<DeviceInfo> devices = StatusSnapshot::sortedDevices(peers);
    FUZZ_CHECK(snapshot->devices == devices);
    FUZZ_CHECK(devices.size() == peers.size());
    QSet<QString> keys;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const DeviceInfo& device = devices.at(i);
        FUZZ_CHECK(!keys.contains(device.id()));
        keys.insert(device.id());
        const auto peer = peers.constFind(device.nodeKey);
        FUZZ_CHECK(peer != peers.cend());
        FUZZ_CHECK(device.hostName == peer->hostName && device.dnsName == peer->dnsName &&
                   device.meshIPs == peer->meshIPs && device.online == peer->online &&
                   device.os == peer->os);
        const QString name = device.displayName();
        FUZZ_CHECK(name == device.hostName ||
                   (!name.isEmpty() && !name.contains(u'.') && device.dnsName.contains(name)));
        FUZZ_CHECK(DeviceInfo::fromJson(device.toJson()) == device);
        if (i > 0) {
            const DeviceInfo& before = devices.at(i - 1);
            const int order = CodePointOrder::compare(before.hostName, device.hostName);
            FUZZ_CHECK(order < 0 || (order == 0 && before.nodeKey < device.nodeKey));
        }
    }
    return 0;
}
