#pragma once

#include "core/process/Posix.h"

#include <atomic>
#include <chrono>
#include <optional>

// A one-way switch that ends client runs and pauses early, so quitting never waits out a
// run's time limit. Once triggered it stays triggered. Any thread may trigger it; runs and
// pauses on other threads wake at once through fd().
class RunInterrupt
{
public:
    RunInterrupt();
    RunInterrupt(const RunInterrupt&) = delete;
    RunInterrupt& operator=(const RunInterrupt&) = delete;

    void trigger();
    bool isTriggered() const { return m_triggered.load(std::memory_order_acquire); }
    // Turns readable once triggered; -1 when no pipe could be made (then only isTriggered()).
    int fd() const { return m_pipe ? m_pipe->readEnd.get() : -1; }

    // Sleeps for the given time, or less when triggered; false when it was cut short.
    bool sleepFor(std::chrono::duration<double> time) const;

private:
    std::optional<Posix::Pipe> m_pipe;
    std::atomic<bool> m_triggered{false};
};
