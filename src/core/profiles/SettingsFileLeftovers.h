#pragma once

#include <QString>

#include <chrono>

// What a writer of a settings file leaves behind when it is killed mid-save, and its removal.
// QSettings waits for a lock file it cannot read a writer from until the file turns stale, about
// 30 s; a writer killed between creating and filling the lock leaves exactly such a file. Any
// thread; blocks for at most about `liveWriterWindow`.
class SettingsFileLeftovers
{
public:
    using Duration = std::chrono::milliseconds;

    // A live writer fills its lock file at once, so an empty one older than this is dead.
    static constexpr Duration liveWriterWindow{1000};
    // As old as QLockFile's own stale limit: no live save takes that long.
    static constexpr Duration temporaryFileAge{30000};

    // Removes an empty lock file of `settingsFile` once it is older than `window`, waiting for a
    // younger one to reach that age (or to be filled or removed by its writer). Returns whether
    // it removed one.
    static bool removeDeadLock(const QString& settingsFile, Duration window = liveWriterWindow);

    // Removes temporary copies of `settingsFile` older than `age` (a save writes a copy beside
    // the file and renames it over). Returns how many went.
    static int removeDeadTemporaries(const QString& settingsFile, Duration age = temporaryFileAge);
};
