/*
 * Carries a termination signal out of the asynchronous handler into the event loop. The handler
 * writes the signal number as one byte to a socket, whose other end wakes a notifier that emits
 * the Qt signal. The handler finds its socket through a file-wide variable, hence one watcher at a
 * time.
 */
#include "core/process/TerminationSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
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

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent)
    : QObject(parent), m_sockets(Posix::makeSocketPair())
{
    if (!m_sockets)
        return;
    // Set before the handlers are installed, so the first signal already finds a socket.
    writeEnd = m_sockets->second.get();
    m_notifier = std::make_unique<QSocketNotifier>(m_sockets->first.get(), QSocketNotifier::Read);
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
    // Handlers go first: the sockets close after this body, and a later signal must not write to
    // them.
    for (int signalNumber : watchedSignals)
        ::signal(signalNumber, SIG_DFL);
    writeEnd = -1;
    m_notifier.reset();
}

void TerminationSignalWatcher::readPending()
{
    unsigned char byte = 0;
    while (::read(m_sockets->first.get(), &byte, 1) == 1)
        Q_EMIT terminationRequested(byte);
}
