#pragma once

#include "core/status/DeviceInfo.h"
#include "ui/PopoverRow.h"

#include <QList>

class DeviceFilterModel;
class DeviceListModel;
class DeviceRow;
class QLabel;
class QLineEdit;
class QListView;

// The Devices line with its count, and the popover listing every device. The list is a model
// and one view, so thousands of devices cost one widget. Above filterThreshold devices the
// popover has a filter field on top; what is typed while the list has the focus goes there
// too. Escape clears the field, a second one closes the popover. A right click on a device, or
// Return or the Menu key on it, offers to copy its addresses and DNS name. A filter that
// matches nothing says so in place of the list.
class DevicesSubmenu : public PopoverRow
{
    Q_OBJECT
    // Every assignment notifies, as the controller's fields do.
    Q_PROPERTY(QList<DeviceInfo> devices READ devices WRITE setDevices NOTIFY devicesChanged)
public:
    static constexpr int maximumListHeight = 300;
    static constexpr int filterThreshold = 10;

    explicit DevicesSubmenu(QWidget* parent = nullptr);

    const QList<DeviceInfo>& devices() const;
    void setDevices(const QList<DeviceInfo>& devices);

    // Every device, whatever the filter shows; the list view shows filterModel().
    DeviceListModel* model() const { return m_model; }
    DeviceFilterModel* filterModel() const { return m_filter; }
    QListView* listView() const { return m_list; }
    QLineEdit* filterField() const { return m_field; }
    // "No matching devices", shown over the list while the filter leaves it empty.
    QLabel* emptyText() const { return m_empty; }

Q_SIGNALS:
    void devicesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateCount();
    void updateListHeight();
    void applyFieldStyle();
    void updateEmptyText();
    // At a point of the list's viewport; from the keyboard the menu's first entry is active.
    void showCopyMenu(const QPoint& at, bool fromKeyboard = false);

    DeviceListModel* m_model;
    DeviceFilterModel* m_filter;
    DeviceRow* m_delegate;
    QLineEdit* m_field;
    QListView* m_list;
    QLabel* m_empty;
};
