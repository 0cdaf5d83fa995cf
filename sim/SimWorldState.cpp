/*
 * Turns the daemon's lasting state into JSON and back, and holds the rules for network names and
 * accounts. Reading goes in order of dependence: networks, then the keys and profiles that refer
 * to them, then the current profile. The first bad entry rejects the whole object with a text, so
 * a partly loaded state does not come out. The same two rules also serve to check new input before
 * it enters the state.
 */
#include "SimWorldState.h"

#include "SimProtocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr auto stateFormat = "corvane-sim-state"_L1;
constexpr int stateVersion = 1;

// Keeps the milliseconds, so a time survives saving and loading: 1500 becomes
// 1970-01-01T00:00:01.500Z, which parseIsoTime turns back into 1500.
QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// A missing member or one that is not a string gives an invalid time, and so nothing.
std::optional<qint64> parseIsoTime(const QJsonValue& value)
{
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? std::optional(time.toMSecsSinceEpoch()) : std::nullopt;
}

QString malformed(QLatin1StringView what)
{
    return u"malformed %1 in the state file"_s.arg(what);
}

} // namespace

std::variant<SimWorldState, QString> SimWorldState::fromJson(const QJsonObject& object)
{
    SimWorldState state;
    // Has to come before the format check, which an empty object would fail.
    if (object.isEmpty())
        return state;
    if (object.value("format"_L1).toString() != stateFormat)
        return u"not a simulator state file"_s;
    // A missing version reads as 0 and is refused too.
    if (const int version = object.value("version"_L1).toInt(); version != stateVersion)
        return u"state file version %1 is not %2"_s.arg(version).arg(stateVersion);

    for (const QJsonValue& value : object.value("networks"_L1).toArray()) {
        const QJsonObject o = value.toObject();
        bool seedOk = false;
        // A missing or fractional peer count becomes -1 and fails the range test below. The seed
        // must be hexadecimal text; seedOk records whether it could be parsed.
        const SimNetwork network{
            o.value("name"_L1).toString(), o.value("defaultAccount"_L1).toString(),
            o.value("peers"_L1).toInt(-1), o.value("seed"_L1).toString().toULongLong(&seedOk, 16)};
        // findNetwork sees only the entries loaded so far, so a second network of the same name is
        // refused. accountProblem returns an optional text, which counts as true when there is a
        // problem.
        if (!isNetworkName(network.name) || state.findNetwork(network.name) || !seedOk ||
            network.peerCount < 0 || network.peerCount > SimProtocol::maxPeers ||
            accountProblem(network.defaultAccount))
            return malformed("network"_L1);
        state.networks.append(network);
    }
    for (const QJsonValue& value : object.value("authKeys"_L1).toArray()) {
        const QJsonObject o = value.toObject();
        const auto issued = parseIsoTime(o.value("issued"_L1));
        // The 0 only fills the field: a key without a readable time is refused below before it is
        // kept.
        const SimAuthKey key{o.value("key"_L1).toString(), o.value("network"_L1).toString(),
                             o.value("account"_L1).toString(), issued.value_or(0)};
        if (key.key.isEmpty() || !issued || !state.findNetwork(key.network) ||
            accountProblem(key.account))
            return malformed("auth key"_L1);
        state.keys.append(key);
    }
    for (const QJsonValue& value : object.value("profiles"_L1).toArray()) {
        const QJsonObject o = value.toObject();
        const auto created = parseIsoTime(o.value("created"_L1));
        const SimProfile profile{o.value("id"_L1).toString(),
                                 o.value("network"_L1).toString(),
                                 o.value("account"_L1).toString(),
                                 o.value("hostName"_L1).toString(),
                                 o.value("nodeKey"_L1).toString(),
                                 o.value("loginServer"_L1).toString(),
                                 created.value_or(0)};
        // Ids must be unique because findProfile returns the first match. The node key needs the
        // same prefix that freshNodeKey in the simulated world gives to new ones.
        if (profile.id.isEmpty() || profile.id.contains(u' ') || state.findProfile(profile.id) ||
            !state.findNetwork(profile.network) || accountProblem(profile.account) ||
            !profile.nodeKey.startsWith("node:"_L1) || !created)
            return malformed("profile"_L1);
        state.profiles.append(profile);
    }
    state.currentProfileId = object.value("currentProfile"_L1).toString();
    // An empty id means that no profile is current. Any other id must name a profile loaded above,
    // so this check has to follow that loop.
    if (!state.currentProfileId.isEmpty() && !state.findProfile(state.currentProfileId))
        return malformed("current profile"_L1);
    state.everLoggedIn = object.value("everLoggedIn"_L1).toBool();
    state.wantRunning = object.value("wantRunning"_L1).toBool();
    return state;
}

QJsonObject SimWorldState::toJson() const
{
    QJsonArray networkArray;
    for (const SimNetwork& n : networks) {
        // The seed is written as text because a JSON number read as a double is exact only up to
        // 2^53, and a seed has 64 bits. A seed of 255 becomes "ff"; fromJson reads it back in base
        // 16.
        networkArray.append(QJsonObject{{u"name"_s, n.name},
                                        {u"defaultAccount"_s, n.defaultAccount},
                                        {u"peers"_s, n.peerCount},
                                        {u"seed"_s, QString::number(n.seed, 16)}});
    }
    QJsonArray keyArray;
    for (const SimAuthKey& k : keys) {
        keyArray.append(QJsonObject{{u"key"_s, k.key},
                                    {u"network"_s, k.network},
                                    {u"account"_s, k.account},
                                    {u"issued"_s, isoTime(k.issuedMs)}});
    }
    QJsonArray profileArray;
    for (const SimProfile& p : profiles) {
        profileArray.append(QJsonObject{{u"id"_s, p.id},
                                        {u"network"_s, p.network},
                                        {u"account"_s, p.account},
                                        {u"hostName"_s, p.hostName},
                                        {u"nodeKey"_s, p.nodeKey},
                                        {u"loginServer"_s, p.loginServer},
                                        {u"created"_s, isoTime(p.createdMs)}});
    }
    return QJsonObject{{u"format"_s, stateFormat},
                       {u"version"_s, stateVersion},
                       {u"everLoggedIn"_s, everLoggedIn},
                       {u"wantRunning"_s, wantRunning},
                       {u"currentProfile"_s, currentProfileId},
                       {u"networks"_s, networkArray},
                       {u"authKeys"_s, keyArray},
                       {u"profiles"_s, profileArray}};
}

// The pointer leads into the list itself, so it must not be used after networks has been changed.
// The same holds for findProfile and profiles.
const SimNetwork* SimWorldState::findNetwork(QStringView name) const
{
    const auto it = std::find_if(networks.cbegin(), networks.cend(),
                                 [&](const SimNetwork& n) { return n.name == name; });
    return it == networks.cend() ? nullptr : &*it;
}

const SimProfile* SimWorldState::findProfile(QStringView id) const
{
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(),
                                 [&](const SimProfile& p) { return p.id == id; });
    return it == profiles.cend() ? nullptr : &*it;
}

bool SimWorldState::isNetworkName(const QString& name)
{
    // One first character, up to 61 in the middle and one last add up to 63. The optional group
    // lets a name of a single character match. Being static, the pattern is built once.
    static const QRegularExpression pattern(u"^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"_s);
    return pattern.match(name).hasMatch();
}

std::optional<QString> SimWorldState::accountProblem(const QString& account)
{
    // size() counts UTF-16 units, so an emoji outside the basic plane takes two of the 128.
    if (account.isEmpty() || account.size() > 128)
        return u"an account is 1 to 128 characters"_s;
    if (account != account.trimmed())
        return u"an account does not begin or end with white space"_s;
    // Trimming has covered the ends; this finds a tab or line feed in the middle, as in "a\nb".
    const auto isControl = [](QChar c) { return c.category() == QChar::Other_Control; };
    if (std::any_of(account.begin(), account.end(), isControl))
        return u"an account has no control characters"_s;
    if (account.endsWith(u'*'))
        return u"an account does not end with \"*\""_s;
    return std::nullopt;
}
