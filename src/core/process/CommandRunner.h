#pragma once

#include <QString>
#include <QStringList>

// Runs the daemon's client once per call: the socket argument first, BROWSER=echo, standard
// output and standard error merged, a time limit. Every result is one text; failures are
// texts beginning with "error: ". Immutable after construction, so one instance may be shared
// by threads; each call blocks its caller, so call it from the work queue only.
class CommandRunner
{
public:
    CommandRunner(QString cliPath, QString homeDir, QString systemSocket,
                  double commandTimeout = 12.0);

    const QString& cliPath() const { return m_cliPath; }
    double commandTimeout() const { return m_commandTimeout; }

    // The per-user state folder, created on every read when missing.
    QString stateDir() const;
    // The system socket when anything exists at its path, else the per-user socket.
    QString socketPath() const;

    QString runCLIWithTimeout(const QStringList& arguments, double timeout) const;
    QString runCLI(const QStringList& arguments) const;

    // The one rule by which an output reports an error.
    static bool hasCommandError(const QString& output);

    static inline const QString timedOutText = QStringLiteral("error: connection timed out");
    static inline const QString nulArgumentText =
        QStringLiteral("error: an argument holds a NUL character");

private:
    QString m_cliPath;
    QString m_homeDir;
    QString m_systemSocket;
    double m_commandTimeout;
};
