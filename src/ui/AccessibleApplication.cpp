/*
 * Adds the visible popups to the application's accessible children. install() registers a factory
 * that supplies this interface for the QApplication object; children() rebuilds the list on each
 * call, and count, index and lookup all read it, so they agree as long as no window opens or
 * closes in between.
 */
#include "ui/AccessibleApplication.h"

#include <QApplication>
#include <QWidget>

namespace {

QAccessibleInterface* applicationFactory(const QString&, QObject* object)
{
    if (object && object == QCoreApplication::instance() && qobject_cast<QApplication*>(object))
        return new AccessibleApplication;
    // Null leaves any other object to the remaining factories and to Qt's own interfaces.
    return nullptr;
}

} // namespace

void AccessibleApplication::install()
{
    QAccessible::installFactory(applicationFactory);
}

QList<QAccessibleInterface*> AccessibleApplication::children() const
{
    QList<QAccessibleInterface*> result;
    const int windows = QAccessibleApplication::childCount();
    for (int i = 0; i < windows; ++i) {
        if (QAccessibleInterface* window = QAccessibleApplication::child(i))
            result.append(window);
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() != Qt::Popup || !widget->isVisible())
            continue;
        QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(widget);
        // A popup that Qt already lists must not appear twice, or count and index would disagree.
        // With two windows and one popup, the popup is child 2 of 3.
        if (popup && !result.contains(popup))
            result.append(popup);
    }
    return result;
}

int AccessibleApplication::childCount() const
{
    return int(children().size());
}

int AccessibleApplication::indexOfChild(const QAccessibleInterface* child) const
{
    // Compares pointers, which works because Qt caches one interface per object; an unknown child
    // gives -1.
    return int(children().indexOf(const_cast<QAccessibleInterface*>(child)));
}

QAccessibleInterface* AccessibleApplication::child(int index) const
{
    const QList<QAccessibleInterface*> all = children();
    return index >= 0 && index < all.size() ? all.at(index) : nullptr;
}

QAccessibleInterface* AccessibleApplication::focusChild() const
{
    // A popup takes the keys while it is open, whichever window has the focus.
    if (QWidget* popup = QApplication::activePopupWidget())
        return QAccessible::queryAccessibleInterface(popup);
    return QAccessibleApplication::focusChild();
}
