#pragma once

#include "SocketLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class SimDaemonService;

// The daemon's Unix-domain socket: takes the socket path (refusing while another daemon
// answers there, replacing a stale socket file left by a dead one), accepts any number of
// concurrent clients and hands each to a SimConnection. Main thread only.
class SimDaemonServer : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;

    SimDaemonServer(SimDaemonService& service, Log log, QObject* parent = nullptr);
    ~SimDaemonServer() override;

    // A text saying why the socket could not be taken, or nothing once listening.
    std::optional<QString> listen(const QString& socketPath);
    // Stops listening and removes the socket file.
    void close();

    // Whether something accepts connections on the path right now.
    static bool answers(const QString& socketPath);

private:
    void acceptConnections();

    SimDaemonService& m_service;
    Log m_log;
    QLocalServer m_server;
    std::optional<SocketLock> m_lock;
};
