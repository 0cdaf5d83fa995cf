#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// Ends children whose runs are over and reaps them, all from one thread: each adopted child
// has had its SIGTERM and gets SIGKILL once the grace period has passed. The thread exists
// only while a child is pending; at exit whatever is still pending is killed at once, so no
// child outlives the app. Any thread may call it.
class ChildReaper
{
public:
    using Clock = std::chrono::steady_clock;
    // As long as Qt's own process deleter waits between terminating and killing.
    static constexpr std::chrono::milliseconds gracePeriod{500};

    static ChildReaper& instance();

    // Takes over a child that has just been sent SIGTERM.
    void adopt(pid_t pid);
    // Until every adopted child has been reaped or the deadline passes; true when none is left.
    bool waitUntilIdle(Clock::time_point deadline);

    ~ChildReaper();

private:
    ChildReaper() = default;
    void run();

    struct Pending
    {
        pid_t pid;
        Clock::time_point killAt;
        bool killed = false;
    };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Pending> m_pending;
    std::thread m_thread;
    bool m_running = false;
    bool m_stopping = false;
};
