/*
 * Carries one request to the daemon and copies the answer to a C stream. exchange() checks the
 * path, connects, sends the request, reads the header line and then exactly as many bytes as it
 * announces. Only connecting has a time limit; later waits end when bytes arrive or the connection
 * breaks. Failures that get a message go through fail(), which also supplies exit status 2.
 */
#include "SimClient.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <sys/un.h>

using namespace Qt::StringLiterals;

namespace {

QString unreachableReason(const QLocalSocket& socket)
{
    switch (socket.error()) {
    case QLocalSocket::ServerNotFoundError:
        return u"no socket there"_s;
    case QLocalSocket::ConnectionRefusedError:
        return u"connection refused"_s;
    case QLocalSocket::SocketAccessError:
        return u"permission denied"_s;
    case QLocalSocket::SocketTimeoutError:
        return u"no answer in time"_s;
    default:
        return socket.errorString();
    }
}

// Waits without a limit: a slow or hanging daemon is the caller's to time out.
bool awaitBytes(QLocalSocket& socket)
{
    // Bytes that are already buffered must be checked first: waitForReadyRead waits for new ones
    // and could block forever. No bytes after the wait means that the connection is over.
    if (socket.bytesAvailable() > 0)
        return true;
    socket.waitForReadyRead(-1);
    return socket.bytesAvailable() > 0;
}

bool writeAll(std::FILE* stream, QByteArrayView bytes)
{
    return std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

} // namespace

SimClient::SimClient(QString socketPath, std::chrono::milliseconds connectTimeout)
    : m_socketPath(QFileInfo(socketPath).absoluteFilePath()), m_connectTimeout(connectTimeout)
{}

int SimClient::exchange(const SimProtocol::Request& request, std::FILE* out, std::FILE* err) const
{
    // The limit counts encoded bytes and includes the closing zero, hence >=: where sun_path has
    // 108 bytes, the longest path is 107.
    if (size_t(QFile::encodeName(m_socketPath).size()) >= sizeof(sockaddr_un::sun_path))
        return fail(err, u"error: the socket path %1 is too long for a Unix-domain socket"_s.arg(
                             m_socketPath));

    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(m_connectTimeout.count()))) {
        return fail(err, u"error: no corvane daemon answers on %1 (%2); is it running?"_s.arg(
                             m_socketPath, unreachableReason(socket)));
    }
    const QString broken =
        u"error: the corvane daemon on %1 closed the connection before its answer was complete"_s
            .arg(m_socketPath);
    const QString invalid =
        u"error: the corvane daemon on %1 sent no valid answer"_s.arg(m_socketPath);

    socket.write(SimProtocol::encodeRequest(request));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(-1))
            return fail(err, broken);
    }

    // The header line, then exactly its number of bytes, written out as they come.
    QByteArray buffer;
    qsizetype lineEnd = -1;
    // The header may arrive in pieces, and the last read may already hold the start of the text.
    // The size check stops a daemon that sends no line feed from filling the memory.
    while ((lineEnd = buffer.indexOf('\n')) < 0) {
        if (buffer.size() > SimProtocol::maxHeaderLine)
            return fail(err, invalid);
        if (!awaitBytes(socket))
            return fail(err, broken);
        buffer += socket.readAll();
    }
    const auto header = SimProtocol::decodeReplyHeader(QByteArrayView(buffer).first(lineEnd));
    if (!header)
        return fail(err, invalid);

    std::FILE* target = header->ok ? out : err;
    qint64 remaining = header->size;
    // May be empty. The loop then writes nothing and ends at once for a text of size 0, before it
    // would wait for bytes that do not come.
    QByteArray chunk = buffer.mid(lineEnd + 1);
    for (;;) {
        if (chunk.size() > remaining)
            chunk.truncate(qsizetype(remaining));
        if (!writeAll(target, chunk))
            return 2;
        remaining -= chunk.size();
        if (remaining == 0)
            break;
        if (!awaitBytes(socket)) {
            // Puts the partial text out before the error line, in case both streams lead to the
            // same place.
            std::fflush(target);
            return fail(err, broken);
        }
        chunk = socket.read(std::min<qint64>(remaining, 1 << 20));
    }
    std::fflush(target);
    return header->ok ? 0 : 1;
}

int SimClient::fail(std::FILE* err, const QString& message) const
{
    const QByteArray line = message.toUtf8() + '\n';
    writeAll(err, line);
    std::fflush(err);
    return 2;
}
