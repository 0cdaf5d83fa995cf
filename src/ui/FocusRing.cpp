/*
 * Strokes a rounded outline in the active highlight colour and restores the painter's state
 * afterwards.
 */
#include "ui/FocusRing.h"

#include <QPainter>
#include <QPalette>

namespace FocusRing {

void paint(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    ring.setAlphaF(0.9);
    painter.setPen(QPen(ring, width));
    painter.setBrush(Qt::NoBrush);
    // Half the pen lies outside its path: 1.5 / 2 + 0.25 = 1 leaves the outer edge 0.25 inside
    // rect.
    const qreal inset = width / 2 + 0.25;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace FocusRing
