#pragma once

#include "tray/TrayHostWatcher.h"
#include "tray/TrayShell.h"

#include <chrono>

// A shell's surroundings for tests that want no tray: a watcher that never finds a host, and a
// short wait for one.
inline TrayHostWatcher* noHostEver(QObject* parent)
{
    return new TrayHostWatcher({false, false, std::chrono::milliseconds(500)}, parent);
}

inline TrayShell::Timings quickTimings()
{
    TrayShell::Timings timings;
    timings.hostWait = std::chrono::milliseconds(50);
    return timings;
}
