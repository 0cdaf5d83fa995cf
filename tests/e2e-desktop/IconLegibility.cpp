/*
 * Reduces two pictures of one place to a contrast figure for whatever was drawn between them. A
 * caller finds the box with changedArea and hands it to measure, which takes the bar's colour from
 * the surroundings, ranks the changed pixels by contrast against it and keeps one as the ink.
 * describe then words the result. Nothing is kept between calls.
 */
#include "IconLegibility.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <vector>

namespace IconLegibility {

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    // The curve switches between channels 10 (0.0392, divided) and 11 (0.0431, raised to the
    // power).
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QString hex(QRgb color)
{
    return QColor(color).name();
}

} // namespace

double relativeLuminance(QRgb color)
{
    return 0.2126 * linear(qRed(color)) + 0.7152 * linear(qGreen(color)) +
           0.0722 * linear(qBlue(color));
}

double contrastRatio(QRgb a, QRgb b)
{
    // Dividing the lighter by the darker makes argument order irrelevant: equal colours give 1,
    // black and white 21.
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRect changedArea(const QImage& before, const QImage& after)
{
    QRect area;
    if (before.size() != after.size())
        return area;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

Reading measure(const QImage& before, const QImage& after, const QRect& area)
{
    Reading reading;
    const QRect inside = area & after.rect();
    if (inside.isEmpty() || before.size() != after.size())
        return reading;

    std::vector<QRgb> ring;
    // The ring is two pixels wide and starts two pixels out: a 10 by 10 area leaves 18 x 18 - 14 x
    // 14 = 128 pixels, fewer where the picture's edge cuts it.
    const QRect outer = area.adjusted(-4, -4, 4, 4) & after.rect();
    const QRect inner = area.adjusted(-2, -2, 2, 2);
    for (int y = outer.top(); y <= outer.bottom(); ++y) {
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (!inner.contains(x, y))
                ring.push_back(after.pixel(x, y));
        }
    }
    if (ring.empty())
        return reading;
    const auto byLuminance = [](QRgb a, QRgb b) {
        return relativeLuminance(a) < relativeLuminance(b);
    };
    std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end(), byLuminance);
    reading.bar = ring[ring.size() / 2];

    std::vector<std::pair<double, QRgb>> drawn;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = after.pixel(x, y);
            if (pixel != before.pixel(x, y))
                drawn.emplace_back(contrastRatio(pixel, reading.bar), pixel);
        }
    }
    reading.drawnPixels = int(drawn.size());
    if (drawn.empty())
        return reading;
    std::sort(drawn.begin(), drawn.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 200 drawn pixels this is index 180, so 19 rank above it.
    const auto& at = drawn[std::min(drawn.size() - 1, drawn.size() * 9 / 10)];
    reading.contrast = at.first;
    reading.ink = at.second;
    return reading;
}

QString Reading::describe() const
{
    return QStringLiteral("%1:1 (ink %2 on bar %3, %4 drawn pixels)")
        .arg(contrast, 0, 'f', 2)
        .arg(hex(ink), hex(bar))
        .arg(drawnPixels);
}

} // namespace IconLegibility
