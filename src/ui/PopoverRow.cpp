/*
 * Opens and closes a popover from a menu line and reports the line as a menu button to screen
 * readers. Clicks, closed() from the popover and resetState() all go through
 * setPopoverPresented(), the one place that changes m_presented. m_fromKeyboard carries the kind
 * of input from the key or mouse event to the moment the popover is shown.
 */
#include "ui/PopoverRow.h"

#include "ui/Popover.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

#include <utility>

namespace {

// Screen readers announce the line as a button that opens a popup.
class PopoverRowAccessible : public QAccessibleWidget
{
public:
    explicit PopoverRowAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ButtonMenu)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* row = static_cast<const PopoverRow*>(widget());
        if (t == QAccessible::Name) {
            const QString name = row->accessibleName();
            return name.isEmpty() ? row->text() : name;
        }
        return QAccessibleWidget::text(t);
    }

    // Expanded and collapsed are set as opposites from the row's state at the time of asking.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expanded = static_cast<const PopoverRow*>(widget())->isPopoverPresented();
        state.collapsed = !state.expanded;
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }

    // Press and show-menu are both a click, so either one closes a popover that is open.
    void doAction(const QString& name) override
    {
        if (name == pressAction() || name == showMenuAction())
            static_cast<PopoverRow*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* popoverRowFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // The cast also catches subclasses when Qt asks under their own names.
    if (className == QLatin1String("PopoverRow") || qobject_cast<PopoverRow*>(object))
        return new PopoverRowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

PopoverRow::PopoverRow(const QString& title, const QString& icon, QWidget* parent)
    : MenuLine(title, icon, parent), m_popover(new Popover(title, this))
{
    // A static local, so the factory is installed with the first row only.
    static const bool installed = [] {
        QAccessible::installFactory(popoverRowFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setShowsChevron(true);
    connect(this, &QAbstractButton::clicked, this, [this] { setPopoverPresented(!m_presented); });
    // Dismissed by a click elsewhere or Escape.
    connect(m_popover, &Popover::closed, this, [this] { setPopoverPresented(false); });
}

PopoverRow::~PopoverRow() = default;

void PopoverRow::setPopoverPresented(bool presented)
{
    if (presented == m_presented)
        return;
    // Set before show or hide: hide() emits closed(), which calls back into this method with
    // false, and the test above then ends that call. Otherwise stateChanged() would go out twice.
    // The exchange uses up the keyboard flag, so it counts for one opening.
    m_presented = presented;
    if (presented)
        m_popover->showBeside(this, std::exchange(m_fromKeyboard, false));
    else
        m_popover->hide();
    update();
    Q_EMIT stateChanged();
}

void PopoverRow::resetState()
{
    // The popover goes first, so a row that is both open and hovered emits stateChanged() twice,
    // the first time still hovering.
    setPopoverPresented(false);
    if (m_hovering) {
        m_hovering = false;
        update();
        Q_EMIT stateChanged();
    }
}

void PopoverRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    Q_EMIT stateChanged();
    MenuLine::enterEvent(event);
}

void PopoverRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    Q_EMIT stateChanged();
    MenuLine::leaveEvent(event);
}

void PopoverRow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Must be set before the base class runs, which clicks at once on Return. Space clicks only on
    // key release, so the flag has to last until then; any other key clears it.
    m_fromKeyboard = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    MenuLine::keyPressEvent(event);
}

void PopoverRow::mousePressEvent(QMouseEvent* event)
{
    // Clears what an earlier key press may have left, so that a mouse click does not move the
    // focus into the popover.
    m_fromKeyboard = false;
    MenuLine::mousePressEvent(event);
}

void PopoverRow::hideEvent(QHideEvent* event)
{
    // A line that leaves the menu takes its state with it.
    resetState();
    MenuLine::hideEvent(event);
}
