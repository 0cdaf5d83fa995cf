#pragma once

#include "core/profiles/NetworkProfile.h"
#include "core/profiles/NetworkProfileDetails.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QSettings;
class QTimer;

// The remembered details of every profile, kept in the app's settings under
// "corvane.profileDetails" as the JSON bytes of {id: {"ipAddress", "hostname"}}. Every write
// replaces the whole map and reaches the disk at once, unless another writer holds the
// settings file's lock: the main thread never waits for that one; the write is kept, tried
// again from the event loop until it lands, and loads meanwhile give what is waiting. An
// entry it cannot read is skipped, and kept as it is written until its profile's details are
// replaced or forgotten. Main thread only.
class ProfileDetailsStore
{
public:
    using Map = QHash<QString, NetworkProfileDetails>;

    static inline const QString key = QStringLiteral("corvane.profileDetails");
    // How often a write held up by another writer's lock is tried again.
    static constexpr std::chrono::milliseconds retryInterval{100};
    // How long the store's end waits for such a write before giving it up (the next run
    // remembers the details again at its first connected poll).
    static constexpr std::chrono::milliseconds finalWriteLimit{1500};

    // settingsFile empty: the platform's per-user settings of the app.
    explicit ProfileDetailsStore(const QString& settingsFile = {});
    ~ProfileDetailsStore();

    // The entries that read; a value that is no JSON object reads as the empty map.
    Map load() const;
    void save(const Map& details);

    // The list with remembered details filled in; same length and order.
    QList<NetworkProfile> enrich(QList<NetworkProfile> profiles) const;
    static QList<NetworkProfile> enrich(QList<NetworkProfile> profiles, const Map& details);
    // Whether enriching the list with these details would leave it as it is.
    static bool isEnriched(const QList<NetworkProfile>& profiles, const Map& details);
    // Forgets every profile not in the list; writes only when something went.
    void prune(const QList<NetworkProfile>& keeping);
    // The same on details already read, which it updates to what is stored.
    void prune(const QList<NetworkProfile>& keeping, Map& details);

    static QByteArray encode(const Map& details);
    static Map decode(const QByteArray& json);

    // One member of the stored object that does not read, as written.
    struct UnreadableEntry
    {
        std::optional<QString> id; // none when even the name does not read
        QByteArray text;           // the whole member: name, colon and value
        bool operator==(const UnreadableEntry&) const = default;
    };
    struct Contents
    {
        Map details;
        QList<UnreadableEntry> unreadable; // in stored order
    };
    // Reads member by member, so one bad member spoils nothing else. A member cut off by the
    // end of the bytes inside a string or brackets is dropped: it could not be written back
    // whole.
    static Contents decodeContents(const QByteArray& json);
    // The details, then the unreadable members verbatim.
    static QByteArray encode(const Contents& contents);

private:
    bool usesLockFile() const;
    QList<UnreadableEntry> storedUnreadable() const;
    void write(Contents contents);
    // Writes what is waiting when no other writer holds the lock; never waits for one.
    // Returns whether nothing is left waiting.
    bool writeIfFree();

    std::unique_ptr<QSettings> m_settings;
    std::optional<Contents> m_unwritten;
    std::unique_ptr<QTimer> m_retry; // made at the first write that has to wait
    // Leftover copies come from an earlier run, so one look per store is enough.
    bool m_temporariesChecked = false;
};
