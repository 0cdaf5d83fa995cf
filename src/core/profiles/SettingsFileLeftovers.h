#pragma once

#include <QString>

#include <chrono>

// What a writer of a settings file leaves behind when it is killed mid-save, and its removal.
// QSettings waits for a lock file it cannot read a writer from until the file turns stale, about
// 30 s; a writer killed between creating and filling the lock leaves exactly such a file. Any
// thread; never waits.
class SettingsFileLeftovers
{
public:
    using Duration = std::chrono::milliseconds;

    // A live writer fills its lock file at once, so an empty one older than this is dead.
    static constexpr Duration liveWriterWindow{1000};
    // As old as QLockFile's own stale limit: no live save takes that long.
    static constexpr Duration temporaryFileAge{30000};

    // Removes an empty lock file of `settingsFile` dated at least `window` away from now (a
    // time in the future is no live writer's either); a younger one may be a writer's that is
    // filling it, and stays. Returns whether it removed one.
    static bool removeDeadLock(const QString& settingsFile, Duration window = liveWriterWindow);

    // Removes temporary copies of `settingsFile` older than `age` (a save writes a copy beside
    // the file and renames it over). Returns how many went.
    static int removeDeadTemporaries(const QString& settingsFile, Duration age = temporaryFileAge);
};
