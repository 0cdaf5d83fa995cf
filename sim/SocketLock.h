#pragma once

#include <QString>

#include <variant>

// An exclusive advisory lock on "<socket>.lock", held for the daemon's life, so that two
// daemons starting at once cannot both decide that a socket file is stale and take it. The
// lock file itself stays behind; the lock goes with the process. Any thread.
class SocketLock
{
public:
    // The held lock, or a text: another daemon holds it, or the file cannot be opened.
    static std::variant<SocketLock, QString> acquire(const QString& socketPath);

    SocketLock(SocketLock&& other) noexcept;
    SocketLock& operator=(SocketLock&& other) noexcept;
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
    ~SocketLock();

private:
    explicit SocketLock(int fd) : m_fd(fd) {}
    void release();

    int m_fd = -1;
};
