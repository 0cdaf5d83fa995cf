/*
 * Carries out the client's actions on the world state and works out from it what the daemon
 * reports. Actions that can be refused test their input before they change anything, so a refusal
 * leaves the state as it was. login, up, switchTo and seedDemo connect through start, which notes
 * the time; backendState later compares that with the time its caller passes in, so no timer is
 * needed.
 */
#include "SimulatedWorld.h"

#include "PeerGenerator.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Draws 64-bit words and cuts the surplus: 20 bytes take three words, 48 digits, of which 40
// remain. Padding each word to 16 digits matters, since a word with leading zeros would otherwise
// make the result too short.
QString randomHex(int bytes)
{
    QString hex;
    for (int i = 0; i < bytes; i += 8) {
        const quint64 word = QRandomGenerator::system()->generate64();
        hex += QString::number(word, 16).rightJustified(16, u'0');
    }
    return hex.left(bytes * 2);
}

QString freshNodeKey()
{
    return u"node:"_s + randomHex(32);
}

// Ignores case and outer spaces, so "Dev-Box" counts as a dev- name.
bool isDevName(const QString& hostName)
{
    return hostName.trimmed().toLower().startsWith(u"dev-"_s);
}

} // namespace

// The start time is not part of the state. A world loaded with wantRunning set therefore begins at
// nowMs and passes through Starting again.
SimulatedWorld::SimulatedWorld(WorldSettings settings, SimWorldState state, qint64 nowMs)
    : m_settings(std::move(settings)), m_state(std::move(state)), m_startedMs(nowMs)
{}

std::variant<SimulatedWorld, QString> SimulatedWorld::fromJson(const QJsonObject& object,
                                                               WorldSettings settings, qint64 nowMs)
{
    auto state = SimWorldState::fromJson(object);
    if (auto* problem = std::get_if<QString>(&state))
        return *problem;
    return SimulatedWorld(std::move(settings), std::get<SimWorldState>(std::move(state)), nowMs);
}

ActionResult SimulatedWorld::issueKey(const QString& network, const std::optional<QString>& account,
                                      qint64 nowMs)
{
    if (!SimWorldState::isNetworkName(network)) {
        return {false, u"error: \"%1\" is no network name: 1 to 63 of a-z, 0-9 and \"-\", "
                       "not beginning or ending with \"-\""_s.arg(network)};
    }
    if (account) {
        if (const auto problem = SimWorldState::accountProblem(*account))
            return {false, u"error: %1"_s.arg(*problem)};
    }
    // Comes after both checks because it may add the network. The reference stays valid below, as
    // only the key list grows.
    const SimNetwork& net = ensureNetwork(network);
    const QString key = u"cvkey-"_s + randomHex(20);
    // Without an account the key gets the network's default one, so a stored key always has an
    // account to log in as.
    m_state.keys.append({key, net.name, account.value_or(net.defaultAccount), nowMs});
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
    // Keys stay in the list after use, so one key can log in repeatedly. The iterator remains
    // valid below because only the profiles change.
    const auto key = std::find_if(m_state.keys.cbegin(), m_state.keys.cend(),
                                  [&](const SimAuthKey& k) { return k.key == authKey; });
    if (key == m_state.keys.cend())
        return {false, u"backend error: Response status 401: invalid auth key"_s};

    const QString name =
        hostName && !hostName->trimmed().isEmpty() ? hostName->trimmed() : m_settings.machineName;
    // Profiles are matched by network and account, not by key. A login with another key for the
    // same pair reuses the profile, keeping its id, node key and creation time and renewing only
    // the device name and server.
    auto profile =
        std::find_if(m_state.profiles.begin(), m_state.profiles.end(), [&](const SimProfile& p) {
            return p.network == key->network && p.account == key->account;
        });
    if (profile == m_state.profiles.end()) {
        m_state.profiles.append(
            {freshProfileId(), key->network, key->account, {}, freshNodeKey(), {}, nowMs});
        // Appending may move the list's storage, so the iterator has to be taken anew.
        profile = m_state.profiles.end() - 1;
    }
    profile->hostName = name;
    profile->loginServer = server;
    m_state.currentProfileId = profile->id;
    m_state.everLoggedIn = true;
    start(nowMs);
    return {true, u"Logged in to %1 as %2; this device is %3."_s.arg(profile->network,
                                                                     profile->account, name)};
}

ActionResult SimulatedWorld::up(qint64 nowMs)
{
    if (!currentProfile())
        return {false, u"error: not logged in; log in with an auth key first"_s};
    // Calling start while already up would reset the start time and send a running world back to
    // Starting.
    if (!m_state.wantRunning)
        start(nowMs);
    return {};
}

ActionResult SimulatedWorld::down()
{
    // The current profile is kept, so a later up reconnects with it.
    m_state.wantRunning = false;
    return {};
}

ActionResult SimulatedWorld::switchTo(const QString& profileId, qint64 nowMs)
{
    const SimProfile* profile = m_state.findProfile(profileId);
    if (!profile)
        return {false, u"error: no profile with id \"%1\" (see switch --list)"_s.arg(profileId)};
    // Switching to the profile that is already current and up changes nothing but still answers
    // with the confirmation. A stopped world is started even when the profile stays the same.
    if (m_state.currentProfileId != profile->id || !m_state.wantRunning) {
        m_state.currentProfileId = profile->id;
        start(nowMs);
    }
    return {true, u"Switched to profile %1: %2 as %3."_s.arg(profile->id, profile->network,
                                                             profile->account)};
}

ActionResult SimulatedWorld::removeProfile(const QString& profileId)
{
    const auto removed =
        m_state.profiles.removeIf([&](const SimProfile& p) { return p.id == profileId; });
    if (removed == 0)
        return {false, u"error: 404 Not Found: no profile with id \"%1\""_s.arg(profileId)};
    // No other profile takes over. Since everLoggedIn stays set, backendState then gives
    // NeedsLogin and not NoState.
    if (m_state.currentProfileId == profileId) {
        m_state.currentProfileId.clear();
        m_state.wantRunning = false;
    }
    return {};
}

bool SimulatedWorld::seedDemo(qint64 nowMs)
{
    // A single known network is enough to leave the world untouched; false tells the caller that
    // nothing was added.
    if (!m_state.networks.isEmpty())
        return false;
    // These seeds are computed from the names, whereas ensureNetwork draws a random one.
    m_state.networks = {
        {u"acme-corp"_s, u"Alex Morgan"_s, 36, PeerGenerator::stableHash(u"acme-corp")},
        {u"home-lab"_s, u"alex@example.com"_s, 18, PeerGenerator::stableHash(u"home-lab")},
    };
    m_state.profiles = {{freshProfileId(), u"home-lab"_s, u"alex@example.com"_s,
                         m_settings.machineName, freshNodeKey(), m_settings.productionServer,
                         nowMs}};
    m_state.currentProfileId = m_state.profiles.first().id;
    m_state.everLoggedIn = true;
    start(nowMs);
    return true;
}

// The order of the tests decides: a missing profile outranks wantRunning, and only a world that is
// up looks at the clock. With a start at 10000 and startingMs of 2000, 11999 is still Starting and
// 12000 is Running.
SimulatedWorld::BackendState SimulatedWorld::backendState(qint64 nowMs) const
{
    if (!currentProfile())
        return m_state.everLoggedIn ? BackendState::NeedsLogin : BackendState::NoState;
    if (!m_state.wantRunning)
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
    if (m_state.currentProfileId.isEmpty())
        return nullptr;
    return m_state.findProfile(m_state.currentProfileId);
}

// A count in the settings overrides the stored one for every network and leaves the state
// unchanged.
int SimulatedWorld::peerCount(const SimNetwork& network) const
{
    return m_settings.peerCount.value_or(network.peerCount);
}

// Compares the exact text: an address that differs from the configured one only by a closing slash
// counts as custom.
QString SimulatedWorld::serverKind(const QString& url) const
{
    if (url == m_settings.developmentServer)
        return u"development"_s;
    if (url == m_settings.productionServer)
        return u"production"_s;
    return u"custom"_s;
}

// Gives at most two notes: one for the state, unless it is Running, and one when device name and
// login server do not belong together. The second also appears while stopped, as it needs only a
// current profile.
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
            // Passing all three texts to one arg call fills the places in a single pass, so a "%2"
            // inside a host name is not replaced.
            notes << u"%1 is a dev- device but logged in through %2; dev- devices belong on %3"_s
                         .arg(p->hostName, p->loginServer, m_settings.developmentServer);
        } else if (!isDevName(p->hostName) && kind == "development"_L1) {
            notes << u"%1 logged in through the development login server without the dev- "
                     "prefix"_s.arg(p->hostName);
        }
    }
    return notes;
}

// The name must have passed isNetworkName, or fromJson would refuse the saved state at the next
// load. The reference leads into the list and may dangle once another network is added.
const SimNetwork& SimulatedWorld::ensureNetwork(const QString& name)
{
    if (const SimNetwork* known = m_state.findNetwork(name))
        return *known;
    m_state.networks.append({name, u"owner@"_s + name, m_settings.newNetworkPeers,
                             QRandomGenerator::system()->generate64()});
    return m_state.networks.last();
}

// Two bytes give four hex digits, just 65536 ids, so a repeat is quite possible and each draw is
// checked against the existing profiles.
QString SimulatedWorld::freshProfileId() const
{
    for (;;) {
        const QString id = randomHex(2);
        if (!m_state.findProfile(id))
            return id;
    }
}

// Both fields change together: wantRunning alone would leave an old start time, and backendState
// could then skip Starting.
void SimulatedWorld::start(qint64 nowMs)
{
    m_state.wantRunning = true;
    m_startedMs = nowMs;
}
