#pragma once

#include <QByteArray>

// Status documents for the benchmarks, written by the simulator's own writer, so the bytes
// measured are the ones the demo and the end-to-end tests read.
namespace BenchDocuments {

// The demo world's current network with this many peers, as printed at nowMs (online flags
// and byte counters move with time, so later times give slightly different sizes).
inline constexpr qint64 defaultNowMs = 1'750'000'000'000;

QByteArray status(int peers, qint64 nowMs = defaultNowMs);

} // namespace BenchDocuments
