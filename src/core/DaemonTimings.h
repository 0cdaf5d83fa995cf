#pragma once

#include "core/process/CommandRunner.h"

#include <chrono>

// Every interval the controller waits for. The defaults are the production values; tests
// shorten them.
struct DaemonTimings
{
    using Seconds = std::chrono::duration<double>;

    Seconds commandTimeout = CommandRunner::defaultTimeout;
    Seconds profileRefreshInterval{30.0};
    Seconds pollInterval{5.0};
    // From a successful installation to the forced refresh that finds the new service.
    Seconds installRefreshDelay{2.0};
    Seconds probeTimeout{5.0};
    Seconds loginTimeout{30.0};
    Seconds serviceSettleTime{3.0};
    Seconds switchPause{0.8};
    // How long quitting waits for each of the controller's threads once its run has ended.
    Seconds shutdownWait{0.5};
};
