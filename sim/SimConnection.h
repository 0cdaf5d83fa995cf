#pragma once

#include "SimProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QLocalSocket;
class SimDaemonService;

// One client connection of the daemon: reads the request line however it arrives, applies
// the knobs (a delay, a hang), answers once and closes. A client that goes away early only
// ends its own connection. Main thread only.
class SimConnection : public QObject
{
    Q_OBJECT

public:
    // Takes over the socket (it becomes a child of this connection).
    SimConnection(QLocalSocket* socket, SimDaemonService& service, QObject* parent);

Q_SIGNALS:
    // The connection is over; the owner may delete it.
    void finished();

private:
    void readRequest();
    void answer(const SimProtocol::Request& request);
    void send(const SimProtocol::Reply& reply);
    void end();

    QLocalSocket* m_socket;
    SimDaemonService& m_service;
    QByteArray m_buffer;
    QTimer m_requestTimeout;
    bool m_requestRead = false;
    bool m_ended = false;
};
