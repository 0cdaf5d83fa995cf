#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One other device of the network, as the views show it. Its identity is the node key.
struct DeviceInfo
{
    QString nodeKey;
    QString hostName;
    QString dnsName;
    QStringList meshIPs;
    bool online = false;
    QString os;

    const QString& id() const { return nodeKey; }
    // First non-empty DNS label when the DNS name is dotted, else the host name.
    QString displayName() const;

    // Keys "PublicKey", "HostName", "DNSName", "MeshIPs", "Online", "OS"; all optional on read.
    QJsonObject toJson() const;
    static DeviceInfo fromJson(const QJsonObject& object);

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

Q_DECLARE_METATYPE(DeviceInfo)
