/*
 * Computes a simulated device from an index, a seed and a time, keeping nothing between calls.
 * peer() mixes seed and index into one 64-bit hash and takes the key, system, region, online
 * periods and counters from it. Names and addresses come from arithmetic on the index instead,
 * because hashed picks could collide. addressesOfSlot() numbers peers from slot 1 upwards and this
 * device from the top slots downwards, which keeps the two apart.
 */
#include "PeerGenerator.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// The three systems are drawn about evenly, so a repeated entry is a weight: a phone gets android
// in two draws of three.
struct DeviceKind
{
    QStringView name;
    std::array<QStringView, 3> systems;
};

constexpr std::array<QStringView, 24> owners{
    u"alex",  u"maria", u"jonas", u"priya", u"sam",   u"lena", u"omar",  u"yuki",
    u"ines",  u"tomas", u"nora",  u"felix", u"amara", u"leo",  u"sofia", u"ravi",
    u"clara", u"mateo", u"hana",  u"ben",   u"ada",   u"kofi", u"elif",  u"mina"};

// Twelve kinds: coprime with owners.size() + 1, which the name permutation relies on.
constexpr std::array<DeviceKind, 12> personalDevices{{
    {u"laptop", {u"linux", u"windows", u"macOS"}},
    {u"phone", {u"android", u"iOS", u"android"}},
    {u"desktop", {u"windows", u"linux", u"windows"}},
    {u"macbook", {u"macOS", u"macOS", u"macOS"}},
    {u"tablet", {u"iOS", u"android", u"iOS"}},
    {u"thinkpad", {u"linux", u"linux", u"windows"}},
    {u"pixel", {u"android", u"android", u"android"}},
    {u"iphone", {u"iOS", u"iOS", u"iOS"}},
    {u"workstation", {u"linux", u"linux", u"linux"}},
    {u"ipad", {u"iOS", u"iOS", u"iOS"}},
    {u"steamdeck", {u"linux", u"linux", u"linux"}},
    {u"surface", {u"windows", u"windows", u"windows"}},
}};

constexpr std::array<DeviceKind, 10> servers{{
    {u"nas", {u"linux", u"linux", u"freebsd"}},
    {u"db", {u"linux", u"linux", u"linux"}},
    {u"web", {u"linux", u"linux", u"linux"}},
    {u"ci-runner", {u"linux", u"linux", u"linux"}},
    {u"gateway", {u"freebsd", u"openbsd", u"linux"}},
    {u"backup", {u"linux", u"linux", u"linux"}},
    {u"build", {u"linux", u"linux", u"macOS"}},
    {u"monitor", {u"linux", u"linux", u"linux"}},
    {u"proxy", {u"linux", u"openbsd", u"linux"}},
    {u"win-build", {u"windows", u"windows", u"windows"}},
}};

constexpr std::array<QStringView, 6> regions{u"eu-central", u"eu-west",  u"us-east",
                                             u"us-west",    u"ap-south", u"ap-east"};

constexpr quint32 meshV4Base = 0x64400000;     // 100.64.0.0
constexpr quint32 meshV4HostMask = 0x003FFFFF; // the 22 host bits of a /10
constexpr quint32 selfSlotsTop = meshV4HostMask;
// Slots 4190208 to 4194303 belong to selfAddresses(); a peer would reach them only from index
// 4190207 on.
constexpr quint32 selfSlotCount = 4096;

} // namespace

PeerGenerator::PeerGenerator(QStringView network, quint64 seed)
    : m_dnsSuffix(dnsSuffix(network)), m_seed(seed)
{}

SimPeer PeerGenerator::peer(int index, qint64 nowMs) const
{
    // mix() is one-to-one, so distinct indexes give distinct hashes. The key starts with this hash
    // in hex, which makes keys unique within a network.
    const quint64 h = mix(m_seed ^ mix(quint64(index) + 1));
    SimPeer p;

    p.nodeKey.reserve(5 + 64);
    p.nodeKey += "node:"_L1;
    for (quint64 part = h, round = 0; round < 4; ++round, part = mix(part + round))
        p.nodeKey += QString::number(part, 16).rightJustified(16, u'0');

    // Every fifth device is a server; the rest are people's devices. Both numberings are
    // bijections, so names never repeat within a network.
    const bool server = index % 5 == 4;
    const DeviceKind* kind = nullptr;
    if (server) {
        // The seed only shifts the start. With a shift of 3, index 4 gives s = 3, ci-runner-01,
        // and index 39 gives s = 10, nas-02.
        const quint64 s = quint64(index / 5) + (m_seed >> 8) % servers.size();
        kind = &servers[s % servers.size()];
        p.hostName = kind->name.toString() + u'-' +
                     QString::number(s / servers.size() + 1).rightJustified(2, u'0');
        p.tags = {u"tag:server"_s};
    } else {
        const quint64 personal = quint64(index / 5) * 4 + index % 5;
        const quint64 block = owners.size() * personalDevices.size();
        const quint64 q = personal % block;
        const quint64 owner = (q + (m_seed >> 16)) % owners.size();
        // Adding q / 24 moves the device on by one after a full round of owners, so an owner meets
        // all twelve kinds within a block of 288 names. Without it, names would repeat after 24
        // devices. From personal number 288 on, a suffix starting at -2 keeps them apart.
        const quint64 device = (q / owners.size() + q + (m_seed >> 24)) % personalDevices.size();
        kind = &personalDevices[device];
        p.hostName = owners[owner].toString() + u'-' + kind->name.toString();
        if (const quint64 round = personal / block; round > 0)
            p.hostName += u'-' + QString::number(round + 1);
    }
    p.os = kind->systems[(h >> 12) % kind->systems.size()].toString();
    p.dnsName = dnsName(p.hostName);
    p.meshIPs = addressesOfSlot(quint32(index) + 1);
    p.region = regions[(h >> 4) % regions.size()].toString();

    // Each device comes and goes on its own period of 20 to 120 seconds.
    const qint64 nowS = nowMs / 1000;
    const qint64 period = 20 + qint64((h >> 20) % 101);
    // The phase keeps devices from changing together. With period 30 and phase 10, second 100 lies
    // in epoch 3, which began at second 80.
    const qint64 phase = qint64((h >> 28) % quint64(period));
    const qint64 epoch = (nowS + phase) / period;
    const quint64 roll = mix(h ^ quint64(epoch)) % 100;
    p.online = roll < (server ? 95u : 70u);
    const qint64 epochStartS = epoch * period - phase;
    // An offline device was last seen up to 599 seconds before its epoch began, a time that stands
    // still until the next epoch.
    p.lastSeenMs = p.online ? nowMs : (epochStartS - qint64((h >> 36) % 600)) * 1000;

    // The rate works as bits a second: 800 adds 100 bytes each second, online or not. The counters
    // fall back when the seconds reach a multiple of 10^9.
    const qint64 rate = 1 + qint64((h >> 40) % 20000);
    p.rxBytes = qint64((h >> 8) % 5'000'000'000ULL) + nowS % 1'000'000'000 * rate / 8;
    p.txBytes = p.rxBytes / 3 + qint64((h >> 44) % 1'000'000);
    return p;
}

QStringList PeerGenerator::selfAddresses(QStringView nodeKey) const
{
    return addressesOfSlot(selfSlotsTop - quint32(stableHash(nodeKey) % selfSlotCount));
}

QString PeerGenerator::dnsName(QStringView hostLabel) const
{
    return hostLabel.toString() + u'.' + m_dnsSuffix + u'.';
}

QString PeerGenerator::dnsSuffix(QStringView network)
{
    return network.toString() + u".corvane.example"_s;
}

// Turns other characters into dashes one by one: "Jonas's iPhone" becomes jonas-s-iphone. Trailing
// dashes go after the cut to 63, since the cut can expose one. If nothing is left, the label is
// "device".
QString PeerGenerator::dnsLabel(QStringView hostName)
{
    QString label;
    label.reserve(hostName.size());
    for (const QChar c : hostName) {
        const QChar lower = c.toLower();
        const bool keep = (lower >= u'a' && lower <= u'z') || (lower >= u'0' && lower <= u'9');
        label += keep ? lower : u'-';
    }
    while (label.startsWith(u'-'))
        label.remove(0, 1);
    label.truncate(63);
    while (label.endsWith(u'-'))
        label.chop(1);
    return label.isEmpty() ? u"device"_s : label;
}

// Each step can be undone, so different inputs give different outputs; the unique keys in peer()
// rest on that.
quint64 PeerGenerator::mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

quint64 PeerGenerator::stableHash(QStringView text)
{
    quint64 hash = 0xCBF29CE484222325ULL;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

QStringList PeerGenerator::addressesOfSlot(quint32 slot) const
{
    // An odd multiplier is a bijection modulo 2^22: distinct slots, distinct addresses.
    const quint32 hostBits = (slot * 0x9E3779B1u + quint32(m_seed)) & meshV4HostMask;
    const quint32 v4 = meshV4Base | hostBits;
    const QString ipv4 =
        u"%1.%2.%3.%4"_s.arg(v4 >> 24).arg((v4 >> 16) & 0xff).arg((v4 >> 8) & 0xff).arg(v4 & 0xff);

    // fd00::/8 with a 40-bit global id of the network; the last 32 bits repeat the IPv4 address.
    const quint64 globalId = mix(m_seed ^ 0xfd) & 0xFFFFFFFFFFULL;
    // A zero group becomes 1, so that "::" covers the whole run of zeros next to it, exactly three
    // groups.
    const quint32 group1 = quint32(globalId >> 16) & 0xffff;
    const quint32 group2 = quint32(globalId) & 0xffff;
    const QString ipv6 =
        u"fd%1:%2:%3::%4:%5"_s.arg(quint32(globalId >> 32) & 0xff, 2, 16, QChar(u'0'))
            .arg(group1 ? group1 : 1, 0, 16)
            .arg(group2 ? group2 : 1, 0, 16)
            .arg(v4 >> 16, 0, 16)
            .arg(v4 & 0xffff, 0, 16);
    return {ipv4, ipv6};
}
