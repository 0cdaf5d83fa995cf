/*
 * Picks a device's label and converts the device to and from JSON. Both directions use the same
 * six keys, so what toJson writes, fromJson reads back.
 */
#include "core/status/DeviceInfo.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringTokenizer>

using namespace Qt::StringLiterals;

QString DeviceInfo::displayName() const
{
    // A DNS name without a dot is not a usable label; leading, trailing and doubled dots give
    // empty labels, which are skipped.
    if (dnsName.contains(u'.')) {
        // Returns in the first pass: "..nas.example" gives "nas". A name of dots alone yields no
        // label and falls through to the host name.
        for (const QStringView label : QStringTokenizer(dnsName, u'.', Qt::SkipEmptyParts))
            return label.toString();
    }
    return hostName;
}

QJsonObject DeviceInfo::toJson() const
{
    return QJsonObject{
        {u"PublicKey"_s, nodeKey}, {u"HostName"_s, hostName},
        {u"DNSName"_s, dnsName},   {u"MeshIPs"_s, QJsonArray::fromStringList(meshIPs)},
        {u"Online"_s, online},     {u"OS"_s, os},
    };
}

// A missing member or one of the wrong type reads as empty text, an empty list or false; reading
// never fails.
DeviceInfo DeviceInfo::fromJson(const QJsonObject& object)
{
    DeviceInfo device;
    device.nodeKey = object.value(u"PublicKey"_s).toString();
    device.hostName = object.value(u"HostName"_s).toString();
    device.dnsName = object.value(u"DNSName"_s).toString();
    const QJsonArray addresses = object.value(u"MeshIPs"_s).toArray();
    device.meshIPs.reserve(addresses.size());
    for (const QJsonValue& address : addresses) {
        // Elements that are not strings are dropped, so the list can be shorter than the array.
        if (address.isString())
            device.meshIPs.append(address.toString());
    }
    device.online = object.value(u"Online"_s).toBool();
    device.os = object.value(u"OS"_s).toString();
    return device;
}
