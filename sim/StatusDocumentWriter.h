#pragma once

#include <QByteArray>

#include <optional>

class SimulatedWorld;

struct StatusDocumentOptions
{
    // This run's peer count, in place of the network's.
    std::optional<int> peerCount;
    // Puts bytes that are not UTF-8 into the "Version" string; the JSON stays well formed.
    bool invalidUtf8 = false;
    // Grows the document with a "Padding" member the app ignores, to at least this size.
    qint64 padToBytes = 0;
};

// Renders what "status --json" prints: "BackendState", "Self" and "Peer" (keyed by node key)
// plus the members a real daemon carries and the app ignores. Also the short human summary
// of a plain "status". Pure; any thread.
class StatusDocumentWriter
{
public:
    static QByteArray document(const SimulatedWorld& world, qint64 nowMs,
                               const StatusDocumentOptions& options);
    static QByteArray summary(const SimulatedWorld& world, qint64 nowMs,
                              std::optional<int> peerCount);

    static constexpr auto version = "0.9.3-sim";
};
