#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cmath>

// One reading per step until the reading shows what the step waits for; the last reading, so a
// failure can say what was seen.
template<typename Read, typename Done>
auto waitFor(Read read, Done done, int timeoutMs, int stepMs = 100) -> decltype(read())
{
    QElapsedTimer waited;
    waited.start();
    auto reading = read();
    while (!done(reading) && waited.elapsed() < timeoutMs) {
        QTest::qWait(stepMs);
        reading = read();
    }
    return reading;
}

inline QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Pixels from a point to the nearest point of a rectangle (0 inside it).
inline double distanceTo(const QRect& r, QPoint p)
{
    const int dx = std::max({r.left() - p.x(), 0, p.x() - r.right()});
    const int dy = std::max({r.top() - p.y(), 0, p.y() - r.bottom()});
    return std::hypot(dx, dy);
}
