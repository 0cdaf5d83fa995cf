#pragma once

#include <QString>

#include <optional>
#include <variant>

// How one installation ended: the administrator tool could not be started, or it ran and
// ended with an exit code and an output. A plain value; any thread.
struct InstallOutcome
{
    struct LaunchFailed
    {
        QString description;
    };
    struct ToolEnded
    {
        int exitCode = -1;
        QString output;
    };
    std::variant<LaunchFailed, ToolEnded> ending;

    bool succeeded() const;
    // The text the user is shown, none when the daemon was installed.
    std::optional<QString> errorMessage() const;

    static inline const QString cancelledText = QStringLiteral("Installation cancelled");
    static inline const QString failedPrefix = QStringLiteral("Failed to install: ");
};
