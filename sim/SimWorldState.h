#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

struct SimNetwork
{
    QString name;
    // The account of keys issued without one.
    QString defaultAccount;
    int peerCount = 0;
    quint64 seed = 0;
};

struct SimAuthKey
{
    QString key;
    QString network;
    QString account;
    qint64 issuedMs = 0;
};

// One login profile: one per network and account.
struct SimProfile
{
    QString id;
    QString network;
    QString account;
    QString hostName;
    QString nodeKey;
    QString loginServer;
    qint64 createdMs = 0;
};

// What the simulated daemon keeps across restarts, and its state file format. A plain value;
// reading checks that every profile and key names a known network. Pure; any thread.
struct SimWorldState
{
    QList<SimNetwork> networks;
    QList<SimAuthKey> keys;
    QList<SimProfile> profiles;
    // Empty when no profile is current.
    QString currentProfileId;
    bool everLoggedIn = false;
    bool wantRunning = false;

    // An empty object is the empty state; a text says what is wrong with any other.
    static std::variant<SimWorldState, QString> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    const SimNetwork* findNetwork(QStringView name) const;
    const SimProfile* findProfile(QStringView id) const;

    // A DNS label: 1 to 63 of a-z, 0-9 and "-", not beginning or ending with "-".
    static bool isNetworkName(const QString& name);
    // Accounts stand last in a profile list row: spaces allowed, line breaks and a trailing
    // current-profile marker not. What is wrong, or nothing.
    static std::optional<QString> accountProblem(const QString& account);
};
