#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A local HTTP/1.1 server on a free loopback port that answers each path with a scripted
// response, or never. Records every request head it reads.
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
    };

    ManifestServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString& path) const
    {
        QUrl u;
        u.setScheme(QStringLiteral("http"));
        u.setHost(QStringLiteral("127.0.0.1"));
        u.setPort(m_server.serverPort());
        u.setPath(path);
        return u;
    }

    void respond(const QString& path, Response response) { m_responses.insert(path, response); }
    // Holds every answer until this many requests have arrived, so checks overlap for sure.
    void holdUntilRequests(int count) { m_holdUntil = count; }

    const QList<QByteArray>& requests() const { return m_requests; }
    int answered() const { return m_answered; }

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
        out += "Content-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n" + response.extraHeaders + "\r\n";
        out += response.body;
        socket->write(out);
        socket->disconnectFromHost();
        ++m_answered;
    }

    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        QByteArray head;
    };

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
    QList<Waiting> m_waiting;
    int m_holdUntil = 0;
    int m_answered = 0;
};
