#pragma once

#include "core/process/Posix.h"

#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C) into a signal on the main thread, so a
// program leaves through its normal quit path (the app's client runs end with it, the
// simulated daemon closes its socket). One at a time, made and used on the main thread.
class TerminationSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    // The handler writes to the second socket, the main loop reads the first.
    std::optional<Posix::SocketPair> m_sockets;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
