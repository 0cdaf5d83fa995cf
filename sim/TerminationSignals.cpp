/*
 * Bridges from signal context to the event loop: handle writes the signal number as one byte into
 * the socket pair, the notifier wakes on the other end, and drain emits received for each byte.
 */
#include "TerminationSignals.h"

#include <array>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> watchedSignals{SIGTERM, SIGINT, SIGHUP};

} // namespace

int TerminationSignals::s_writeFd = -1;

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0)
        return;
    // Set before sigaction below, so the handler has its descriptor from the first signal on.
    s_writeFd = m_fds[0];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : watchedSignals)
        ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, then the notifier, and only then the descriptors that both of them use.
    for (const int s : watchedSignals)
        std::signal(s, SIG_DFL);
    s_writeFd = -1;
    m_notifier.reset();
    for (int& fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::handle(int signalNumber)
{
    // Only async-signal-safe calls here.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (s_writeFd >= 0) {
        const ssize_t written = ::write(s_writeFd, &byte, 1);
        static_cast<void>(written);
    }
}

void TerminationSignals::drain()
{
    unsigned char byte = 0;
    // The sockets are non-blocking, so read fails once they are empty and the loop ends.
    while (::read(m_fds[1], &byte, 1) == 1)
        Q_EMIT received(byte);
}
