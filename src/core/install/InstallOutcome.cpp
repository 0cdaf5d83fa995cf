#include "core/install/InstallOutcome.h"

bool InstallOutcome::succeeded() const
{
    const auto* ended = std::get_if<ToolEnded>(&ending);
    return ended && ended->exitCode == 0;
}

std::optional<QString> InstallOutcome::errorMessage() const
{
    if (const auto* failed = std::get_if<LaunchFailed>(&ending))
        return failedPrefix + failed->description;
    const auto& ended = std::get<ToolEnded>(ending);
    if (ended.exitCode == 0)
        return std::nullopt;
    // A dismissed prompt ends the tool without a word (pkexec: 126 or 127).
    return ended.output.isEmpty() ? cancelledText : ended.output;
}
