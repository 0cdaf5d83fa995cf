/*
 * Paints a one-pixel line in a faint tint of the palette's text colour.
 */
#include "ui/Divider.h"

#include "ui/TextStyles.h"

#include <QPainter>

Divider::Divider(int verticalPadding, QWidget* parent) : QWidget(parent), m_padding(verticalPadding)
{
    // The line plus padding on both sides: a padding of 4 gives a height of 9.
    setFixedHeight(1 + 2 * verticalPadding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(TextStyles::isDark(palette()) ? 0.16 : 0.12);
    painter.fillRect(QRect(0, m_padding, width(), 1), color);
}
