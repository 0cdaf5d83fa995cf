#include "core/profiles/ProfileDetailsStore.h"

#include "core/profiles/SettingsFileLeftovers.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <thread>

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

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

QByteArray trimmedJson(QByteArrayView text)
{
    while (!text.isEmpty() && isJsonSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isJsonSpace(text.back()))
        text = text.chopped(1);
    return text.toByteArray();
}

// The members of a top-level object, each as written, found without parsing them: a member
// ends at the first comma or closing brace outside strings and brackets. A member cut off by
// the end of the bytes inside a string or brackets is left out. None when the bytes do not
// open an object.
std::optional<QList<QByteArray>> splitMembers(QByteArrayView json)
{
    static const QByteArrayView mark("\xEF\xBB\xBF");
    if (json.startsWith(mark))
        json = json.sliced(mark.size());
    qsizetype pos = 0;
    while (pos < json.size() && isJsonSpace(json[pos]))
        ++pos;
    if (pos == json.size() || json[pos] != '{')
        return std::nullopt;
    ++pos;

    QList<QByteArray> members;
    while (pos < json.size()) {
        const qsizetype start = pos;
        qsizetype depth = 0;
        bool inString = false;
        for (; pos < json.size(); ++pos) {
            const char c = json[pos];
            if (inString) {
                if (c == '\\')
                    ++pos;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && depth > 0) {
                --depth;
            } else if ((c == ',' || c == '}') && depth == 0) {
                break;
            }
        }
        // Cut off inside a string or brackets: no whole member to keep.
        if (pos >= json.size() && (inString || depth > 0))
            break;
        QByteArray member = trimmedJson(json.sliced(start, pos - start));
        if (!member.isEmpty())
            members.append(std::move(member));
        if (pos >= json.size() || json[pos] == '}')
            break;
        ++pos;
    }
    return members;
}

// The name of a member that does not read as a whole, when at least that does.
std::optional<QString> memberName(const QByteArray& member)
{
    if (!member.startsWith('"'))
        return std::nullopt;
    qsizetype end = 1;
    while (end < member.size() && member[end] != '"')
        end += member[end] == '\\' ? 2 : 1;
    if (end >= member.size())
        return std::nullopt;
    const QJsonDocument name =
        QJsonDocument::fromJson('[' + withEscapedByteOrderMarks(member.left(end + 1)) + ']');
    if (!name.isArray() || !name.array().at(0).isString())
        return std::nullopt;
    return name.array().at(0).toString();
}

// Whether no other writer holds the settings file's lock at this moment; never waits. A lock
// whose writer is gone counts as free (QLockFile removes it). Another writer may still come
// first between this look and the save's own lock, and then holds it for the milliseconds a
// live save takes.
bool settingsLockIsFree(const QString& settingsFile)
{
    QLockFile probe(settingsFile + u".lock"_s);
    if (probe.tryLock(0))
        return true; // and let go again as the probe ends
    // No lock can be made there (no folder yet, or not ours): QSettings makes it or says why.
    return probe.error() != QLockFile::LockFailedError;
}

} // namespace

ProfileDetailsStore::ProfileDetailsStore(const QString& settingsFile)
    : m_settings(settingsFile.isEmpty()
                     ? std::make_unique<QSettings>()
                     : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat))
{}

ProfileDetailsStore::~ProfileDetailsStore()
{
    // At the end there is no next try, and no click waits for an answer: worth a short wait.
    const auto giveUpAt = std::chrono::steady_clock::now() + finalWriteLimit;
    while (!writeIfFree()) {
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            qWarning("Profile details not saved: %s stays locked by another writer",
                     qPrintable(m_settings->fileName()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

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
    if (m_unwritten)
        return m_unwritten->details;
    const QVariant stored = m_settings->value(key);
    // The map is kept as bytes; any other kind of value under the key reads as empty.
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    return decode(stored.toByteArray());
}

QList<ProfileDetailsStore::UnreadableEntry> ProfileDetailsStore::storedUnreadable() const
{
    if (m_unwritten)
        return m_unwritten->unreadable;
    const QVariant stored = m_settings->value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return {};
    return decodeContents(stored.toByteArray()).unreadable;
}

void ProfileDetailsStore::save(const Map& details)
{
    // What did not read stays, unless these details replace it.
    QList<UnreadableEntry> unreadable = storedUnreadable();
    unreadable.removeIf(
        [&details](const UnreadableEntry& e) { return e.id && details.contains(*e.id); });
    write({details, std::move(unreadable)});
}

void ProfileDetailsStore::write(Contents contents)
{
    // A newer write replaces one still waiting: each holds the whole map.
    m_unwritten = std::move(contents);
    if (writeIfFree()) {
        if (m_retry)
            m_retry->stop();
        return;
    }
    if (!m_retry) {
        m_retry = std::make_unique<QTimer>();
        m_retry->setInterval(retryInterval);
        QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] {
            if (writeIfFree())
                m_retry->stop();
        });
    }
    if (!m_retry->isActive())
        m_retry->start();
}

bool ProfileDetailsStore::writeIfFree()
{
    if (!m_unwritten)
        return true;
    if (usesLockFile()) {
        const QString file = m_settings->fileName();
        // Leftovers of a writer killed mid-save: its lock would hold every save for ~30 s.
        SettingsFileLeftovers::removeDeadLock(file);
        if (!m_temporariesChecked) {
            SettingsFileLeftovers::removeDeadTemporaries(file);
            m_temporariesChecked = true;
        }
        // QSettings would wait for another writer's lock for as long as it is held.
        if (!settingsLockIsFree(file))
            return false;
    }
    m_settings->setValue(key, encode(*m_unwritten));
    // Straight to disk, so a crash right after a change loses nothing.
    m_settings->sync();
    m_unwritten.reset();
    return true;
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
    // Unreadable members go with their profile; one whose name does not read has none listed.
    QList<UnreadableEntry> unreadable = storedUnreadable();
    const qsizetype removedUnreadable = unreadable.removeIf(
        [&listed](const UnreadableEntry& e) { return !e.id || !listed.contains(*e.id); });
    if (removed > 0 || removedUnreadable > 0)
        write({details, std::move(unreadable)});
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

QByteArray ProfileDetailsStore::encode(const Contents& contents)
{
    QByteArray json = encode(contents.details);
    if (contents.unreadable.isEmpty())
        return json;
    json.chop(1); // the closing brace
    for (const UnreadableEntry& entry : contents.unreadable) {
        if (json.size() > 1)
            json += ',';
        json += entry.text;
    }
    return json + '}';
}

ProfileDetailsStore::Map ProfileDetailsStore::decode(const QByteArray& json)
{
    return decodeContents(json).details;
}

ProfileDetailsStore::Contents ProfileDetailsStore::decodeContents(const QByteArray& json)
{
    const std::optional<QList<QByteArray>> members = splitMembers(json);
    if (!members)
        return {};
    Contents contents;
    contents.details.reserve(members->size());
    for (const QByteArray& member : *members) {
        const QJsonDocument document =
            QJsonDocument::fromJson('{' + withEscapedByteOrderMarks(member) + '}');
        const QJsonObject object = document.object();
        const QJsonValue value = object.begin() != object.end() ? *object.begin() : QJsonValue();
        const QJsonObject entry = value.toObject();
        const QJsonValue ipAddress = entry.value(ipAddressMember);
        const QJsonValue hostname = entry.value(hostnameMember);
        if (object.size() == 1 && value.isObject() && ipAddress.isString() && hostname.isString()) {
            contents.details.insert(
                object.begin().key(),
                NetworkProfileDetails{ipAddress.toString(), hostname.toString()});
        } else {
            contents.unreadable.append({memberName(member), member});
        }
    }
    return contents;
}
