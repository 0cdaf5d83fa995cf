#pragma once

#include "SimProtocol.h"
#include "SimStateFile.h"
#include "SimulatedWorld.h"

#include <functional>
#include <optional>

// Answers the client's requests from the simulated world. An action is applied to a copy of
// the world and kept only once the copy is saved, so the state file and the answers never
// disagree. Main thread only.
class SimDaemonService
{
public:
    using Clock = std::function<qint64()>;
    using Log = std::function<void(const QString&)>;

    SimDaemonService(SimulatedWorld world, std::optional<SimStateFile> stateFile, Clock clock,
                     Log log);

    SimProtocol::Reply handle(const SimProtocol::Request& request);
    // Seeds the demo networks into an empty world and saves it; a text when saving failed.
    std::optional<QString> seedDemo();
    const SimulatedWorld& world() const { return m_world; }

private:
    SimProtocol::Reply render(const SimProtocol::Request& request, qint64 nowMs) const;
    SimProtocol::Reply act(const SimProtocol::Request& request, qint64 nowMs);
    std::optional<QString> commit(SimulatedWorld next);
    static SimProtocol::Reply shaped(SimProtocol::Reply reply, const SimProtocol::Request& request);

    SimulatedWorld m_world;
    std::optional<SimStateFile> m_stateFile;
    Clock m_clock;
    Log m_log;
};
