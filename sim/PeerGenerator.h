#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// One generated device of a simulated network.
struct SimPeer
{
    QString nodeKey;
    QString hostName;
    QString dnsName;
    // One IPv4 address from 100.64.0.0/10, then one IPv6 address from fd00::/8.
    QStringList meshIPs;
    QString os;
    bool online = false;
    QString region;
    qint64 lastSeenMs = 0;
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    QStringList tags;
};

// Makes the other devices of one network from the network's seed. The same index gives the
// same device at every call (key, name, addresses, system); only the online flag, the last
// sighting and the byte counters move with time, each device on its own period. Names, keys
// and addresses are unique within a network. Pure; any thread.
class PeerGenerator
{
public:
    PeerGenerator(QStringView network, quint64 seed);

    SimPeer peer(int index, qint64 nowMs) const;
    // This device's two addresses, from a slot above any that a generated peer takes.
    QStringList selfAddresses(QStringView nodeKey) const;
    // "label.network.corvane.example." with the trailing dot.
    QString dnsName(QStringView hostLabel) const;

    static QString dnsSuffix(QStringView network);
    // A DNS label for any host name: lower case, [a-z0-9-] only, at most 63 characters.
    static QString dnsLabel(QStringView hostName);
    // splitmix64's finaliser: a well-spread 64-bit value from any 64-bit value.
    static quint64 mix(quint64 x);
    // FNV-1a over the UTF-16 code units: the same value on every run and every machine.
    static quint64 stableHash(QStringView text);

private:
    QStringList addressesOfSlot(quint32 slot) const;

    QString m_dnsSuffix;
    quint64 m_seed;
};
