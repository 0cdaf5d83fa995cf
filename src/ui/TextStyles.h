#pragma once

#include <QColor>
#include <QFont>

class QPalette;
class QWidget;

// The named text styles and colours every view uses, derived from the platform's default font
// and the widget's palette, so light and dark themes and the user's font size carry through.
namespace TextStyles {

enum class Style
{
    Body,
    Title2,
    Title3,
    Headline,
    Caption,
    Caption2
};

// The font of a style applied on top of a widget's own font (its family and hinting).
QFont font(const QFont& base, Style style, QFont::Weight weight = QFont::Normal);

// The monospaced design of a style (addresses and host names).
QFont monospaced(const QFont& base, Style style, QFont::Weight weight = QFont::Normal);

QColor green(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor red(const QPalette& palette);
// The dimmed colour of secondary labels.
QColor secondary(const QPalette& palette);
// The fill behind a hovered line: the text colour at 8 % opacity.
QColor hoverFill(const QPalette& palette);

// Whether the palette's window is dark (its text lighter than its background).
bool isDark(const QPalette& palette);

// Sets a widget's font and text colour in one step.
void apply(QWidget* widget, Style style, QFont::Weight weight = QFont::Normal);
void applyColor(QWidget* widget, const QColor& color);

} // namespace TextStyles
