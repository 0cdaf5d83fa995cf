#pragma once

#include <QKeyEvent>

// The panel is one column of lines: Up and Down move the focus to the previous and next one, as
// Backtab and Tab do, wherever in the column it is. A base between a widget class and a view,
// since only the widget itself may call focusNextPrevChild.
template<class Widget> class ArrowKeyFocus : public Widget
{
public:
    using Widget::Widget;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            this->focusNextPrevChild(event->key() == Qt::Key_Down);
            return;
        }
        Widget::keyPressEvent(event);
    }
};
