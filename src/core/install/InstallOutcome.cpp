#include "core/install/InstallOutcome.h"

bool InstallOutcome::succeeded() const
{
    const auto* ended = std::get_if<ToolEnded>(&ending);
    return ended && ended->exitCode == 0;
}

std::optional<QString> InstallOutcome::errorMessage() const
{
    if (const auto* notStarted = std::get_if<NotStarted>(&ending))
        return failedPrefix + notStarted->reason;
    const auto& ended = std::get<ToolEnded>(ending);
    if (ended.exitCode == 0)
        return std::nullopt;
    switch (tool) {
    case Tool::AppleScript:
        return ended.output.isEmpty() ? cancelledText : ended.output;
    case Tool::Pkexec:
        break;
    }
    // The script maps its own 126 and 127 to 1, so these are pkexec's. A dismissed dialog
    // says so in pkexec's words; 127 also covers a missing authentication agent, whose text
    // is the truer reason.
    if (ended.exitCode == 126)
        return cancelledText;
    if (!ended.output.isEmpty())
        return ended.output;
    if (ended.exitCode == 127)
        return cancelledText;
    return exitStatusPrefix + QString::number(ended.exitCode) + u')';
}
