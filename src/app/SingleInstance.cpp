#include "app/SingleInstance.h"

#include "core/ProductName.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace {

// Enough for any message we send; a peer that sends more is not one of ours.
constexpr qint64 maxMessageBytes = 64;

// Device and inode of the socket file at path; nothing when there is none (or something else).
std::optional<std::pair<quint64, quint64>> socketFileAt(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return std::nullopt;
    return std::pair<quint64, quint64>(info.st_dev, info.st_ino);
}

std::optional<SingleInstance::Request> requestIn(const QByteArray& line)
{
    for (auto request :
         {SingleInstance::Request::OpenPanel, SingleInstance::Request::ShowAuthKeyWindow}) {
        if (line == SingleInstance::message(request))
            return request;
    }
    return std::nullopt;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : SingleInstance(std::move(folder), Timings(), parent)
{}

SingleInstance::SingleInstance(QString folder, Timings timings, QObject* parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                : std::move(folder)),
      m_timings(timings), m_nextRelistenDelay(timings.relistenDelay)
{
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_relistenTimer.setSingleShot(true);
    connect(&m_relistenTimer, &QTimer::timeout, this, [this] {
        m_server.close();
        listen();
    });
    connect(&m_folderWatcher, &QFileSystemWatcher::directoryChanged, this,
            &SingleInstance::keepListening);
    connect(&m_unwatchedCheck, &QTimer::timeout, this, &SingleInstance::keepListening);
    m_handOffRetry.setSingleShot(true);
    connect(&m_handOffRetry, &QTimer::timeout, this, &SingleInstance::tryHandOff);
    m_handOffDeadline.setSingleShot(true);
    connect(&m_handOffDeadline, &QTimer::timeout, this, [this] { finishHandOff(false); });
}

SingleInstance::~SingleInstance()
{
    // While the members their handlers use are still there.
    if (m_handOff) {
        QObject::disconnect(m_handOff, nullptr, this, nullptr);
        delete m_handOff;
    }
    qDeleteAll(m_server.findChildren<QLocalSocket*>());
}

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

QString SingleInstance::notAnsweringText()
{
    return productName + QStringLiteral(" is already running but does not answer, so nothing was "
                                        "opened. Quit it (or end its process) and start it again.");
}

SingleInstance::Role SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a live holder counts: a lock left by a crashed launch is taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        // The socket file can go (deleted by hand, or by the server itself when an accept
        // fails); the folder's changes say so without polling.
        if (!m_folderWatcher.addPath(m_folder))
            m_unwatchedCheck.start(m_timings.unwatchedCheck);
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
    if (m_server.listen(socketPath())) {
        m_socketFile = socketFileAt(socketPath()).value_or(std::pair<quint64, quint64>());
        m_nextRelistenDelay = m_timings.relistenDelay;
        return;
    }
    qWarning("%s: cannot listen on %s: %s", qPrintable(productName), qPrintable(socketPath()),
             qPrintable(m_server.errorString()));
    // Nothing announces free descriptors or a usable folder: try again, less often each time.
    m_relistenTimer.start(m_nextRelistenDelay);
    m_nextRelistenDelay = std::min(m_nextRelistenDelay * 2, m_timings.maxRelistenDelay);
}

void SingleInstance::keepListening()
{
    // A retry already due waits its turn, or a failing listen (which touches the folder) would
    // wake itself again and again.
    if (m_relistenTimer.isActive())
        return;
    if (m_server.isListening() && socketFileAt(socketPath()) == m_socketFile)
        return;
    m_server.close();
    listen();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (m_connections >= m_timings.maxConnections) {
            // Refused at once: held, a flood would take every descriptor, and the server
            // closes its socket for good when accept() fails.
            socket->abort();
            delete socket;
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket)
{
    ++m_connections;
    connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // One of ours sends its line at once; anything else gets no longer than this.
    QTimer::singleShot(m_timings.requestTimeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        // One request per connection.
        QObject::disconnect(socket, &QLocalSocket::readyRead, socket, nullptr);
        const auto request = requestIn(socket->readLine(maxMessageBytes));
        if (request)
            socket->write(acknowledgement());
        socket->disconnectFromServer();
        if (request)
            Q_EMIT requestReceived(*request);
    });
}

void SingleInstance::askPrimary(Request request)
{
    m_handOffMessage = message(request);
    m_handingOff = true;
    m_handOffDeadline.start(m_timings.handOffWait);
    // A local connection may complete inside connectToServer(); starting from the event loop
    // lets the caller connect to handOffFinished first.
    m_handOffRetry.start(0);
}

void SingleInstance::tryHandOff()
{
    if (!m_handingOff || m_handOff)
        return;
    auto* socket = m_handOff = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        socket->write(m_handOffMessage);
        socket->flush();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->canReadLine() && socket->readLine(maxMessageBytes) == acknowledgement())
            finishHandOff(true);
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] { retryHandOff(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { retryHandOff(socket); });
    socket->connectToServer(socketPath());
}

void SingleInstance::retryHandOff(QLocalSocket* socket)
{
    if (socket != m_handOff)
        return;
    // The answer may have come with the end of the connection.
    if (socket->canReadLine() && socket->readLine(maxMessageBytes) == acknowledgement()) {
        finishHandOff(true);
        return;
    }
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
    m_handOff = nullptr;
    // The primary holds the lock but may not be listening yet, or turned us away while busy.
    if (m_handingOff)
        m_handOffRetry.start(m_timings.handOffRetry);
}

void SingleInstance::finishHandOff(bool delivered)
{
    if (!m_handingOff)
        return;
    m_handingOff = false;
    m_handOffDeadline.stop();
    m_handOffRetry.stop();
    if (m_handOff) {
        QObject::disconnect(m_handOff, nullptr, this, nullptr);
        m_handOff->abort();
        m_handOff->deleteLater();
        m_handOff = nullptr;
    }
    Q_EMIT handOffFinished(delivered);
}
