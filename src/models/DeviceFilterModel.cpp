#include "models/DeviceFilterModel.h"

#include "models/DeviceListModel.h"

DeviceFilterModel::DeviceFilterModel(DeviceListModel* devices, QObject* parent)
    : QSortFilterProxyModel(parent), m_devices(devices)
{
    setSourceModel(devices);
    setDynamicSortFilter(true);
}

void DeviceFilterModel::setQuery(const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed == m_query)
        return;
    m_query = trimmed;
    invalidateRowsFilter();
}

bool DeviceFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (m_query.isEmpty())
        return true;
    // The records themselves, not data(): no QVariant per field and row.
    const DeviceInfo& device = m_devices->devices().at(sourceRow);
    const auto matches = [this](const QString& field) {
        return field.contains(m_query, Qt::CaseInsensitive);
    };
    // The shown name is the host name or the first label of the DNS name: both are searched.
    return matches(device.hostName) || matches(device.dnsName) || matches(device.os) ||
           std::any_of(device.meshIPs.cbegin(), device.meshIPs.cend(), matches);
}
