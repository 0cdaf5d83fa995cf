#pragma once

#include "core/DaemonManager.h"

// The controller's inner state, for tests and benchmarks only; views never include this.
struct DaemonManagerInternals
{
    static const RefreshScheduler& refreshScheduler(const DaemonManager& manager)
    {
        return manager.m_refresh;
    }
    static const DaemonEnvironment& environment(const DaemonManager& manager)
    {
        return manager.m_env;
    }
};
