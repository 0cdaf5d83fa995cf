#pragma once

#include "SimProtocol.h"

#include <QString>

#include <chrono>
#include <cstdio>

// Sends one request to the daemon over its Unix-domain socket and streams the answer out as
// it arrives: the text to `out` when the daemon did it, to `err` when it refused. When no
// daemon answers it prints one line that names the socket. Blocking; any one thread.
class SimClient
{
public:
    explicit SimClient(QString socketPath,
                       std::chrono::milliseconds connectTimeout = std::chrono::seconds(3));

    // The exit status: 0 done, 1 refused by the daemon, 2 no usable answer.
    int exchange(const SimProtocol::Request& request, std::FILE* out, std::FILE* err) const;

private:
    int fail(std::FILE* err, const QString& message) const;

    QString m_socketPath;
    std::chrono::milliseconds m_connectTimeout;
};
