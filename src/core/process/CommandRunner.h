#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class RunInterrupt;

// Runs the daemon's client once per call: the socket argument first, BROWSER=echo, standard
// output and standard error merged, a time limit and a cap on the output. Every result is one
// text; failures are texts beginning with "error: ". Immutable after construction apart from
// its interrupt, so one instance may be shared by threads; each call blocks its caller, so
// call it from the work queue only.
class CommandRunner
{
public:
    using Seconds = std::chrono::duration<double>;
    // A run's time limit unless the caller gives its own.
    static constexpr Seconds defaultTimeout{12.0};

    CommandRunner(QString cliPath, QString homeDir, QString systemSocket,
                  Seconds commandTimeout = defaultTimeout);
    ~CommandRunner();

    const QString& cliPath() const { return m_cliPath; }
    Seconds commandTimeout() const { return m_commandTimeout; }

    // The per-user state folder, created on every read when missing.
    QString stateDir() const;
    // The system socket when anything exists at its path, else the per-user socket.
    QString socketPath() const;

    QString runCLIWithTimeout(const QStringList& arguments, Seconds timeout) const;
    QString runCLI(const QStringList& arguments) const;
    // The same result as UTF-8 bytes, checked once and never turned into a QString: the status
    // document goes to its decoder this way.
    QByteArray runCLIBytes(const QStringList& arguments, Seconds timeout) const;

    // Ends the run in flight and every later one at once, with interruptedText. For quitting.
    void interruptRuns() const;
    const RunInterrupt& interrupt() const { return *m_interrupt; }

    // The one rule by which an output reports an error.
    static bool hasCommandError(const QString& output);

    // Far above the largest real status document (100,000 devices are about 56 MB).
    static constexpr qsizetype outputLimit = qsizetype(128) * 1024 * 1024;

    static inline const QString timedOutText = QStringLiteral("error: connection timed out");
    static inline const QString outputLimitText =
        QStringLiteral("error: the client printed more than 128 MiB");
    static inline const QString interruptedText = QStringLiteral("error: the app is quitting");
    static inline const QString nulArgumentText =
        QStringLiteral("error: an argument holds a NUL character");

private:
    struct Result;
    Result run(const QStringList& arguments, Seconds timeout) const;
    bool systemSocketExists() const;

    QString m_cliPath;
    QByteArray m_program;
    QString m_homeDir;
    QString m_systemSocket;
    QByteArray m_systemSocketName;
    QString m_stateDir;
    QByteArray m_stateDirName;
    QByteArray m_socketArgument;       // for the per-user socket
    QByteArray m_systemSocketArgument; // for the system socket
    Seconds m_commandTimeout;
    std::shared_ptr<RunInterrupt> m_interrupt;
};
