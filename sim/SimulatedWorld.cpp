#include "SimulatedWorld.h"

#include "PeerGenerator.h"
#include "SimProtocol.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr auto stateFormat = "corvane-sim-state"_L1;
constexpr int stateVersion = 1;

QString randomHex(int bytes)
{
    QString hex;
    for (int i = 0; i < bytes; i += 8) {
        const quint64 word = QRandomGenerator::system()->generate64();
        hex += QString::number(word, 16).rightJustified(16, u'0');
    }
    return hex.left(bytes * 2);
}

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> parseIsoTime(const QJsonValue& value)
{
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    return time.isValid() ? std::optional(time.toMSecsSinceEpoch()) : std::nullopt;
}

bool isNetworkName(const QString& name)
{
    static const QRegularExpression pattern(u"^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?$"_s);
    return pattern.match(name).hasMatch();
}

// Accounts stand last in a profile list row, so they may hold spaces but no line breaks, and
// may not end with the current-profile marker.
std::optional<QString> accountProblem(const QString& account)
{
    if (account.isEmpty() || account.size() > 128)
        return u"an account is 1 to 128 characters"_s;
    if (account != account.trimmed())
        return u"an account does not begin or end with white space"_s;
    if (std::any_of(account.begin(), account.end(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return u"an account has no control characters"_s;
    if (account.endsWith(u'*'))
        return u"an account does not end with \"*\""_s;
    return std::nullopt;
}

bool isDevName(const QString& hostName)
{
    return hostName.trimmed().toLower().startsWith(u"dev-"_s);
}

} // namespace

SimulatedWorld::SimulatedWorld(WorldSettings settings) : m_settings(std::move(settings)) {}

std::variant<SimulatedWorld, QString> SimulatedWorld::fromJson(const QJsonObject& state,
                                                               WorldSettings settings, qint64 nowMs)
{
    SimulatedWorld world(std::move(settings));
    if (state.isEmpty())
        return world;
    if (state.value("format"_L1).toString() != stateFormat)
        return u"not a simulator state file"_s;
    if (state.value("version"_L1).toInt() != stateVersion)
        return u"state file version %1 is not %2"_s.arg(state.value("version"_L1).toInt())
            .arg(stateVersion);

    const auto bad = [](QLatin1StringView what) {
        return u"malformed %1 in the state file"_s.arg(what);
    };
    for (const QJsonValue& value : state.value("networks"_L1).toArray()) {
        const QJsonObject o = value.toObject();
        bool seedOk = false;
        SimNetwork network{o.value("name"_L1).toString(), o.value("defaultAccount"_L1).toString(),
                           o.value("peers"_L1).toInt(-1),
                           o.value("seed"_L1).toString().toULongLong(&seedOk, 16)};
        if (!isNetworkName(network.name) || world.findNetwork(network.name) || !seedOk ||
            network.peerCount < 0 || network.peerCount > SimProtocol::maxPeers ||
            accountProblem(network.defaultAccount))
            return bad("network"_L1);
        world.m_networks.append(network);
    }
    for (const QJsonValue& value : state.value("authKeys"_L1).toArray()) {
        const QJsonObject o = value.toObject();
        const auto issued = parseIsoTime(o.value("issued"_L1));
        SimAuthKey key{o.value("key"_L1).toString(), o.value("network"_L1).toString(),
                       o.value("account"_L1).toString(), issued.value_or(0)};
        if (key.key.isEmpty() || !issued || !world.findNetwork(key.network) ||
            accountProblem(key.account))
            return bad("auth key"_L1);
        world.m_keys.append(key);
    }
    for (const QJsonValue& value : state.value("profiles"_L1).toArray()) {
        const QJsonObject o = value.toObject();
        const auto created = parseIsoTime(o.value("created"_L1));
        SimProfile profile{o.value("id"_L1).toString(),
                           o.value("network"_L1).toString(),
                           o.value("account"_L1).toString(),
                           o.value("hostName"_L1).toString(),
                           o.value("nodeKey"_L1).toString(),
                           o.value("loginServer"_L1).toString(),
                           created.value_or(0)};
        if (profile.id.isEmpty() || profile.id.contains(u' ') || world.findProfile(profile.id) ||
            !world.findNetwork(profile.network) || accountProblem(profile.account) ||
            !profile.nodeKey.startsWith("nodekey:"_L1) || !created)
            return bad("profile"_L1);
        world.m_profiles.append(profile);
    }
    world.m_currentProfileId = state.value("currentProfile"_L1).toString();
    if (!world.m_currentProfileId.isEmpty() && !world.findProfile(world.m_currentProfileId))
        return bad("current profile"_L1);
    world.m_everLoggedIn = state.value("everLoggedIn"_L1).toBool();
    world.m_wantRunning = state.value("wantRunning"_L1).toBool();
    world.m_startedMs = nowMs;
    return world;
}

QJsonObject SimulatedWorld::toJson() const
{
    QJsonArray networks;
    for (const SimNetwork& n : m_networks) {
        networks.append(QJsonObject{{u"name"_s, n.name},
                                    {u"defaultAccount"_s, n.defaultAccount},
                                    {u"peers"_s, n.peerCount},
                                    {u"seed"_s, QString::number(n.seed, 16)}});
    }
    QJsonArray keys;
    for (const SimAuthKey& k : m_keys) {
        keys.append(QJsonObject{{u"key"_s, k.key},
                                {u"network"_s, k.network},
                                {u"account"_s, k.account},
                                {u"issued"_s, isoTime(k.issuedMs)}});
    }
    QJsonArray profiles;
    for (const SimProfile& p : m_profiles) {
        profiles.append(QJsonObject{{u"id"_s, p.id},
                                    {u"network"_s, p.network},
                                    {u"account"_s, p.account},
                                    {u"hostName"_s, p.hostName},
                                    {u"nodeKey"_s, p.nodeKey},
                                    {u"loginServer"_s, p.loginServer},
                                    {u"created"_s, isoTime(p.createdMs)}});
    }
    return QJsonObject{{u"format"_s, stateFormat},
                       {u"version"_s, stateVersion},
                       {u"everLoggedIn"_s, m_everLoggedIn},
                       {u"wantRunning"_s, m_wantRunning},
                       {u"currentProfile"_s, m_currentProfileId},
                       {u"networks"_s, networks},
                       {u"authKeys"_s, keys},
                       {u"profiles"_s, profiles}};
}

ActionResult SimulatedWorld::issueKey(const QString& network, const std::optional<QString>& account,
                                      qint64 nowMs)
{
    if (!isNetworkName(network)) {
        return {false, u"error: \"%1\" is no network name: 1 to 63 of a-z, 0-9 and \"-\", "
                       "not beginning or ending with \"-\""_s.arg(network)};
    }
    if (account) {
        if (const auto problem = accountProblem(*account))
            return {false, u"error: %1"_s.arg(*problem)};
    }
    const SimNetwork& net = ensureNetwork(network);
    const QString key = u"cvkey-"_s + randomHex(20);
    m_keys.append({key, net.name, account.value_or(net.defaultAccount), nowMs});
    return {true, key};
}

ActionResult SimulatedWorld::login(const QString& server, const QString& authKey,
                                   const std::optional<QString>& hostName, qint64 nowMs)
{
    const QUrl url(server, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https"_L1 || url.host().isEmpty()) {
        return {false, u"error: the login server must be a secure web address "
                       "(https://host), not \"%1\""_s.arg(server)};
    }
    const auto key = std::find_if(m_keys.cbegin(), m_keys.cend(),
                                  [&](const SimAuthKey& k) { return k.key == authKey; });
    if (key == m_keys.cend())
        return {false, u"backend error: Response status 401: invalid auth key"_s};

    const QString name =
        hostName && !hostName->trimmed().isEmpty() ? hostName->trimmed() : m_settings.machineName;
    auto profile = std::find_if(m_profiles.begin(), m_profiles.end(), [&](const SimProfile& p) {
        return p.network == key->network && p.account == key->account;
    });
    if (profile == m_profiles.end()) {
        m_profiles.append({freshProfileId(),
                           key->network,
                           key->account,
                           {},
                           u"nodekey:"_s + randomHex(32),
                           {},
                           nowMs});
        profile = m_profiles.end() - 1;
    }
    profile->hostName = name;
    profile->loginServer = server;
    m_currentProfileId = profile->id;
    m_everLoggedIn = true;
    start(nowMs);
    return {true, u"Logged in to %1 as %2; this device is %3."_s.arg(profile->network,
                                                                     profile->account, name)};
}

ActionResult SimulatedWorld::up(qint64 nowMs)
{
    if (!currentProfile())
        return {false, u"error: not logged in; log in with an auth key first"_s};
    if (!m_wantRunning)
        start(nowMs);
    return {};
}

ActionResult SimulatedWorld::down()
{
    m_wantRunning = false;
    return {};
}

ActionResult SimulatedWorld::switchTo(const QString& profileId, qint64 nowMs)
{
    const SimProfile* profile = findProfile(profileId);
    if (!profile)
        return {false, u"error: no profile with id \"%1\" (see switch --list)"_s.arg(profileId)};
    if (m_currentProfileId != profile->id || !m_wantRunning) {
        m_currentProfileId = profile->id;
        start(nowMs);
    }
    return {true, u"Switched to profile %1: %2 as %3."_s.arg(profile->id, profile->network,
                                                             profile->account)};
}

ActionResult SimulatedWorld::removeProfile(const QString& profileId)
{
    const auto removed =
        m_profiles.removeIf([&](const SimProfile& p) { return p.id == profileId; });
    if (removed == 0)
        return {false, u"error: 404 Not Found: no profile with id \"%1\""_s.arg(profileId)};
    if (m_currentProfileId == profileId) {
        m_currentProfileId.clear();
        m_wantRunning = false;
    }
    return {};
}

bool SimulatedWorld::seedDemo(qint64 nowMs)
{
    if (!m_networks.isEmpty())
        return false;
    m_networks = {
        {u"acme-corp"_s, u"Alex Morgan"_s, 36, PeerGenerator::stableHash(u"acme-corp")},
        {u"home-lab"_s, u"alex@example.com"_s, 18, PeerGenerator::stableHash(u"home-lab")},
    };
    m_profiles = {{freshProfileId(), u"home-lab"_s, u"alex@example.com"_s, m_settings.machineName,
                   u"nodekey:"_s + randomHex(32), m_settings.productionServer, nowMs}};
    m_currentProfileId = m_profiles.first().id;
    m_everLoggedIn = true;
    start(nowMs);
    return true;
}

SimulatedWorld::BackendState SimulatedWorld::backendState(qint64 nowMs) const
{
    if (!currentProfile())
        return m_everLoggedIn ? BackendState::NeedsLogin : BackendState::NoState;
    if (!m_wantRunning)
        return BackendState::Stopped;
    return nowMs < m_startedMs + m_settings.startingMs ? BackendState::Starting
                                                       : BackendState::Running;
}

QString SimulatedWorld::stateWord(BackendState state)
{
    switch (state) {
    case BackendState::NoState:
        return u"NoState"_s;
    case BackendState::NeedsLogin:
        return u"NeedsLogin"_s;
    case BackendState::Stopped:
        return u"Stopped"_s;
    case BackendState::Starting:
        return u"Starting"_s;
    case BackendState::Running:
        return u"Running"_s;
    }
    return {};
}

const SimProfile* SimulatedWorld::currentProfile() const
{
    if (m_currentProfileId.isEmpty())
        return nullptr;
    return findProfile(m_currentProfileId);
}

const SimNetwork* SimulatedWorld::findNetwork(QStringView name) const
{
    const auto it = std::find_if(m_networks.cbegin(), m_networks.cend(),
                                 [&](const SimNetwork& n) { return n.name == name; });
    return it == m_networks.cend() ? nullptr : &*it;
}

int SimulatedWorld::peerCount(const SimNetwork& network) const
{
    return m_settings.peerCount.value_or(network.peerCount);
}

QString SimulatedWorld::serverKind(const QString& url) const
{
    if (url == m_settings.developmentServer)
        return u"development"_s;
    if (url == m_settings.productionServer)
        return u"production"_s;
    return u"custom"_s;
}

QStringList SimulatedWorld::health(qint64 nowMs) const
{
    QStringList notes;
    switch (backendState(nowMs)) {
    case BackendState::NoState:
        notes << u"no profiles yet: log in with an auth key"_s;
        break;
    case BackendState::NeedsLogin:
        notes << u"not logged in: log in with an auth key"_s;
        break;
    case BackendState::Stopped:
        notes << u"stopped: run up to connect"_s;
        break;
    case BackendState::Starting:
        notes << u"connecting to the network"_s;
        break;
    case BackendState::Running:
        break;
    }
    if (const SimProfile* p = currentProfile()) {
        const QString kind = serverKind(p->loginServer);
        if (isDevName(p->hostName) && kind != "development"_L1) {
            notes << u"%1 is a dev- device but logged in through %2; dev- devices belong on %3"_s
                         .arg(p->hostName, p->loginServer, m_settings.developmentServer);
        } else if (!isDevName(p->hostName) && kind == "development"_L1) {
            notes << u"%1 logged in through the development login server without the dev- "
                     "prefix"_s.arg(p->hostName);
        }
    }
    return notes;
}

SimNetwork& SimulatedWorld::ensureNetwork(const QString& name)
{
    const auto it = std::find_if(m_networks.begin(), m_networks.end(),
                                 [&](const SimNetwork& n) { return n.name == name; });
    if (it != m_networks.end())
        return *it;
    m_networks.append({name, u"owner@"_s + name, m_settings.newNetworkPeers,
                       QRandomGenerator::system()->generate64()});
    return m_networks.last();
}

const SimProfile* SimulatedWorld::findProfile(QStringView id) const
{
    const auto it = std::find_if(m_profiles.cbegin(), m_profiles.cend(),
                                 [&](const SimProfile& p) { return p.id == id; });
    return it == m_profiles.cend() ? nullptr : &*it;
}

QString SimulatedWorld::freshProfileId() const
{
    for (;;) {
        const QString id = randomHex(2);
        if (!findProfile(id))
            return id;
    }
}

void SimulatedWorld::start(qint64 nowMs)
{
    m_wantRunning = true;
    m_startedMs = nowMs;
}
