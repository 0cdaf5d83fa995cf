#pragma once

// Every interval the controller waits for, in seconds. The defaults are the production
// values; tests shorten them.
struct DaemonTimings
{
    double commandTimeout = 12.0;
    double profileRefreshInterval = 30.0;
    double pollInterval = 5.0;
    // From a successful installation to the forced refresh that finds the new service.
    double installRefreshDelay = 2.0;
    double probeTimeout = 5.0;
    double loginTimeout = 30.0;
    double serviceSettleTime = 3.0;
    double switchPause = 0.8;
    // How long quitting waits for the work queue's thread once its run has been ended.
    double shutdownWait = 0.5;
};
