#include "core/process/RunInterrupt.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

RunInterrupt::RunInterrupt()
{
    int fds[2];
#if defined(__linux__)
    const bool made = ::pipe2(fds, O_CLOEXEC) == 0;
#else
    const bool made = ::pipe(fds) == 0;
    if (made) {
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    }
#endif
    if (made) {
        m_readFd = fds[0];
        m_writeFd = fds[1];
    }
}

RunInterrupt::~RunInterrupt()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

void RunInterrupt::trigger()
{
    if (m_triggered.exchange(true, std::memory_order_acq_rel))
        return;
    // Never read back, so every later poll sees it too.
    if (m_writeFd >= 0) {
        const char byte = 1;
        while (::write(m_writeFd, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

bool RunInterrupt::sleepFor(std::chrono::duration<double> time) const
{
    using namespace std::chrono;
    const auto deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(
                                  std::clamp(time, duration<double>(0), duration<double>(86400.0)));
    for (;;) {
        if (isTriggered())
            return false;
        const auto remaining = deadline - steady_clock::now();
        if (remaining <= steady_clock::duration::zero())
            return true;
        const auto wait = ceil<milliseconds>(remaining);
        if (m_readFd < 0) {
            std::this_thread::sleep_for(std::min<milliseconds>(wait, milliseconds(10)));
            continue;
        }
        pollfd fd{m_readFd, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(wait.count()));
    }
}
