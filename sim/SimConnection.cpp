#include "SimConnection.h"

#include "SimDaemonService.h"

#include <QLocalSocket>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A client that connects and never sends its request must not hold the connection forever.
constexpr auto requestTimeout = 10s;

} // namespace

SimConnection::SimConnection(QLocalSocket* socket, SimDaemonService& service, QObject* parent)
    : QObject(parent), m_socket(socket), m_service(service)
{
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &SimConnection::readRequest);
    connect(m_socket, &QLocalSocket::disconnected, this, &SimConnection::end);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QLocalSocket::ConnectedState)
            end();
    });
    m_requestTimeout.setSingleShot(true);
    connect(&m_requestTimeout, &QTimer::timeout, this, [this] {
        m_socket->abort();
        end();
    });
    m_requestTimeout.start(requestTimeout);
    // Bytes may have arrived before the signals were connected.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SimConnection::readRequest, Qt::QueuedConnection);
}

void SimConnection::readRequest()
{
    if (m_requestRead) {
        m_socket->readAll(); // one request per connection; the rest is dropped
        return;
    }
    m_buffer += m_socket->readAll();
    const qsizetype lineEnd = m_buffer.indexOf('\n');
    if (lineEnd < 0) {
        if (m_buffer.size() > SimProtocol::maxRequestLine) {
            m_requestRead = true;
            send({false, "error: the request is too long\n"});
        }
        return;
    }
    m_requestRead = true;
    m_requestTimeout.stop();
    auto decoded = SimProtocol::decodeRequest(QByteArrayView(m_buffer).first(lineEnd));
    m_buffer.clear();
    if (const auto* problem = std::get_if<QString>(&decoded)) {
        send({false, u"error: bad request: %1\n"_s.arg(*problem).toUtf8()});
        return;
    }
    const SimProtocol::Request request = std::get<SimProtocol::Request>(std::move(decoded));
    if (request.knobs.hang)
        return; // never answers; the client's end (or its killer) ends the connection
    if (request.knobs.delay > 0ms) {
        QTimer::singleShot(request.knobs.delay, this, [this, request] { answer(request); });
        return;
    }
    answer(request);
}

void SimConnection::answer(const SimProtocol::Request& request)
{
    send(m_service.handle(request));
}

void SimConnection::send(const SimProtocol::Reply& reply)
{
    if (m_socket->state() != QLocalSocket::ConnectedState)
        return;
    m_socket->write(SimProtocol::encodeReplyHeader({reply.ok, reply.text.size()}));
    m_socket->write(reply.text);
    // Closes once everything is written; the disconnected signal then ends the connection.
    m_socket->disconnectFromServer();
}

void SimConnection::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_requestTimeout.stop();
    Q_EMIT finished();
}
