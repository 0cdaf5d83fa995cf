/*
 * Builds a simulated world, seeds it an hour before the requested time and returns the simulator's
 * status document for that time with the requested number of peers.
 */
#include "BenchDocuments.h"

#include "SimulatedWorld.h"
#include "StatusDocumentWriter.h"

using namespace Qt::StringLiterals;

namespace BenchDocuments {

QByteArray status(int peers, qint64 nowMs)
{
    WorldSettings settings;
    settings.productionServer = u"https://login.example.com"_s;
    settings.developmentServer = u"https://login.dev.example.com"_s;
    settings.machineName = u"workstation"_s;
    // Seeded an hour earlier, so the device is long past "Starting".
    SimulatedWorld world(settings, {}, nowMs - 3'600'000);
    world.seedDemo(nowMs - 3'600'000);
    StatusDocumentOptions options;
    // Every other option keeps its default.
    options.peerCount = peers;
    return StatusDocumentWriter::document(world, nowMs, options);
}

} // namespace BenchDocuments
