#pragma once

#include "core/profiles/NetworkProfile.h"
#include "core/profiles/NetworkProfileDetails.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// The remembered details of every profile, kept in the app's settings under
// "corvane.profileDetails" as the JSON bytes of {id: {"ipAddress", "hostname"}}. Every write
// replaces the whole map and reaches the disk at once; an entry it cannot read is skipped,
// and kept as it is written until its profile's details are replaced or forgotten. Main
// thread only.
class ProfileDetailsStore
{
public:
    using Map = QHash<QString, NetworkProfileDetails>;

    static inline const QString key = QStringLiteral("corvane.profileDetails");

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
    void write(const Contents& contents);

    std::unique_ptr<QSettings> m_settings;
    // Leftover copies come from an earlier run, so one look per store is enough.
    bool m_temporariesChecked = false;
};
