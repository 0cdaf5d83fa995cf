#include "core/process/ChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <sys/wait.h>

namespace {

// Reaping is checked this often while children are pending; they are few and short-lived.
constexpr std::chrono::milliseconds reapStep{10};

bool reaped(pid_t pid)
{
    for (;;) {
        const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
        if (result == pid)
            return true;
        if (result < 0 && errno == EINTR)
            continue;
        // ECHILD: someone else reaped it (SIGCHLD set to SIG_IGN), so it has ended too.
        return result < 0;
    }
}

} // namespace

ChildReaper& ChildReaper::instance()
{
    static ChildReaper reaper;
    return reaper;
}

ChildReaper::~ChildReaper()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ChildReaper::adopt(pid_t pid)
{
    std::lock_guard lock(m_mutex);
    m_pending.push_back({pid, Clock::now() + gracePeriod});
    if (m_running) {
        m_wake.notify_all();
        return;
    }
    // The previous thread has left its loop (it cleared m_running under this lock).
    if (m_thread.joinable())
        m_thread.join();
    try {
        m_thread = std::thread([this] { run(); });
        m_running = true;
    } catch (const std::system_error&) {
        // No thread to spare: end it now rather than leave it running.
        m_pending.pop_back();
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool ChildReaper::waitUntilIdle(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_until(lock, deadline, [this] { return m_pending.empty(); });
}

void ChildReaper::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = Clock::now();
        for (Pending& child : m_pending) {
            if (!child.killed && (m_stopping || now >= child.killAt)) {
                ::kill(child.pid, SIGKILL);
                child.killed = true;
            }
        }
        std::erase_if(m_pending, [](const Pending& child) { return reaped(child.pid); });
        if (m_pending.empty() || m_stopping) {
            // When stopping, a child killed a moment ago gets a few steps to be reaped.
            for (int step = 0; m_stopping && !m_pending.empty() && step < 10; ++step) {
                lock.unlock();
                std::this_thread::sleep_for(reapStep);
                lock.lock();
                std::erase_if(m_pending, [](const Pending& child) { return reaped(child.pid); });
            }
            m_running = false;
            m_idle.notify_all();
            return;
        }
        auto wakeAt = now + reapStep;
        for (const Pending& child : m_pending) {
            if (!child.killed)
                wakeAt = std::min(wakeAt, child.killAt);
        }
        m_wake.wait_until(lock, wakeAt);
    }
}
