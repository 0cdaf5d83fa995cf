#pragma once

#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

// The panel is one column of lines: Up and Down move the focus to the previous and next one, as
// Backtab and Tab do, wherever in the column it is; Home and End to the first and the last
// line of the window. A base between a widget class and a view, since only the widget itself
// may call focusNextPrevChild.
template<class Widget> class ArrowKeyFocus : public Widget
{
public:
    using Widget::Widget;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            this->focusNextPrevChild(key == Qt::Key_Down);
            return;
        }
        const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
        if (plain && (key == Qt::Key_Home || key == Qt::Key_End)) {
            if (QWidget* line = edgeLine(key == Qt::Key_Home))
                line->setFocus(key == Qt::Key_Home ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
        Widget::keyPressEvent(event);
    }

private:
    static bool takesKeys(const QWidget* w)
    {
        return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible();
    }

    // The first or last line of this window's focus chain that the keyboard can reach; a
    // container of lines (a scroll area) is not one itself.
    QWidget* edgeLine(bool first) const
    {
        QWidget* window = this->window();
        QWidget* found = nullptr;
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
            if (w->window() != window || !takesKeys(w))
                continue;
            const QList<QWidget*> inside = w->findChildren<QWidget*>();
            if (std::any_of(inside.cbegin(), inside.cend(), takesKeys))
                continue;
            found = w;
            if (first)
                break;
        }
        return found;
    }
};
