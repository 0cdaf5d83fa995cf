#pragma once

#include <QAccessibleObject>

// The application as screen readers see it: its windows, and also its open popups. Qt leaves
// popup windows out of the application's children, so a reader walking down from the
// application never finds a popover or a context menu, though their lines take the focus.
// Main thread only.
class AccessibleApplication : public QAccessibleApplication
{
public:
    // Makes this the application's interface; before the first query for it, or it stays Qt's.
    static void install();

    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* child(int index) const override;
    QAccessibleInterface* focusChild() const override;

private:
    // Qt's windows first, then the open popups.
    QList<QAccessibleInterface*> children() const;
};
