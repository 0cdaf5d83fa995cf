#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The simulated daemon's command line. It serves by default; "issue-key NETWORK" asks the
// daemon running on the socket for a fresh auth key instead. Pure; any thread.
struct SimDaemonOptions
{
    enum class Mode
    {
        Serve,
        IssueKey,
        Help
    };

    Mode mode = Mode::Serve;
    QString socketPath;
    // Empty: keep the state in memory only.
    QString statePath;
    // Every network shows this many peers.
    std::optional<int> peers;
    qint64 startingMs = 1500;
    bool demoSeed = false;
    QString productionServer;
    QString developmentServer;
    // issue-key
    QString network;
    std::optional<QString> account;

    // The arguments after the program name; a text starting with "error: " when unusable.
    static std::variant<SimDaemonOptions, QString> parse(const QStringList& arguments);
    static QString usage(const QString& program);
};
