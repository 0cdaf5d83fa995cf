#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// A local HTTP/1.1 server on a free loopback port that answers each path with a scripted
// response, or never. Records every request head it reads. Given a TLS configuration (a
// certificate and its key) it speaks HTTPS instead.
class ManifestServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders; // complete "Name: value\r\n" lines
        bool hang = false;       // read the request, never answer
        // The head at once, then the body one byte at a time at this interval.
        std::chrono::milliseconds trickle{0};
        // The status line, then header lines for as long as the client reads them.
        bool endlessHeaders = false;
    };

    explicit ManifestServer(std::optional<QSslConfiguration> tls = std::nullopt)
    {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            server->setSslConfiguration(*tls);
            // A client that refuses the certificate is the point of some tests, not an error.
            connect(server.get(), &QSslServer::errorOccurred, this, [] {});
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        // QSslServer hands a socket over once its handshake is done.
        connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                // Some bytes may have come with the handshake.
                if (socket->bytesAvailable() > 0)
                    read(socket);
            }
        });
        m_server->listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_server->isListening(); }
    QUrl url(const QString& path) const
    {
        QUrl u;
        u.setScheme(qobject_cast<QSslServer*>(m_server.get()) ? QStringLiteral("https")
                                                              : QStringLiteral("http"));
        u.setHost(QStringLiteral("127.0.0.1"));
        u.setPort(m_server->serverPort());
        u.setPath(path);
        return u;
    }

    void respond(const QString& path, Response response) { m_responses.insert(path, response); }
    // Holds every answer until this many requests have arrived, so checks overlap for sure.
    void holdUntilRequests(int count) { m_holdUntil = count; }

    const QList<QByteArray>& requests() const { return m_requests; }
    int answered() const { return m_answered; }
    // Bytes of endless headers written so far, over every connection.
    qint64 headerBytesSent() const { return m_headerBytesSent; }
    // Connections still open from the server's side.
    int openConnections() const
    {
        int open = 0;
        for (const QTcpSocket* socket : findChildren<QTcpSocket*>())
            open += socket->state() == QAbstractSocket::ConnectedState;
        return open;
    }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.clear();
        m_requests.append(head);
        m_waiting.append({socket, head});
        if (m_requests.size() < m_holdUntil)
            return;
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto& [waitingSocket, waitingHead] : waiting)
            if (waitingSocket)
                answer(waitingSocket, waitingHead);
    }

    void answer(QTcpSocket* socket, const QByteArray& head)
    {
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QString path = QString::fromLatin1(requestLine.value(1));
        const Response response = m_responses.value(path, Response{404, "not here", {}, false});
        if (response.hang)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
        if (response.endlessHeaders) {
            socket->write(out);
            streamHeaders(socket);
            return;
        }
        out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n" + response.extraHeaders + "\r\n";
        ++m_answered;
        if (response.trickle.count() > 0) {
            socket->write(out);
            trickle(socket, response.body, response.trickle);
            return;
        }
        out += response.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    // Keeps a few lines of 1 KiB queued, no more, so the server's own memory stays small.
    void streamHeaders(QTcpSocket* socket)
    {
        const auto topUp = [this, socket] {
            static const QByteArray line = "X-Filler: " + QByteArray(1012, 'x') + "\r\n";
            while (socket->state() == QAbstractSocket::ConnectedState &&
                   queued(socket) < 64 * 1024) {
                socket->write(line);
                m_headerBytesSent += line.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
        if (auto* tls = qobject_cast<QSslSocket*>(socket))
            connect(tls, &QSslSocket::encryptedBytesWritten, socket, topUp);
        topUp();
    }

    // What is still to go out, encrypted or not: a TLS socket hands its bytes on to a buffer
    // of its own once encrypted.
    static qint64 queued(const QTcpSocket* socket)
    {
        const auto* tls = qobject_cast<const QSslSocket*>(socket);
        return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    void trickle(QTcpSocket* socket, const QByteArray& body, std::chrono::milliseconds interval)
    {
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
            if (*sent == body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(interval);
    }

    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        QByteArray head;
    };

    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
    QList<Waiting> m_waiting;
    int m_holdUntil = 0;
    int m_answered = 0;
    qint64 m_headerBytesSent = 0;
};

Q_DECLARE_METATYPE(ManifestServer::Response)
