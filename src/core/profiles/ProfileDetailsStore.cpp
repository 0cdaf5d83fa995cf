#include "core/profiles/ProfileDetailsStore.h"

#include "core/profiles/SettingsFileLeftovers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QSettings>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString ipAddressMember = u"ipAddress"_s;
const QString hostnameMember = u"hostname"_s;

// Qt's JSON reader drops a leading U+FEFF from every string, which would shorten a name and
// make "\ufeffa1" read as "a1". Escaped, the character is kept. A raw U+FEFF is not JSON
// outside a string, except as the document's own mark at the very start, which stays as it is.
QByteArray withEscapedByteOrderMarks(const QByteArray& json)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    if (json.indexOf(mark, 1) < 0)
        return json;
    const qsizetype keep = json.startsWith(mark) ? mark.size() : 0;
    return json.left(keep) + json.mid(keep).replace(mark, "\\ufeff");
}

} // namespace

ProfileDetailsStore::ProfileDetailsStore(const QString& settingsFile)
    : m_settings(settingsFile.isEmpty()
                     ? std::make_unique<QSettings>()
                     : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat))
{}

ProfileDetailsStore::~ProfileDetailsStore() = default;

bool ProfileDetailsStore::usesLockFile() const
{
#ifdef Q_OS_DARWIN
    // The native store there goes through the system's preferences, not a file of Qt's.
    return m_settings->format() != QSettings::NativeFormat;
#else
    return true;
#endif
}

ProfileDetailsStore::Map ProfileDetailsStore::load() const
{
    const QVariant stored = m_settings->value(key);
    // The map is kept as bytes; any other kind of value under the key reads as empty.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    return decode(stored.toByteArray());
}

void ProfileDetailsStore::save(const Map& details)
{
    if (usesLockFile()) {
        // Leftovers of a writer killed mid-save: its lock would hold this save for ~30 s.
        SettingsFileLeftovers::removeDeadLock(m_settings->fileName());
        if (!m_temporariesChecked) {
            SettingsFileLeftovers::removeDeadTemporaries(m_settings->fileName());
            m_temporariesChecked = true;
        }
    }
    m_settings->setValue(key, encode(details));
    // Straight to disk, so a crash right after a change loses nothing.
    m_settings->sync();
}

QList<NetworkProfile> ProfileDetailsStore::enrich(QList<NetworkProfile> profiles) const
{
    return enrich(std::move(profiles), load());
}

QList<NetworkProfile> ProfileDetailsStore::enrich(QList<NetworkProfile> profiles,
                                                  const Map& details)
{
    if (details.isEmpty())
        return profiles;
    for (NetworkProfile& profile : profiles) {
        const auto entry = details.constFind(profile.id);
        if (entry == details.cend())
            continue;
        profile.ipAddress = entry->ipAddress;
        profile.hostname = entry->hostname;
    }
    return profiles;
}

bool ProfileDetailsStore::isEnriched(const QList<NetworkProfile>& profiles, const Map& details)
{
    return std::all_of(profiles.cbegin(), profiles.cend(), [&details](const NetworkProfile& p) {
        const auto entry = details.constFind(p.id);
        return entry == details.cend() ||
               (p.ipAddress == entry->ipAddress && p.hostname == entry->hostname);
    });
}

void ProfileDetailsStore::prune(const QList<NetworkProfile>& keeping)
{
    Map details = load();
    prune(keeping, details);
}

void ProfileDetailsStore::prune(const QList<NetworkProfile>& keeping, Map& details)
{
    QSet<QString> listed;
    listed.reserve(keeping.size());
    for (const NetworkProfile& profile : keeping)
        listed.insert(profile.id);

    const qsizetype removed =
        details.removeIf([&listed](const Map::iterator& it) { return !listed.contains(it.key()); });
    if (removed > 0)
        save(details);
}

QByteArray ProfileDetailsStore::encode(const Map& details)
{
    QJsonObject object;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        object.insert(it.key(), QJsonObject{{ipAddressMember, it->ipAddress},
                                            {hostnameMember, it->hostname}});
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ProfileDetailsStore::Map ProfileDetailsStore::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(withEscapedByteOrderMarks(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};

    // One malformed entry spoils the whole map: a half-read store would silently drop details.
    const QJsonObject object = document.object();
    Map details;
    details.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isObject())
            return {};
        const QJsonObject entry = it->toObject();
        const QJsonValue ipAddress = entry.value(ipAddressMember);
        const QJsonValue hostname = entry.value(hostnameMember);
        if (!ipAddress.isString() || !hostname.isString())
            return {};
        details.insert(it.key(), NetworkProfileDetails{ipAddress.toString(), hostname.toString()});
    }
    return details;
}
