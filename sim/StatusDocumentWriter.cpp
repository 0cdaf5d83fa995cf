/*
 * Turns the simulated world, seen at one instant, into the two status outputs. Both take the
 * current profile, look up its network and build a PeerGenerator from that network's name and
 * seed, then ask it for peers by index. The JSON form passes one JsonTextWriter from member to
 * member, and writeSelf and writePeer each add one key with its complete object.
 */
#include "StatusDocumentWriter.h"

#include "JsonTextWriter.h"
#include "PeerGenerator.h"
#include "SimulatedWorld.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

using State = SimulatedWorld::BackendState;

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

QString thisSystem()
{
#ifdef Q_OS_MACOS
    return u"macOS"_s;
#else
    return u"linux"_s;
#endif
}

// network is null when there is no current profile or its network is not found. Self is still
// written then, with a null key, the machine's name and no addresses.
void writeSelf(JsonTextWriter& json, const SimulatedWorld& world, const PeerGenerator* network,
               State state, qint64 nowMs)
{
    const SimProfile* profile = world.currentProfile();
    json.key("Self");
    json.beginObject();
    if (profile && network) {
        json.member("PublicKey", profile->nodeKey);
        json.member("HostName", profile->hostName);
        json.member("DNSName", network->dnsName(PeerGenerator::dnsLabel(profile->hostName)));
    } else {
        json.key("PublicKey");
        json.nullValue();
        json.member("HostName", world.settings().machineName);
        json.member("DNSName", QString());
    }
    json.member("OS", thisSystem());
    json.member("MeshIPs",
                profile && network ? network->selfAddresses(profile->nodeKey) : QStringList());
    json.member("Online", state == State::Running);
    json.member("Region", u"eu-central"_s);
    // Simulated traffic follows the clock, not the time since the start: at nowMs 1700000123456
    // this is 123, giving 222753 received and 120171 sent bytes. It falls back to 0 every 100,000
    // seconds.
    const qint64 uptimeS = nowMs / 1000 % 100'000;
    json.member("RxBytes", state == State::Running ? uptimeS * 1811 : 0);
    json.member("TxBytes", state == State::Running ? uptimeS * 977 : 0);
    json.member("Created", isoTime(profile ? profile->createdMs : nowMs));
    json.member("LastSeen", isoTime(nowMs));
    json.member("Tags", QStringList());
    json.endObject();
}

void writePeer(JsonTextWriter& json, const SimPeer& peer)
{
    json.key(peer.nodeKey.toLatin1());
    json.beginObject();
    json.member("PublicKey", peer.nodeKey);
    json.member("HostName", peer.hostName);
    json.member("DNSName", peer.dnsName);
    json.member("OS", peer.os);
    json.member("MeshIPs", peer.meshIPs);
    json.member("Online", peer.online);
    json.member("Region", peer.region);
    json.member("LastSeen", isoTime(peer.lastSeenMs));
    json.member("RxBytes", peer.rxBytes);
    json.member("TxBytes", peer.txBytes);
    json.member("Tags", peer.tags);
    json.endObject();
}

} // namespace

QByteArray StatusDocumentWriter::document(const SimulatedWorld& world, qint64 nowMs,
                                          const StatusDocumentOptions& options)
{
    // State, health and peers all use the same nowMs, so a world about to leave Starting cannot
    // show two states in one document.
    const State state = world.backendState(nowMs);
    const SimProfile* profile = world.currentProfile();
    const SimNetwork* network = profile ? world.findNetwork(profile->network) : nullptr;
    // Built for a stopped world too, since Self takes its DNS name and addresses from it.
    const std::optional<PeerGenerator> peers =
        network ? std::optional<PeerGenerator>(std::in_place, network->name, network->seed)
                : std::nullopt;
    // True only with a network, so peers holds a value wherever the peer loop dereferences it.
    const bool showsPeers = network && (state == State::Starting || state == State::Running);
    const int peerCount = network ? options.peerCount.value_or(world.peerCount(*network)) : 0;

    QByteArray out;
    // A size guess to spare regrowth, not a limit: 12 shown peers reserve 2048 + 7200 = 9248
    // bytes.
    out.reserve(2048 + (showsPeers ? qsizetype(peerCount) * 600 : 0));
    JsonTextWriter json(out);
    json.beginObject();
    json.key("Version");
    // The bytes 0xff and 0xfe occur in no valid UTF-8 text. They go in raw because a QString could
    // not carry them through unchanged.
    json.rawUtf8Value(options.invalidUtf8 ? QByteArray(version) + "\xff\xfe" : QByteArray(version));
    json.member("BackendState", SimulatedWorld::stateWord(state));
    json.member("TUN", true);
    if (profile) {
        json.member("LoginServer", profile->loginServer);
        json.member("ControlPlane", world.serverKind(profile->loginServer));
    } else {
        json.key("LoginServer");
        json.nullValue();
        json.key("ControlPlane");
        json.nullValue();
    }
    json.key("CurrentNetwork");
    if (profile && network) {
        json.beginObject();
        json.member("Name", network->name);
        json.member("Account", profile->account);
        json.member("ProfileID", profile->id);
        json.member("DNSSuffix", PeerGenerator::dnsSuffix(network->name));
        json.member("PeerCount", peerCount);
        json.endObject();
    } else {
        json.nullValue();
    }
    json.member("Health", world.health(nowMs));
    writeSelf(json, world, peers ? &*peers : nullptr, state, nowMs);

    json.key("Peer");
    if (showsPeers) {
        json.beginObject();
        for (int i = 0; i < peerCount; ++i)
            writePeer(json, peers->peer(i, nowMs));
        json.endObject();
    } else {
        json.nullValue();
    }

    // Comes last, so that out.size() already counts the other members. Whole lines of 1000 dots
    // are added, so the result overshoots: from 3500 bytes with 5000 asked for, two lines are
    // written.
    if (options.padToBytes > out.size()) {
        static const QString line = QString(1000, u'.');
        json.key("Padding");
        json.beginArray();
        while (out.size() < options.padToBytes)
            json.value(line);
        json.endArray();
    }
    json.endObject();
    return out;
}

QByteArray StatusDocumentWriter::summary(const SimulatedWorld& world, qint64 nowMs,
                                         std::optional<int> peerCount)
{
    const State state = world.backendState(nowMs);
    QString text = SimulatedWorld::stateWord(state) + u'\n';
    const SimProfile* profile = world.currentProfile();
    const SimNetwork* network = profile ? world.findNetwork(profile->network) : nullptr;
    if (profile && network) {
        const PeerGenerator peers(network->name, network->seed);
        const int count = peerCount.value_or(world.peerCount(*network));
        int online = 0;
        // Generates each peer just to count the online ones, whatever the state, so a stopped
        // world lists counts too.
        for (int i = 0; i < count; ++i)
            online += peers.peer(i, nowMs).online ? 1 : 0;
        // One arg call with all the texts fills the places in a single pass, so a "%2" inside an
        // account name is not taken for a place.
        text += u"  network  %1 as %2 (profile %3, login server %4)\n"_s.arg(
            network->name, profile->account, profile->id, profile->loginServer);
        text += u"  device   %1  %2\n"_s.arg(profile->hostName,
                                             peers.selfAddresses(profile->nodeKey).join(u"  "));
        text += u"  peers    %1, %2 online\n"_s.arg(count).arg(online);
    }
    for (const QString& note : world.health(nowMs))
        text += u"  note     "_s + note + u'\n';
    return text.toUtf8();
}
