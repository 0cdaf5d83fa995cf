/*
 * Prints a synthetic status document directly as tab-indented JSON text. A fixed header and footer
 * enclose one object per peer, and the varying peer fields come from one pseudo-random generator
 * that starts afresh for each document. The draws are therefore coupled: adding or removing one
 * shifts the values of every draw after it.
 */
#include "StatusDocumentGenerator.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A 64-bit linear congruential generator with a fixed start state, so every new instance yields
// the same sequence. The multiplication wraps modulo 2^64, which is well defined for unsigned
// types.
class Random
{
public:
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat with short periods, so the result comes from the
        // top 31 bits and stays below 2^31.
        return std::uint32_t(m_state >> 33);
    }
    // The result lies between 0 and bound - 1; bound must not be zero.
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }

private:
    std::uint64_t m_state = 0x2545F4914F6CDD1DULL;
};

QByteArray hexKey(Random& random)
{
    QByteArray key = "node:";
    // Zero padding keeps all keys the same length, 64 digits after the prefix: a draw of 0x2a
    // becomes 0000002a.
    for (int i = 0; i < 8; ++i)
        key += QByteArray::number(random.next(), 16).rightJustified(8, '0');
    return key;
}

// The index keeps names unique although stems repeat. Some stems hold a space, an apostrophe or
// multi-byte UTF-8 letters.
QByteArray hostName(Random& random, int index)
{
    static constexpr std::array<const char*, 8> stems = {
        "laptop", "Desktop", "build-server",   "Zo\xc3\xab's MacBook",
        "pi",     "nas",     "b\xc3\xbcro-pc", "iPhone"};
    return QByteArray(stems[random.below(stems.size())]) + '-' + QByteArray::number(index);
}

void appendPeer(QByteArray& out, Random& random, int index)
{
    static constexpr std::array<const char*, 5> systems = {"linux", "macOS", "windows", "iOS",
                                                           "android"};
    static constexpr std::array<const char*, 4> regions = {"eu-1", "us-2", "ap-1", "au-1"};
    const QByteArray key = hexKey(random);
    const QByteArray host = hostName(random, index);
    const QByteArray label = "host-" + QByteArray::number(index);
    // Spreads the index over three octets: 70000 gives 100.65.17.112.
    const QByteArray ipv4 = "100." + QByteArray::number(64 + index / 65536) + '.' +
                            QByteArray::number(index / 256 % 256) + '.' +
                            QByteArray::number(index % 256);
    const QByteArray ipv6 = "fd00:c0a1::" + QByteArray::number(index, 16);
    const bool online = random.below(10) < 7;
    char entry[2048];
    const int length = std::snprintf(
        entry, sizeof entry,
        "\t\t\"%s\": {\n"
        "\t\t\t\"PublicKey\": \"%s\",\n"
        "\t\t\t\"HostName\": \"%s\",\n"
        "\t\t\t\"DNSName\": \"%s.mesh-net.example.\",\n"
        "\t\t\t\"OS\": \"%s\",\n"
        "\t\t\t\"OwnerID\": %u,\n"
        "\t\t\t\"MeshIPs\": [\n\t\t\t\t\"%s\",\n\t\t\t\t\"%s\"\n\t\t\t],\n"
        "\t\t\t\"Endpoints\": [\n\t\t\t\t\"203.0.113.%u:41000\"\n\t\t\t],\n"
        "\t\t\t\"Region\": \"%s\",\n"
        "\t\t\t\"RxBytes\": %u,\n"
        "\t\t\t\"TxBytes\": %u,\n"
        "\t\t\t\"Created\": \"2024-03-%02uT10:%02u:00.123456789Z\",\n"
        "\t\t\t\"LastSeen\": \"2024-06-%02uT08:%02u:13Z\",\n"
        "\t\t\t\"Online\": %s,\n"
        "\t\t\t\"Direct\": false,\n"
        "\t\t\t\"Tags\": [\n\t\t\t\t\"tag:server\",\n\t\t\t\t\"tag:prod\"\n\t\t\t],\n"
        "\t\t\t\"Extra\": null,\n"
        "\t\t\t\"Expires\": \"2024-09-%02uT10:00:00Z\"\n"
        "\t\t}",
        key.constData(), key.constData(), host.constData(), label.constData(),
        systems[random.below(systems.size())], random.below(100000), ipv4.constData(),
        ipv6.constData(), random.below(256), regions[random.below(regions.size())], random.next(),
        random.next(), 1 + random.below(28), random.below(60), 1 + random.below(28),
        random.below(60), online ? "true" : "false", 1 + random.below(28));
    // snprintf returns the length the whole text needs, so 2048 or more means the entry was cut
    // off and would be broken JSON.
    if (length < 0 || length >= int(sizeof entry))
        std::abort();
    out.append(entry, length);
}

} // namespace

namespace StatusDocumentGenerator {

QByteArray document(int peers)
{
    Random random;
    QByteArray out;
    out.reserve(qsizetype(peers) * 1000 + 2048);
    out += "{\n"
           "\t\"Version\": \"1.0.0-dev\",\n"
           "\t\"BackendState\": \"Running\",\n"
           "\t\"Self\": {\n"
           "\t\t\"PublicKey\": \"node:self\",\n"
           "\t\t\"HostName\": \"workstation\",\n"
           "\t\t\"DNSName\": \"workstation.mesh-net.example.\",\n"
           "\t\t\"OS\": \"linux\",\n"
           "\t\t\"MeshIPs\": [\n\t\t\t\"100.64.0.1\",\n\t\t\t\"fd00:c0a1::1\"\n\t\t],\n"
           "\t\t\"Region\": \"eu-1\",\n"
           "\t\t\"Online\": true\n"
           "\t},\n"
           "\t\"Health\": null,\n"
           "\t\"DomainSuffix\": \"mesh-net.example\",\n"
           "\t\"Peer\": {\n";
    for (int i = 0; i < peers; ++i) {
        // The comma goes before each peer but the first, as JSON allows no trailing one.
        if (i > 0)
            out += ",\n";
        appendPeer(out, random, i);
    }
    out += "\n\t},\n"
           "\t\"Owners\": {\n\t\t\"1234\": {\n\t\t\t\"ID\": 1234,\n\t\t\t\"Account\": \"a@b.c\"\n"
           "\t\t}\n\t}\n"
           "}\n";
    return out;
}

} // namespace StatusDocumentGenerator
