#pragma once

#include "SimWorldState.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

struct WorldSettings
{
    QString productionServer;
    QString developmentServer;
    // When set, every network shows this many peers (the daemon's --peers).
    std::optional<int> peerCount;
    int newNetworkPeers = 12;
    // How long "Starting" lasts after up, a switch, a login or a restart.
    qint64 startingMs = 1500;
    // Host name of a device that logs in without one, and of Self before any login.
    QString machineName;
};

// Outcome of an action: accepted with a message for the user (possibly empty), or refused
// with a text that contains "error" or "Response status".
struct ActionResult
{
    bool ok = true;
    QString message;
};

// The simulated world behind the daemon: networks with their peers, issued auth keys, the
// login profiles, the current one and whether this device wants to be up. A plain value, so
// the daemon can apply an action to a copy and keep it only once the copy is saved. Times
// come in as milliseconds since the epoch. One thread at a time.
class SimulatedWorld
{
public:
    enum class BackendState
    {
        NoState,
        NeedsLogin,
        Stopped,
        Starting,
        Running
    };

    explicit SimulatedWorld(WorldSettings settings, SimWorldState state = {}, qint64 nowMs = 0);

    // The state file's object; an empty object is a fresh world. A restart counts as a start:
    // a world that was up is "Starting" again for a moment.
    static std::variant<SimulatedWorld, QString> fromJson(const QJsonObject& object,
                                                          WorldSettings settings, qint64 nowMs);
    QJsonObject toJson() const { return m_state.toJson(); }

    // On success the message is the fresh key. Creates the network when it is new.
    ActionResult issueKey(const QString& network, const std::optional<QString>& account,
                          qint64 nowMs);
    ActionResult login(const QString& server, const QString& authKey,
                       const std::optional<QString>& hostName, qint64 nowMs);
    ActionResult up(qint64 nowMs);
    ActionResult down();
    // Makes the profile current and brings it up.
    ActionResult switchTo(const QString& profileId, qint64 nowMs);
    ActionResult removeProfile(const QString& profileId);
    // Two networks with a few dozen peers and this device running in one of them. Seeds only a
    // world without networks; says whether it did.
    bool seedDemo(qint64 nowMs);

    BackendState backendState(qint64 nowMs) const;
    static QString stateWord(BackendState state);

    const SimProfile* currentProfile() const;
    const SimNetwork* findNetwork(QStringView name) const { return m_state.findNetwork(name); }
    const QList<SimProfile>& profiles() const { return m_state.profiles; }
    int peerCount(const SimNetwork& network) const;
    // "production", "development" or "custom", from the daemon's two known servers.
    QString serverKind(const QString& url) const;
    // Short notes for the status document; never the word that marks an error.
    QStringList health(qint64 nowMs) const;
    const WorldSettings& settings() const { return m_settings; }

private:
    const SimNetwork& ensureNetwork(const QString& name);
    QString freshProfileId() const;
    void start(qint64 nowMs);

    WorldSettings m_settings;
    SimWorldState m_state;
    // When the current profile last started; not persisted.
    qint64 m_startedMs = 0;
};
