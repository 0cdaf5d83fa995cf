#pragma once

#include "ui/MenuLine.h"

class Popover;

// A menu line that opens a popover beside itself: a chevron at its end, and the hover fill
// while the pointer is over it or its popover is open. A click toggles the popover.
class PopoverRow : public MenuLine
{
    Q_OBJECT
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY stateChanged)
    Q_PROPERTY(bool isPopoverPresented READ isPopoverPresented WRITE setPopoverPresented NOTIFY
                   stateChanged)
public:
    PopoverRow(const QString& title, const QString& icon, QWidget* parent = nullptr);
    ~PopoverRow() override;

    bool isHovering() const { return m_hovering; }
    bool isPopoverPresented() const { return m_presented; }
    void setPopoverPresented(bool presented);
    // Back to the state of a new row: popover closed, no hover.
    void resetState();

    Popover* popover() const { return m_popover; }

Q_SIGNALS:
    void stateChanged();

protected:
    bool isHighlighted() const override { return m_hovering || m_presented; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Popover* m_popover;
    bool m_hovering = false;
    bool m_presented = false;
    // The next toggle comes from the keyboard: focus follows into the popover.
    bool m_fromKeyboard = false;
};
