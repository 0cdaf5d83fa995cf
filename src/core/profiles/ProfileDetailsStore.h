#pragma once

#include "core/profiles/NetworkProfile.h"
#include "core/profiles/NetworkProfileDetails.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class QSettings;

// The remembered details of every profile, kept in the app's settings under
// "corvane.profileDetails" as the JSON bytes of {id: {"ipAddress", "hostname"}}. Every write
// replaces the whole map and reaches the disk at once. Main thread only.
class ProfileDetailsStore
{
public:
    using Map = QHash<QString, NetworkProfileDetails>;

    static inline const QString key = QStringLiteral("corvane.profileDetails");

    // settingsFile empty: the platform's per-user settings of the app.
    explicit ProfileDetailsStore(const QString& settingsFile = {});
    ~ProfileDetailsStore();

    // Anything unreadable reads as the empty map.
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

private:
    bool usesLockFile() const;

    std::unique_ptr<QSettings> m_settings;
    // Leftover copies come from an earlier run, so one look per store is enough.
    bool m_temporariesChecked = false;
};
