/*
 * Tests each candidate text in turn and appends those that are present, so the order of the
 * appends is the order of the menu.
 */
#include "models/DeviceCopyItems.h"

QList<DeviceCopyItem> deviceCopyItems(const DeviceInfo& device)
{
    QList<DeviceCopyItem> items;
    if (!device.meshIPs.isEmpty() && !device.meshIPs.first().isEmpty())
        items.append({DeviceCopyItem::Kind::Address, device.meshIPs.first()});
    // Only IPv6 addresses hold a colon; the daemon prints no ports here.
    const auto ipv6 = std::find_if(device.meshIPs.cbegin(), device.meshIPs.cend(),
                                   [](const QString& ip) { return ip.contains(u':'); });
    // A device whose first address is IPv6 gets that address twice, once under each kind.
    if (ipv6 != device.meshIPs.cend())
        items.append({DeviceCopyItem::Kind::IPv6Address, *ipv6});
    QString dns = device.dnsName.trimmed();
    // One dot at most is cut: "host.example." gives "host.example", and a lone "." becomes empty
    // and adds no item.
    if (dns.endsWith(u'.'))
        dns.chop(1);
    if (!dns.isEmpty())
        items.append({DeviceCopyItem::Kind::DnsName, dns});
    return items;
}
