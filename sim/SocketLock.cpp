/*
 * Ties a flock to the lifetime of one descriptor: acquire opens and locks the file, a move hands
 * the descriptor on, and closing it drops the lock.
 */
#include "SocketLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

std::variant<SocketLock, QString> SocketLock::acquire(const QString& socketPath)
{
    const QString lockPath = socketPath + u".lock"_s;
    const int fd =
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return u"cannot open %1: %2"_s.arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    // Owns the descriptor before flock is tried, so the refusals below close it on return.
    SocketLock lock(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return u"another daemon is running on %1"_s.arg(socketPath);
        return u"cannot lock %1: %2"_s.arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return lock;
}

// The source keeps -1, which release skips, so a descriptor is not closed twice.
SocketLock::SocketLock(SocketLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

SocketLock& SocketLock::operator=(SocketLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

SocketLock::~SocketLock()
{
    release();
}

void SocketLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
