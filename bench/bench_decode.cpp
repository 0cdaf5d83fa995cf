#include "StatusDocument.h"
#include "StatusSnapshot.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Deterministic, so every run measures the same documents.
class Random
{
public:
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33);
    }
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }

private:
    std::uint64_t m_state = 0x2545F4914F6CDD1DULL;
};

QByteArray hexKey(Random& random)
{
    QByteArray key = "nodekey:";
    for (int i = 0; i < 8; ++i)
        key += QByteArray::number(random.next(), 16).rightJustified(8, '0');
    return key;
}

QByteArray hostName(Random& random, int index)
{
    static constexpr std::array<const char*, 8> stems = {
        "laptop", "Desktop", "build-server",   "Zo\xc3\xab's MacBook",
        "pi",     "nas",     "b\xc3\xbcro-pc", "iPhone"};
    return QByteArray(stems[random.below(stems.size())]) + '-' + QByteArray::number(index);
}

// One peer as the daemon prints it (indented, with the members the app skips).
void appendPeer(QByteArray& out, Random& random, int index)
{
    static constexpr std::array<const char*, 5> systems = {"linux", "macOS", "windows", "iOS",
                                                           "android"};
    static constexpr std::array<const char*, 4> relays = {"fra", "nyc", "sin", "syd"};
    const QByteArray key = hexKey(random);
    const QByteArray host = hostName(random, index);
    const QByteArray label = "host-" + QByteArray::number(index);
    const QByteArray ipv4 = "100." + QByteArray::number(64 + index / 65536) + '.' +
                            QByteArray::number(index / 256 % 256) + '.' +
                            QByteArray::number(index % 256);
    const QByteArray ipv6 = "fd7a:115c:a1e0::" + QByteArray::number(index, 16);
    const bool online = random.below(10) < 7;
    char entry[2048];
    const int length = std::snprintf(
        entry, sizeof entry,
        "\t\t\"%s\": {\n"
        "\t\t\t\"ID\": \"n%uCNTRL\",\n"
        "\t\t\t\"PublicKey\": \"%s\",\n"
        "\t\t\t\"HostName\": \"%s\",\n"
        "\t\t\t\"DNSName\": \"%s.mesh-net.example.\",\n"
        "\t\t\t\"OS\": \"%s\",\n"
        "\t\t\t\"UserID\": %u,\n"
        "\t\t\t\"MeshIPs\": [\n\t\t\t\t\"%s\",\n\t\t\t\t\"%s\"\n\t\t\t],\n"
        "\t\t\t\"AllowedIPs\": [\n\t\t\t\t\"%s/32\",\n\t\t\t\t\"%s/128\"\n\t\t\t],\n"
        "\t\t\t\"Addrs\": [\n\t\t\t\t\"203.0.113.%u:41641\"\n\t\t\t],\n"
        "\t\t\t\"CurAddr\": \"\",\n"
        "\t\t\t\"Relay\": \"%s\",\n"
        "\t\t\t\"RxBytes\": %u,\n"
        "\t\t\t\"TxBytes\": %u,\n"
        "\t\t\t\"Created\": \"2024-03-%02uT10:%02u:00.123456789Z\",\n"
        "\t\t\t\"LastWrite\": \"0001-01-01T00:00:00Z\",\n"
        "\t\t\t\"LastSeen\": \"2024-06-%02uT08:%02u:13Z\",\n"
        "\t\t\t\"LastHandshake\": \"0001-01-01T00:00:00Z\",\n"
        "\t\t\t\"Online\": %s,\n"
        "\t\t\t\"ExitNode\": false,\n"
        "\t\t\t\"ExitNodeOption\": false,\n"
        "\t\t\t\"Active\": false,\n"
        "\t\t\t\"PeerAPIURL\": [\n\t\t\t\t\"http://%s:%u\"\n\t\t\t],\n"
        "\t\t\t\"Tags\": [\n\t\t\t\t\"tag:server\",\n\t\t\t\t\"tag:prod\"\n\t\t\t],\n"
        "\t\t\t\"Capabilities\": null,\n"
        "\t\t\t\"InNetworkMap\": true,\n"
        "\t\t\t\"InEngine\": false,\n"
        "\t\t\t\"KeyExpiry\": \"2024-09-%02uT10:00:00Z\"\n"
        "\t\t}",
        key.constData(), random.next(), key.constData(), host.constData(), label.constData(),
        systems[random.below(systems.size())], random.below(100000), ipv4.constData(),
        ipv6.constData(), ipv4.constData(), ipv6.constData(), random.below(256),
        relays[random.below(relays.size())], random.next(), random.next(), 1 + random.below(28),
        random.below(60), 1 + random.below(28), random.below(60), online ? "true" : "false",
        ipv4.constData(), 30000 + random.below(30000), 1 + random.below(28));
    if (length < 0 || length >= int(sizeof entry))
        std::abort();
    out.append(entry, length);
}

QByteArray statusDocument(int peers)
{
    Random random;
    QByteArray out;
    out.reserve(qsizetype(peers) * 1100 + 2048);
    out += "{\n"
           "\t\"Version\": \"1.0.0-dev\",\n"
           "\t\"BackendState\": \"Running\",\n"
           "\t\"AuthURL\": \"\",\n"
           "\t\"MeshIPs\": [\n\t\t\"100.64.0.1\",\n\t\t\"fd7a:115c:a1e0::1\"\n\t],\n"
           "\t\"Self\": {\n"
           "\t\t\"ID\": \"nSELF\",\n"
           "\t\t\"HostName\": \"workstation\",\n"
           "\t\t\"DNSName\": \"workstation.mesh-net.example.\",\n"
           "\t\t\"OS\": \"linux\",\n"
           "\t\t\"MeshIPs\": [\n\t\t\t\"100.64.0.1\",\n\t\t\t\"fd7a:115c:a1e0::1\"\n\t\t],\n"
           "\t\t\"Relay\": \"fra\",\n"
           "\t\t\"Online\": true\n"
           "\t},\n"
           "\t\"Health\": null,\n"
           "\t\"MagicDNSSuffix\": \"mesh-net.example\",\n"
           "\t\"Peer\": {\n";
    for (int i = 0; i < peers; ++i) {
        if (i > 0)
            out += ",\n";
        appendPeer(out, random, i);
    }
    out += "\n\t},\n"
           "\t\"User\": {\n\t\t\"1234\": {\n\t\t\t\"ID\": 1234,\n\t\t\t\"LoginName\": \"a@b.c\"\n"
           "\t\t}\n\t}\n"
           "}\n";
    return out;
}

// Decoding alone; releasing the result is left out of the time (the whole path below has it).
void BM_Decode(benchmark::State& state)
{
    const QByteArray document = statusDocument(int(state.range(0)));
    for (auto _ : state) {
        std::optional<StatusResponse> response = StatusDocument::decode(document);
        if (!response || response->peer->size() != state.range(0))
            state.SkipWithError("document did not decode");
        benchmark::DoNotOptimize(response);
        state.PauseTiming();
        response.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["doc_bytes"] = double(document.size());
}

// What a poll does with the runner's text: UTF-8 form, decode, sorted devices, and releasing
// the previous result.
void BM_FromStatusText(benchmark::State& state)
{
    const QString text = QString::fromUtf8(statusDocument(int(state.range(0))));
    for (auto _ : state) {
        std::optional<StatusSnapshot> snapshot = StatusSnapshot::fromStatusText(text);
        benchmark::DoNotOptimize(snapshot);
    }
}

void BM_SortedDevices(benchmark::State& state)
{
    const std::optional<StatusResponse> response =
        StatusDocument::decode(statusDocument(int(state.range(0))));
    if (!response) {
        state.SkipWithError("document did not decode");
        return;
    }
    for (auto _ : state) {
        QList<DeviceInfo> devices = StatusSnapshot::sortedDevices(*response->peer);
        benchmark::DoNotOptimize(devices);
    }
}

} // namespace

BENCHMARK(BM_Decode)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromStatusText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedDevices)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
