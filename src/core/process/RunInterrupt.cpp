/*
 * Keeps a one-way stop signal as an atomic flag plus a byte left in a pipe: trigger() sets the
 * flag first, then writes, and sleepFor() polls the pipe so that a trigger cuts the wait short.
 */
#include "core/process/RunInterrupt.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <unistd.h>

RunInterrupt::RunInterrupt() : m_pipe(Posix::makePipe()) {}

void RunInterrupt::trigger()
{
    if (m_triggered.exchange(true, std::memory_order_acq_rel))
        return;
    // Never read back, so every later poll sees it too.
    if (m_pipe) {
        const char byte = 1;
        while (::write(m_pipe->writeEnd.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

bool RunInterrupt::sleepFor(std::chrono::duration<double> time) const
{
    const auto deadline = Posix::deadlineAfter(time);
    for (;;) {
        if (isTriggered())
            return false;
        const auto remaining = deadline - Posix::Clock::now();
        if (remaining <= Posix::Clock::duration::zero())
            return true;
        const int wait = Posix::pollTimeout(remaining);
        // Without a pipe nothing can wake the sleeper, so it asks for at most 10 ms at a time and
        // rechecks the flag.
        if (!m_pipe) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 10)));
            continue;
        }
        pollfd fd{m_pipe->readEnd.get(), POLLIN, 0};
        ::poll(&fd, 1, wait);
    }
}
