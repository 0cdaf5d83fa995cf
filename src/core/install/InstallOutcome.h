#pragma once

#include <QString>

#include <optional>
#include <variant>

// How one installation ended: it never reached the administrator tool (nothing sound to
// install, or the tool could not be started), or the tool ran and ended with an exit code and
// an output. A plain value; any thread.
struct InstallOutcome
{
    struct NotStarted
    {
        QString reason;
    };
    struct ToolEnded
    {
        int exitCode = -1;
        QString output;
    };
    // Which tool ran decides what its exit codes mean.
    enum class Tool
    {
        AppleScript, // any silent failure is the prompt being cancelled
        Pkexec,      // only 126 (dismissed) and 127 (not authorised) are the user's
    };
    std::variant<NotStarted, ToolEnded> ending;
    Tool tool = Tool::AppleScript;

    bool succeeded() const;
    // The text the user is shown, none when the daemon was installed.
    std::optional<QString> errorMessage() const;

    static inline const QString cancelledText = QStringLiteral("Installation cancelled");
    static inline const QString failedPrefix = QStringLiteral("Failed to install: ");
    // Followed by the status and ")".
    static inline const QString exitStatusPrefix =
        QStringLiteral("Installation failed (exit status ");
};
