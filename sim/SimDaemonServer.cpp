/*
 * Takes over a socket path and turns incoming clients into SimConnection objects. listen() gets
 * the lock first, then judges what lies at the path, and only then listens. The lock is kept until
 * close(), so two daemons that share this scheme cannot both replace the same socket file.
 */
#include "SimDaemonServer.h"

#include "SimConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/stat.h>
#include <sys/un.h>

using namespace Qt::StringLiterals;

SimDaemonServer::SimDaemonServer(SimDaemonService& service, Log log, QObject* parent)
    : QObject(parent), m_service(service), m_log(std::move(log))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SimDaemonServer::acceptConnections);
}

SimDaemonServer::~SimDaemonServer()
{
    close();
}

std::optional<QString> SimDaemonServer::listen(const QString& socketPath)
{
    // QLocalServer takes a name without a leading slash as a name under /tmp.
    const QString path = QFileInfo(socketPath).absoluteFilePath();
    const QByteArray encoded = QFile::encodeName(path);
    if (size_t(encoded.size()) >= sizeof(sockaddr_un::sun_path)) {
        return u"the socket path %1 is too long (%2 bytes; a Unix-domain socket takes at most %3)"_s
            .arg(path)
            .arg(encoded.size())
            .arg(sizeof(sockaddr_un::sun_path) - 1);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());

    // Stays a local variable until listening has succeeded, so a failed attempt leaves m_lock
    // unset.
    auto lock = SocketLock::acquire(path);
    if (const auto* problem = std::get_if<QString>(&lock))
        return *problem;

    struct stat entry = {};
    // lstat does not follow links: a symbolic link counts as not a socket, even if it points to
    // one, and is left alone.
    if (::lstat(encoded.constData(), &entry) == 0) {
        if (!S_ISSOCK(entry.st_mode))
            return u"%1 exists and is not a socket; leaving it alone"_s.arg(path);
        // The file alone does not tell a running daemon from a dead one; only a connection attempt
        // does.
        if (answers(path))
            return u"another daemon already answers on %1"_s.arg(path);
        if (!QFile::remove(path))
            return u"cannot remove the stale socket file %1"_s.arg(path);
        m_log(u"replaced the stale socket file %1"_s.arg(path));
    }

    m_server.setSocketOptions(QLocalServer::NoOptions);
    m_server.setListenBacklogSize(128);
    if (!m_server.listen(path))
        return u"cannot listen on %1: %2"_s.arg(path, m_server.errorString());
    m_lock = std::move(std::get<SocketLock>(lock));
    return std::nullopt;
}

void SimDaemonServer::close()
{
    if (m_server.isListening())
        m_server.close(); // also removes the socket file
    // Comes after the socket file is gone. Releasing the lock earlier would let a new daemon start
    // while this one is still removing the file.
    m_lock.reset();
}

bool SimDaemonServer::answers(const QString& socketPath)
{
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

void SimDaemonServer::acceptConnections()
{
    // One signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        auto* connection = new SimConnection(socket, m_service, this); // owned by this server
        // The signal comes from inside the connection's own code, so deletion waits for the event
        // loop.
        connect(connection, &SimConnection::finished, connection, &QObject::deleteLater);
    }
}
