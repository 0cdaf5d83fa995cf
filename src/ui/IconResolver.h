#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// Icons by their symbol identifiers ("network", "chevron.right", ...): the desktop's icon
// theme first, then our own vector glyphs, so every known identifier shows on a bare machine.
// Every icon is monochrome and drawn in the colour asked for. Main thread only.
namespace IconResolver {

// The freedesktop icon name tried first, or empty when only our own glyph fits.
QString themeName(const QString& identifier);
// Whether an identifier has a glyph of our own.
bool hasGlyph(const QString& identifier);
// A square pixmap of `size` logical pixels; null for an unknown identifier.
QPixmap pixmap(const QString& identifier, int size, const QColor& color,
               qreal devicePixelRatio = 1.0);
// The same, without the theme: what a bare machine shows.
QPixmap glyph(const QString& identifier, int size, const QColor& color,
              qreal devicePixelRatio = 1.0);

} // namespace IconResolver
