#pragma once

#include "ui/ArrowKeyFocus.h"

#include <QLabel>

// A one-line value (an address, a host name, the header's status), shown as plain text. A
// text too long for its line is cut short with an ellipsis rather than clipped, the whole of
// it in the tooltip; screen readers hear the whole value. A selectable value can be selected
// only while it shows whole: a copy must be the real text. Up and Down move to the
// neighbouring line, as they do on every line of the menu: a one-line text has nowhere to go
// up or down, and the selection's keys would swallow them. A value in the focus chain shows a
// ring while the keyboard is on it.
class DetailValue : public ArrowKeyFocus<QLabel>
{
    Q_OBJECT
public:
    explicit DetailValue(QWidget* parent = nullptr);

    void setValue(const QString& value);
    const QString& value() const { return m_value; }
    // Selectable by mouse and keyboard, and in the focus chain.
    void setSelectable(bool selectable);
    // In the focus chain, so the keyboard (and a screen reader) can rest on it, without
    // selection.
    void setFocusable(bool focusable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void showFitting();
    void updateFocusPolicy();

    QString m_value;
    // The value's width on one line, kept: a long one is costly to measure at every layout.
    int m_advance = 0;
    bool m_selectable = false;
    bool m_focusable = false;
    bool m_keyboardFocus = false;
};
