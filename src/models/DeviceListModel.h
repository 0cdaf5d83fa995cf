#pragma once

#include "core/status/DeviceInfo.h"

#include <QAbstractListModel>
#include <QList>

// The devices of the network as a list model for the Devices popover. setDevices() applies a
// new list as row moves, inserts, removals and changes, never a reset, so a view keeps its
// scroll position and selection across polls. Main thread only.
class DeviceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        AddressRole, // the first mesh address, or empty
        OsRole,
        OnlineRole,
    };

    explicit DeviceListModel(QObject* parent = nullptr);

    void setDevices(const QList<DeviceInfo>& devices);
    const QList<DeviceInfo>& devices() const { return m_devices; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void removeMissing(const QList<DeviceInfo>& devices);
    void reorderShared(const QList<DeviceInfo>& devices);
    void insertNew(const QList<DeviceInfo>& devices);
    void updateChanged(const QList<DeviceInfo>& devices);

    QList<DeviceInfo> m_devices;
};
