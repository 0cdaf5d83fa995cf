#pragma once

#include "core/status/DeviceInfo.h"
#include "ui/PopoverRow.h"

#include <QList>

class DeviceListModel;
class DeviceRow;
class QListView;

// The Devices line with its count, and the popover listing every device. The list is a model
// and one view, so thousands of devices cost one widget.
class DevicesSubmenu : public PopoverRow
{
    Q_OBJECT
public:
    static constexpr int maximumListHeight = 300;

    explicit DevicesSubmenu(QWidget* parent = nullptr);

    void setDevices(const QList<DeviceInfo>& devices);

    DeviceListModel* model() const { return m_model; }
    QListView* listView() const { return m_list; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateCount();
    void updateListHeight();

    DeviceListModel* m_model;
    DeviceRow* m_delegate;
    QListView* m_list;
};
