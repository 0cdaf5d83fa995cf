#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class DeviceListModel;

// The devices that match what the user typed in the Devices popover: a case-insensitive
// match anywhere in the name, the DNS name, any address or the operating system. An empty
// query lets every device through. Main thread only.
class DeviceFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit DeviceFilterModel(DeviceListModel* devices, QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    const DeviceListModel* m_devices;
    QString m_query;
};
