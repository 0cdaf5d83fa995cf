#pragma once

#include "core/process/Posix.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// Ends children whose runs are over and reaps them, all from one thread: each adopted child
// has had its SIGTERM and gets SIGKILL, with its process group when it leads one, once the
// grace period has passed, or earlier once the leader has ended and nothing holds its output
// pipe any more. The thread exists only while a child is pending; at exit whatever is still
// pending is killed at once, so no child outlives the app. Any thread may call it.
class ChildReaper
{
public:
    using Clock = Posix::Clock;
    // As long as Qt's own process deleter waits between terminating and killing.
    static constexpr std::chrono::milliseconds gracePeriod{500};

    // A started child that has not been reaped yet, with the descriptors that go with it (when
    // it has them): its pidfd and the read end of its output pipe.
    struct Child
    {
        pid_t pid = -1;
        Posix::FileDescriptor pidFd;
        Posix::FileDescriptor outputFd;
        bool ownGroup = false; // leads a process group whose id is its pid
    };

    static ChildReaper& instance();

    // Sends sig to the child, and to its group when it leads one. The group is signalled only
    // while the leader is not reaped: even a zombie leader keeps the group's id reserved, so
    // the signal cannot reach a group that reused it. Safe on any thread.
    static void signal(const Child& child, int sig);

    // Takes over a child (and its descriptors) that has just been sent SIGTERM.
    void adopt(Child child);
    // Until every adopted child has been reaped or the deadline passes; true when none is left.
    bool waitUntilIdle(Clock::time_point deadline);

    ~ChildReaper();

private:
    ChildReaper() = default;
    void run();
    void collectEnded(); // with m_mutex held

    struct Pending
    {
        Child child;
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
