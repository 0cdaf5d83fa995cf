#pragma once

#include "core/status/DeviceInfo.h"

#include <QList>
#include <QString>

// What the menu of a device line offers to copy, in menu order: the first address, the first
// IPv6 address, and the DNS name without the dot that ends a fully qualified name. An item with
// nothing to copy is left out.
struct DeviceCopyItem
{
    enum class Kind
    {
        Address,
        IPv6Address,
        DnsName,
    };

    Kind kind;
    QString text;

    friend bool operator==(const DeviceCopyItem&, const DeviceCopyItem&) = default;
};

QList<DeviceCopyItem> deviceCopyItems(const DeviceInfo& device);
