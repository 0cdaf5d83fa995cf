#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
// Enough for any message we send; a peer that sends more is not one of ours.
constexpr qint64 maxMessageBytes = 64;
} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                : std::move(folder))
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

QByteArray SingleInstance::message(Request request)
{
    switch (request) {
    case Request::OpenPanel:
        return QByteArrayLiteral("open-panel\n");
    case Request::ShowAuthKeyWindow:
        return QByteArrayLiteral("show-auth-key-window\n");
    }
    return {};
}

SingleInstance::Role SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a live holder counts: a lock left by a crashed launch is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Role::Primary;
    }
    if (m_lock->error() == QLockFile::LockFailedError)
        return Role::Secondary;
    return Role::Primary;
}

void SingleInstance::listen()
{
    // We hold the lock, so a socket file left there belongs to a launch that is gone.
    QLocalServer::removeServer(socketPath());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath()))
        qWarning("Corvane Network: cannot listen on %s: %s", qPrintable(socketPath()),
                 qPrintable(m_server.errorString()));
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->canReadLine()) {
                const QByteArray line = socket->readLine(maxMessageBytes);
                for (Request request : {Request::OpenPanel, Request::ShowAuthKeyWindow}) {
                    if (line == message(request))
                        Q_EMIT requestReceived(request);
                }
                socket->disconnectFromServer();
            } else if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
            }
        });
    }
}

void SingleInstance::askPrimary(Request request, int attempts, int retryMs)
{
    // A local connection may complete inside connectToServer(); starting from the event loop
    // lets the caller connect to handOffFinished first.
    QTimer::singleShot(0, this, [=, this] { tryHandOff(message(request), attempts, retryMs); });
}

void SingleInstance::tryHandOff(const QByteArray& message, int attemptsLeft, int retryMs)
{
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, this, [socket, message] {
        socket->write(message);
        socket->flush();
    });
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] {
        if (socket->bytesToWrite() == 0) {
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->disconnectFromServer();
            socket->deleteLater();
            Q_EMIT handOffFinished(true);
        }
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [=, this] {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->deleteLater();
        if (attemptsLeft <= 1) {
            Q_EMIT handOffFinished(false);
            return;
        }
        // The primary holds the lock but may not be listening yet.
        QTimer::singleShot(retryMs, this,
                           [=, this] { tryHandOff(message, attemptsLeft - 1, retryMs); });
    });
    socket->connectToServer(socketPath());
}
