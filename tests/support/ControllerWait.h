#pragma once

#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"

#include <QTest>

#include <memory>

// Waits on a controller without a nested event loop of its own making.
namespace ControllerWait {

// Until the start-up refresh (which reads the profile list) has been applied.
inline bool settled(const DaemonManager& manager, int timeoutMs = 10000)
{
    return QTest::qWaitFor(
        [&] {
            return DaemonManagerInternals::refreshScheduler(manager).lastProfileRefresh() &&
                   !DaemonManagerInternals::refreshScheduler(manager).isRefreshing();
        },
        timeoutMs);
}

// Requests a refresh and waits for its completion.
inline bool refresh(DaemonManager& manager, bool forceProfiles = false, int timeoutMs = 10000)
{
    // Shared: a completion that comes after the wait has given up must not reach this frame.
    auto done = std::make_shared<bool>(false);
    manager.refreshStatus(forceProfiles, [done] { *done = true; });
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

} // namespace ControllerWait
