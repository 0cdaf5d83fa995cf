#pragma once

#include <QFocusEvent>
#include <QRectF>

class QPainter;
class QPalette;

// The ring drawn around whatever line the keyboard is on, the same on every line of the panel
// and its popovers, in light and dark.
namespace FocusRing {

constexpr qreal width = 1.5;
constexpr qreal radius = 4;

// Whether a focus change should show the ring: every one but a click, which shows what it hit
// by itself (a pressed line, a selection).
inline bool shows(Qt::FocusReason reason)
{
    return reason != Qt::MouseFocusReason;
}

// Draws the ring just inside `rect`.
void paint(QPainter& painter, const QRectF& rect, const QPalette& palette);

} // namespace FocusRing
