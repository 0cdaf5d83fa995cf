/*
 * Times two steps on status documents of 100, 1,000 and 10,000 peers: decoding the bytes, and
 * building the sorted device list from an already decoded peer map. Each document is made before
 * the timed loop, so generating it is not counted.
 */
#include "BenchDocuments.h"
#include "core/status/StatusDocument.h"
#include "core/status/StatusSnapshot.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Decoding alone; releasing the result is left out of the time (bench_refresh times the whole
// work-queue path).
void BM_Decode(benchmark::State& state)
{
    const QByteArray document = BenchDocuments::status(int(state.range(0)));
    for (auto _ : state) {
        std::optional<StatusResponse> response = StatusDocument::decode(document);
        if (!response || response->peer->size() != state.range(0))
            state.SkipWithError("document did not decode");
        benchmark::DoNotOptimize(response);
        state.PauseTiming();
        // The reset has to stay between pause and resume; left to the end of the scope, the
        // release would run on the clock.
        response.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["doc_bytes"] = double(document.size());
}

void BM_SortedDevices(benchmark::State& state)
{
    const std::optional<StatusResponse> response =
        StatusDocument::decode(BenchDocuments::status(int(state.range(0))));
    if (!response) {
        state.SkipWithError("document did not decode");
        return;
    }
    for (auto _ : state) {
        // The list is destroyed at the end of each pass, so freeing it counts here, unlike in
        // BM_Decode.
        QList<DeviceInfo> devices = StatusSnapshot::sortedDevices(*response->peer);
        benchmark::DoNotOptimize(devices);
    }
}

} // namespace

BENCHMARK(BM_Decode)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedDevices)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
