/*
 * The signal handler writes the signal's number as one byte into a socket pair; a notifier on the
 * other end wakes the event loop, where readPending() emits it as terminationRequested().
 */
#include "app/TerminationSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Written by the handler, which may only make async-signal-safe calls.
volatile int writeEnd = -1;

extern "C" void onTerminationSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int fd = writeEnd;
    if (fd >= 0)
        (void)::write(fd, &byte, 1);
}

} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent)
{
    // Flags set one by one: macOS has no SOCK_CLOEXEC or SOCK_NONBLOCK.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds) != 0)
        return;
    // Neither end may block: the handler must not hang on a full buffer, and readPending() must
    // return once the buffer is empty.
    for (int fd : m_fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // Set before the handlers are installed, so the first signal already finds its descriptor.
    writeEnd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            &TerminationSignalWatcher::readPending);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : watchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    // Handlers and writeEnd go before the descriptors close, else a late signal could write to a
    // reused number.
    for (int signalNumber : watchedSignals)
        ::signal(signalNumber, SIG_DFL);
    writeEnd = -1;
    m_notifier.reset();
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TerminationSignalWatcher::readPending()
{
    unsigned char byte = 0;
    // SIGTERM and then SIGINT waiting here give two emissions, 15 and 2.
    while (::read(m_fds[0], &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}
