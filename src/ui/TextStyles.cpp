/*
 * Derives fonts and colours from the font or palette handed in, so results follow the user's
 * settings at the time of the call. Sizes are a ratio of the base size with a lower limit; accents
 * come in a light and a dark variant chosen by isDark(). Nothing is cached, so after a theme or
 * font change the caller has to ask again.
 */
#include "ui/TextStyles.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace TextStyles {

namespace {

// Keeps captions legible on small base fonts: 8 points times 10.5/13 is about 6.5, raised to 7.5.
constexpr double minimumPointSize = 7.5;

// Sizes relative to the body text. Captions sit a little larger than the 10-in-13 of a
// 13-point menu font: Linux desktops default to 10 or 11 points, where that ratio is unreadable.
double scale(Style style)
{
    switch (style) {
    case Style::Body:
    case Style::Headline:
        return 1.0;
    case Style::Title2:
        return 17.0 / 13.0;
    case Style::Title3:
        return 15.0 / 13.0;
    case Style::Caption:
        return 11.0 / 13.0;
    case Style::Caption2:
        return 10.5 / 13.0;
    }
    // Reached only by a value outside the enum, which gets the body size.
    return 1.0;
}

QColor pick(const QPalette& palette, QColor light, QColor dark)
{
    return isDark(palette) ? dark : light;
}

} // namespace

// A headline asked for with Normal weight turns DemiBold; any other weight is kept, so Headline
// with Bold stays Bold.
QFont font(const QFont& base, Style style, QFont::Weight weight)
{
    QFont result = base;
    // A font sized in pixels reports -1 points; 10 is assumed for it.
    const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    result.setPointSizeF(std::max(size * scale(style), minimumPointSize));
    // A headline is the body size, semibold.
    result.setWeight(style == Style::Headline && weight == QFont::Normal ? QFont::DemiBold
                                                                         : weight);
    return result;
}

QFont monospaced(const QFont& base, Style style, QFont::Weight weight)
{
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setStyleHint(QFont::Monospace);
    // Only size and weight are taken from the base font; the family stays the system's fixed one.
    const QFont sized = font(base, style, weight);
    result.setPointSizeF(sized.pointSizeF());
    result.setWeight(sized.weight());
    return result;
}

bool isDark(const QPalette& palette)
{
    // Equal lightness counts as light, since the comparison is strict.
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

QColor green(const QPalette& palette)
{
    return pick(palette, QColor(0x24, 0x8a, 0x3d), QColor(0x30, 0xd1, 0x58));
}

QColor orange(const QPalette& palette)
{
    return pick(palette, QColor(0xb8, 0x5c, 0x00), QColor(0xff, 0x9f, 0x0a));
}

QColor red(const QPalette& palette)
{
    return pick(palette, QColor(0xd7, 0x00, 0x15), QColor(0xff, 0x69, 0x61));
}

QColor secondary(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    // Only the opacity changes, so the text blends with whatever lies behind it.
    color.setAlphaF(isDark(palette) ? 0.55 : 0.5);
    return color;
}

QColor hoverFill(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.08);
    return color;
}

void apply(QWidget* widget, Style style, QFont::Weight weight)
{
    // Starts from the application's font for this widget, not its current one, so repeated calls
    // don't shrink a caption further.
    widget->setFont(font(QApplication::font(widget), style, weight));
}

void applyColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Both roles are set because labels draw with WindowText and text views with Text.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace TextStyles
