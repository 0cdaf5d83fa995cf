/*
 * Feeds a list of devices through a model and a filter into one view inside a popover, and lets
 * the keyboard work the field and the list as one. Devices enter by setDevices(); the field's text
 * goes to the filter, whose row changes decide whether the "no matches" label shows. Count and
 * list height come from the unfiltered model. Events of the popover, list, viewport and field pass
 * through eventFilter(), which moves the focus, redirects typing and opens the copy menu.
 */
#include "ui/DevicesSubmenu.h"

#include "models/DeviceCopyItems.h"
#include "models/DeviceFilterModel.h"
#include "models/DeviceListModel.h"
#include "ui/DeviceRow.h"
#include "ui/Popover.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// Keys that edit a query: text, and Backspace once there is some to take back.
bool editsQuery(const QKeyEvent& key, const QLineEdit& field)
{
    // Shortcuts such as Ctrl+C are not typing. Shift is left out of the test, so capitals still
    // count.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key.key() == Qt::Key_Backspace)
        return !field.text().isEmpty();
    // Tab, Return and Escape may carry text too, but control characters are not printable and fail
    // here.
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

QString copyTitle(DeviceCopyItem::Kind kind)
{
    // A kind without a case of its own would be labelled as a DNS name, so a new one needs its
    // case here.
    switch (kind) {
    case DeviceCopyItem::Kind::Address:
        return DevicesSubmenu::tr("Copy IP Address");
    case DeviceCopyItem::Kind::IPv6Address:
        return DevicesSubmenu::tr("Copy IPv6 Address");
    case DeviceCopyItem::Kind::DnsName:
        break;
    }
    return DevicesSubmenu::tr("Copy DNS Name");
}

} // namespace

// Members are initialised in the order the header declares them: the filter needs the model, and
// the label needs the list for its viewport. Field and list start without a parent and get one
// from the layouts below.
DevicesSubmenu::DevicesSubmenu(QWidget* parent)
    : PopoverRow(tr("Devices"), QStringLiteral("desktopcomputer"), parent),
      m_model(new DeviceListModel(this)), m_filter(new DeviceFilterModel(m_model, this)),
      m_delegate(new DeviceRow(this)), m_field(new QLineEdit), m_list(new QListView),
      m_empty(new QLabel(tr("No matching devices"), m_list->viewport()))
{
    setTextStyle(TextStyles::Style::Caption);
    setVerticalPadding(8);
    popover()->setHeading(tr("Devices"));
    m_delegate->setBaseFont(popover()->font());
    m_list->setModel(m_filter);
    m_list->setItemDelegate(m_delegate);
    // Spares the view from measuring thousands of lines; valid because DeviceRow gives them all
    // one size.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // DeviceRow draws a ring on the current line, so the platform's ring around the whole list is
    // turned off.
    m_list->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setAccessibleName(tr("Devices"));

    m_field->setPlaceholderText(tr("Filter devices"));
    m_field->setAccessibleName(tr("Filter devices"));
    m_field->setClearButtonEnabled(true);
    connect(m_field, &QLineEdit::textChanged, m_filter, &DeviceFilterModel::setQuery);
    m_empty->setObjectName(QStringLiteral("noMatches"));
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(12, 12, 12, 12);
    m_empty->setWordWrap(true);
    m_empty->hide();
    // The filter's rows can change through a new query or through new devices, so the label
    // follows the filter's signals rather than the field's.
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_filter, changed, this, &DevicesSubmenu::updateEmptyText);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &DevicesSubmenu::updateEmptyText);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &DevicesSubmenu::updateEmptyText);
    // Each opening starts from the whole list.
    connect(popover(), &Popover::closed, m_field, &QLineEdit::clear);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* fieldRow = new QWidget(body);
    auto* fieldLayout = new QVBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(12, 4, 12, 6);
    fieldLayout->addWidget(m_field);
    // The field is hidden through this wrapper, so that its margins go too. Elsewhere it is
    // reached as m_field->parentWidget().
    fieldRow->hide();
    layout->addWidget(fieldRow);
    layout->addWidget(m_list);
    popover()->setBody(body);

    // Typing goes to the field wherever the popover's focus is; Escape empties it first.
    for (QObject* watched : {static_cast<QObject*>(popover()), static_cast<QObject*>(m_list),
                             static_cast<QObject*>(m_field)})
        watched->installEventFilter(this);
    // Mouse events on an item view arrive at its viewport, not at the list, and the viewport's
    // resizes are needed for the label.
    m_list->viewport()->installEventFilter(this);

    applyFieldStyle();
    updateCount();
    updateListHeight();
}

const QList<DeviceInfo>& DevicesSubmenu::devices() const
{
    return m_model->devices();
}

void DevicesSubmenu::setDevices(const QList<DeviceInfo>& devices)
{
    // Read before the model takes the new list. Count, height and field depend on the number of
    // devices alone, so an update that keeps the number skips them.
    const qsizetype before = m_model->rowCount();
    m_model->setDevices(devices);
    if (m_model->rowCount() != before) {
        updateCount();
        updateListHeight();
        const bool filterable = m_model->rowCount() > filterThreshold;
        // With 10 devices the field is hidden, with 11 it shows. A query left in a hidden field
        // would go on filtering with no way to edit it.
        if (!filterable)
            m_field->clear();
        m_field->parentWidget()->setVisible(filterable);
    }
    Q_EMIT devicesChanged();
}

void DevicesSubmenu::updateCount()
{
    // The whole network, whatever the filter shows.
    const int count = m_model->rowCount();
    setDetail(tr("(%n)", nullptr, count));
    setAccessibleName(tr("Devices") + u' ' + tr("(%n)", nullptr, count));
}

void DevicesSubmenu::updateListHeight()
{
    // Sized for every device, so the popover keeps its size while a filter narrows the list.
    const int content = m_model->rowCount() * m_delegate->lineHeight();
    m_list->setFixedHeight(std::min(content, maximumListHeight));
}

void DevicesSubmenu::applyFieldStyle()
{
    m_field->setFont(TextStyles::font(popover()->font(), TextStyles::Style::Caption));
    TextStyles::apply(m_empty, TextStyles::Style::Caption);
    TextStyles::applyColor(m_empty, TextStyles::secondary(popover()->palette()));
}

void DevicesSubmenu::updateEmptyText()
{
    // An empty network has no line at all; only a filter can leave the list blank.
    const bool noMatches = m_model->rowCount() > 0 && m_filter->rowCount() == 0;
    if (noMatches == m_empty->isVisible())
        return;
    // The label is in no layout, so it is placed by hand here and again when the viewport is
    // resized.
    m_empty->setGeometry(m_list->viewport()->rect());
    m_empty->setVisible(noMatches);
    // A reader on the list hears why it is empty.
    m_list->setAccessibleDescription(noMatches ? m_empty->text() : QString());
}

// The order matters: context menus first, then the viewport leaves, then the keys special to the
// field or the list, and last the Escape and typing shared by all. Returning true ends the event
// here; what is not used goes on to PopoverRow.
bool DevicesSubmenu::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ContextMenu &&
        (watched == m_list || watched == m_list->viewport())) {
        // A right click on the viewport, or the Menu key on the list, which has the focus.
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // A keyboard request is about the current line, wherever the event's position lies.
        // Without a current line no menu opens, yet the event is still consumed.
        const bool fromKeyboard = menu->reason() == QContextMenuEvent::Keyboard;
        const QModelIndex current = m_list->currentIndex();
        if (fromKeyboard && current.isValid())
            showCopyMenu(m_list->visualRect(current).center(), true);
        else if (!fromKeyboard)
            showCopyMenu(watched == m_list ? m_list->viewport()->mapFromParent(menu->pos())
                                           : menu->pos());
        return true;
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::Resize)
            m_empty->setGeometry(m_list->viewport()->rect());
        return PopoverRow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && watched == m_field) {
        // Down leaves the field for the list, as from one line of the menu to the next.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && m_filter->rowCount() > 0) {
            // An earlier current line is kept; otherwise the first one is chosen, so that Return
            // has a line to act on.
            if (!m_list->currentIndex().isValid())
                m_list->setCurrentIndex(m_filter->index(0, 0));
            m_list->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && watched == m_list) {
        // Return opens the line's menu, as the Menu key does: the line has no other action.
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        // Up from the first line goes back to the field.
        if (key->key() == Qt::Key_Up && !m_field->parentWidget()->isHidden() &&
            (!current.isValid() || current.row() == 0)) {
            // Reached while the field is in use; isHidden() asks for the wrapper's own state, not
            // whether the popover is open.
            m_field->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        // Repeats from a held key do not open further menus.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid() &&
            !key->isAutoRepeat()) {
            showCopyMenu(m_list->visualRect(current).center(), true);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && !m_field->parentWidget()->isHidden()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With a query present Escape stops here; with an empty field it passes on to PopoverRow.
        if (key->matches(QKeySequence::Cancel) && !m_field->text().isEmpty()) {
            m_field->clear();
            return true;
        }
        // The key that moves the focus is sent on to the field, so the first letter is not lost.
        // That sends it through this filter again, now with the field as watched, and the first
        // test keeps it from looping.
        if (watched != m_field && editsQuery(*key, *m_field)) {
            m_field->setFocus(Qt::OtherFocusReason);
            QCoreApplication::sendEvent(m_field, event);
            return true;
        }
    }
    return PopoverRow::eventFilter(watched, event);
}

void DevicesSubmenu::showCopyMenu(const QPoint& at, bool fromKeyboard)
{
    // indexAt() expects viewport coordinates, and finds nothing below the last line, where no menu
    // opens.
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // The view's rows are the filter's: its row 0 may be row 7 of the model, so the index is
    // mapped before the lookup.
    const DeviceInfo& device = m_model->devices().at(m_filter->mapToSource(index).row());
    const QList<DeviceCopyItem> items = deviceCopyItems(device);
    if (items.isEmpty())
        return;
    auto* menu = new QMenu(m_list);
    // popup() returns at once, so the menu must outlive this call; it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const DeviceCopyItem& item : items) {
        QAction* action = menu->addAction(copyTitle(item.kind));
        // The text is captured by value, so a setDevices() while the menu is open cannot change or
        // invalidate what is copied.
        connect(action, &QAction::triggered, menu,
                [text = item.text] { QGuiApplication::clipboard()->setText(text); });
    }
    menu->popup(m_list->viewport()->mapToGlobal(at));
    // There is a first action, since an empty list of items returned above.
    if (fromKeyboard)
        menu->setActiveAction(menu->actions().constFirst());
}

void DevicesSubmenu::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        // Comes before updateListHeight(), which multiplies the line height computed here.
        m_delegate->setBaseFont(popover()->font());
        applyFieldStyle();
        updateListHeight();
    }
    PopoverRow::changeEvent(event);
}
