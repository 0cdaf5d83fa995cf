#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// How well a tray icon reads on its bar, from two pictures of the bar: before the icon came
// and with it. Contrast is WCAG's: (L1 + 0.05) / (L2 + 0.05) of relative luminances.
namespace IconLegibility {

double relativeLuminance(QRgb color);
double contrastRatio(QRgb a, QRgb b);

// The bounding box of the pixels that differ between two pictures of the same place.
QRect changedArea(const QImage& before, const QImage& after);

struct Reading
{
    QRgb bar = 0; // the bar's own colour around the icon
    QRgb ink = 0; // the icon's drawn colour that the reading rests on
    double contrast = 0;
    int drawnPixels = 0;

    QString describe() const;
};

// The icon's drawn pixels are those that changed inside area; the bar's colour is the median
// of a ring of pixels just outside area. The icon's ink is the drawn pixel at the 90th
// percentile of contrast, so antialiased edges do not dilute it and a stray pixel does not
// carry it.
Reading measure(const QImage& before, const QImage& after, const QRect& area);

} // namespace IconLegibility
