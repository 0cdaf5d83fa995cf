#include "core/process/ChildReaper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace {

// Reaping is checked this often while children are pending; they are few and short-lived.
constexpr std::chrono::milliseconds reapStep{10};

// Still ours to reap, running or a zombie. ECHILD: someone else reaped it (SIGCHLD set to
// SIG_IGN), and its pid may already name another process.
bool notYetReaped(pid_t pid)
{
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Ended (a zombie now) or reaped elsewhere; the zombie is left for collectEnded().
bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return true;
    }
}

// Reads and drops what the pipe holds; closes it at its end, once no process holds its write
// end any more.
void drain(Posix::FileDescriptor& fd)
{
    char buffer[4096];
    for (int reads = 0; fd.isValid() && reads < 16; ++reads) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0)
            continue;
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || errno != EAGAIN)
            fd.reset();
        return;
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

void ChildReaper::signal(const Child& child, int sig)
{
    if (child.pid <= 0)
        return;
    if (child.ownGroup && notYetReaped(child.pid))
        ::kill(-child.pid, sig);
#if defined(__linux__) && defined(SYS_pidfd_send_signal)
    // The pidfd names this process and never a later one given the same pid.
    if (child.pidFd.isValid()) {
        ::syscall(SYS_pidfd_send_signal, child.pidFd.get(), sig, nullptr, 0);
        return;
    }
#endif
    if (!child.ownGroup && notYetReaped(child.pid))
        ::kill(child.pid, sig);
}

void ChildReaper::adopt(Child child)
{
    if (child.outputFd.isValid()) {
        const int fd = child.outputFd.get();
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    std::lock_guard lock(m_mutex);
    m_pending.push_back({std::move(child), Clock::now() + gracePeriod});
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
        const Child ending = std::move(m_pending.back().child);
        m_pending.pop_back();
        signal(ending, SIGKILL);
        Posix::reap(ending.pid, Posix::Wait::UntilEnded);
    }
}

bool ChildReaper::waitUntilIdle(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_until(lock, deadline, [this] { return m_pending.empty(); });
}

void ChildReaper::collectEnded()
{
    // A group's leader is reaped only after its group's SIGKILL (see signal()); a child alone
    // in the app's group as soon as it has ended.
    for (Pending& pending : m_pending) {
        Child& child = pending.child;
        if ((child.ownGroup && !pending.killed) || !Posix::reap(child.pid, Posix::Wait::IfEnded))
            continue;
        child.pidFd.reset();
        child.outputFd.reset();
        child.pid = -1;
    }
    std::erase_if(m_pending, [](const Pending& pending) { return pending.child.pid < 0; });
}

void ChildReaper::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = Clock::now();
        for (Pending& pending : m_pending) {
            if (pending.killed)
                continue;
            Child& child = pending.child;
            drain(child.outputFd);
            // A leader that has ended with its output closed leaves nothing worth the grace.
            const bool settled = child.ownGroup && !child.outputFd.isValid() && hasEnded(child.pid);
            if (m_stopping || now >= pending.killAt || settled) {
                signal(child, SIGKILL);
                pending.killed = true;
            }
        }
        collectEnded();
        if (m_pending.empty() || m_stopping) {
            // When stopping, a child killed a moment ago gets a few steps to be reaped.
            for (int step = 0; m_stopping && !m_pending.empty() && step < 10; ++step) {
                lock.unlock();
                std::this_thread::sleep_for(reapStep);
                lock.lock();
                collectEnded();
            }
            m_running = false;
            m_idle.notify_all();
            return;
        }
        auto wakeAt = now + reapStep;
        for (const Pending& pending : m_pending) {
            if (!pending.killed)
                wakeAt = std::min(wakeAt, pending.killAt);
        }
        m_wake.wait_until(lock, wakeAt);
    }
}
