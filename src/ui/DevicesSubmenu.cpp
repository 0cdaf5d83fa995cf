#include "ui/DevicesSubmenu.h"

#include "models/DeviceListModel.h"
#include "ui/DeviceRow.h"
#include "ui/Popover.h"

#include <QEvent>
#include <QListView>

DevicesSubmenu::DevicesSubmenu(QWidget* parent)
    : PopoverRow(tr("Devices"), QStringLiteral("desktopcomputer"), parent),
      m_model(new DeviceListModel(this)), m_delegate(new DeviceRow(this)), m_list(new QListView)
{
    setTextStyle(TextStyles::Style::Caption);
    setVerticalPadding(8);
    popover()->setHeading(tr("Devices"));
    m_delegate->setBaseFont(popover()->font());
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setAccessibleName(tr("Devices"));
    popover()->setBody(m_list);
    updateCount();
    updateListHeight();
}

void DevicesSubmenu::setDevices(const QList<DeviceInfo>& devices)
{
    const qsizetype before = m_model->rowCount();
    m_model->setDevices(devices);
    if (m_model->rowCount() != before) {
        updateCount();
        updateListHeight();
    }
}

void DevicesSubmenu::updateCount()
{
    const int count = m_model->rowCount();
    setDetail(tr("(%n)", nullptr, count));
    setAccessibleName(tr("Devices") + u' ' + tr("(%n)", nullptr, count));
}

void DevicesSubmenu::updateListHeight()
{
    const int content = m_model->rowCount() * m_delegate->lineHeight();
    m_list->setFixedHeight(std::min(content, maximumListHeight));
}

void DevicesSubmenu::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_delegate->setBaseFont(popover()->font());
        updateListHeight();
    }
    PopoverRow::changeEvent(event);
}
