/*
 * Computes where a tray panel's top-left corner goes. topLeft settles on an anchor point and the
 * screen holding it, asks barEdge which side the bar is on, sets the panel a gap away from the
 * icon or the bar, then pushes the result into the screen's available area. The remaining
 * functions prepare or convert its input: withReservedAreas fills in the insets that barEdge
 * reads, so it has to run before topLeft to have an effect, and hostToDevice settles the scale of
 * a host's point. No state is kept between calls; results depend on the arguments alone.
 */
#include "tray/PanelPlacement.h"

#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

// Hosts hand us any point they like (INT_MIN included): every sum below runs on a point already
// brought into a screen, or in 64 bits.
namespace {

using Screen = PanelPlacement::Screen;

int toInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

int toInt(double value)
{
    // NaN passes through std::clamp unchanged, and converting it to int is undefined, so it is
    // caught first. Other values are clamped while still double for the same reason.
    if (std::isnan(value))
        return 0;
    return int(std::clamp(std::round(value), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

QPoint clampInto(QPoint point, const QRect& rect)
{
    // QRect's right() is left() + width - 1, so an empty rectangle has right below left, which
    // std::clamp does not allow. The max raises the upper bound, and such a rectangle yields its
    // top-left corner.
    return {std::clamp(point.x(), rect.left(), std::max(rect.left(), rect.right())),
            std::clamp(point.y(), rect.top(), std::max(rect.top(), rect.bottom()))};
}

double distanceSquared(const QRect& r, QPoint p)
{
    // At most one of the two differences is positive; both are zero or less when p lies within the
    // inclusive edges, leaving 0. The result is therefore exactly 0 inside the rectangle, which
    // screenFor tests for.
    const double dx =
        double(std::max({qint64(r.left()) - p.x(), qint64(0), qint64(p.x()) - r.right()}));
    const double dy =
        double(std::max({qint64(r.top()) - p.y(), qint64(0), qint64(p.y()) - r.bottom()}));
    return dx * dx + dy * dy;
}

// The screen whose rectangle (logical or device, by rectOf) holds the point, else the nearest.
template<typename RectOf>
const Screen& screenFor(const QList<Screen>& screens, QPoint point, RectOf rectOf)
{
    // The list must not be empty. The returned reference points into it, so the list has to
    // outlive the result. Where rectangles overlap or distances tie, the screen listed first wins.
    const Screen* nearest = &screens.first();
    double best = std::numeric_limits<double>::infinity();
    for (const auto& screen : screens) {
        const double distance = distanceSquared(rectOf(screen), point);
        if (distance == 0)
            return screen;
        if (distance < best) {
            nearest = &screen;
            best = distance;
        }
    }
    return *nearest;
}

const Screen& screenForLogical(const QList<Screen>& screens, QPoint point)
{
    return screenFor(screens, point, [](const Screen& s) { return s.geometry; });
}

const Screen& screenForDevice(const QList<Screen>& screens, QPoint point)
{
    return screenFor(screens, point, &PanelPlacement::deviceGeometry);
}

qreal ratioOf(const Screen& screen)
{
    return screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1.0;
}

QPoint logicalOn(const Screen& screen, QPoint device)
{
    const QRect& g = screen.geometry;
    const QPoint p = clampInto(device, PanelPlacement::deviceGeometry(screen));
    const qreal ratio = ratioOf(screen);
    // Rounding can step past the last pixel, hence the second clamp: on a screen 1920 wide at
    // ratio 2, device offset 3839 gives 1919.5, which rounds to 1920, while the last logical
    // offset is 1919.
    return clampInto(
        {g.left() + toInt((p.x() - g.left()) / ratio), g.top() + toInt((p.y() - g.top()) / ratio)},
        g);
}

int clampSpan(int value, int low, int length, int available)
{
    // A panel larger than the area starts at its beginning.
    return std::max(low, std::min(value, low + available - length));
}

// How far from the screen's edge the bar's inner edge lies, where no area is reserved: the
// point taken for the middle of an icon there, but never farther from it than the reach.
int assumedBarDepth(int pointDepth)
{
    // The two terms meet at a depth of 20. A point 12 deep gives a bar of 24; a point 40 deep
    // gives 60 rather than 80, so with the gap added the panel starts at 64, exactly reach away
    // from the point.
    return std::min(2 * pointDepth, pointDepth + PanelPlacement::reach - PanelPlacement::gap);
}

} // namespace

QRect PanelPlacement::deviceGeometry(const Screen& screen)
{
    const QRect& g = screen.geometry;
    const qreal ratio = ratioOf(screen);
    // Only the size is scaled, as the top-left corner is the same in both systems.
    return {g.topLeft(), QSize(toInt(g.width() * ratio), toInt(g.height() * ratio))};
}

PanelPlacement::Screen PanelPlacement::withReservedAreas(Screen screen,
                                                         const QList<QRect>& reserved)
{
    if (screen.available != screen.geometry)
        return screen;
    const QRect d = deviceGeometry(screen);
    int left = 0, top = 0, right = 0, bottom = 0;
    for (const QRect& area : reserved) {
        // The areas span the whole desktop, so each is cut to this screen first; its shape and the
        // edge it touches are judged on that part alone.
        const QRect part = area.intersected(d);
        if (part.isEmpty())
            continue;
        // A bar runs along the edge it touches.
        if (part.width() >= part.height()) {
            // Of several bars on one edge the deepest counts, they are not added up. The + 1 makes
            // up for the inclusive bottom(): rows 0 to 47 reserve 48.
            if (part.top() == d.top())
                top = std::max(top, part.bottom() + 1 - d.top());
            else if (part.bottom() == d.bottom())
                bottom = std::max(bottom, d.bottom() + 1 - part.top());
        } else if (part.left() == d.left()) {
            left = std::max(left, part.right() + 1 - d.left());
        } else if (part.right() == d.right()) {
            right = std::max(right, d.right() + 1 - part.left());
        }
    }
    const qreal ratio = ratioOf(screen);
    // Rounded up so that the available area never reaches into a bar: 33 device pixels at ratio 2
    // take 17 logical ones.
    const auto logical = [ratio](int device) { return int(std::ceil(device / ratio)); };
    const QRect available =
        screen.geometry.adjusted(logical(left), logical(top), -logical(right), -logical(bottom));
    // If the insets would leave nothing, the screen keeps its full area, and barEdge then goes by
    // the anchor's distances.
    if (!available.isEmpty())
        screen.available = available;
    return screen;
}

QPoint PanelPlacement::toLogical(const QList<Screen>& screens, QPoint device)
{
    if (screens.isEmpty())
        return device;
    return logicalOn(screenForDevice(screens, device), device);
}

QPoint PanelPlacement::toDevice(const QList<Screen>& screens, QPoint logical)
{
    if (screens.isEmpty())
        return logical;
    const Screen& screen = screenForLogical(screens, logical);
    const QRect& g = screen.geometry;
    const QPoint p = clampInto(logical, g);
    const qreal ratio = ratioOf(screen);
    return {g.left() + toInt((p.x() - g.left()) * ratio),
            g.top() + toInt((p.y() - g.top()) * ratio)};
}

QPoint PanelPlacement::hostToDevice(QPoint hostPoint, std::optional<QPoint> pointerDevice)
{
    if (!pointerDevice)
        return hostPoint;
    // Within an icon's reach of the pointer: the host's release came with the pointer there.
    constexpr qint64 near = 48;
    QPoint best = hostPoint;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const int scale : {1, 2, 3}) {
        // Multiplied in 64 bits and then saturated, so an extreme host point cannot overflow.
        const QPoint device(toInt(qint64(hostPoint.x()) * scale),
                            toInt(qint64(hostPoint.y()) * scale));
        const qint64 distance = std::max(std::abs(qint64(device.x()) - pointerDevice->x()),
                                         std::abs(qint64(device.y()) - pointerDevice->y()));
        // Distance is the larger of the x and y offsets. Host point (960, 12) with the pointer at
        // (1925, 20) is 965 away at scale 1 but 5 away at scale 2, so (1920, 24) is returned. The
        // strict comparison keeps the smaller scale on a tie, and a best match beyond 48 leaves
        // the host's point as it came.
        if (distance < bestDistance) {
            best = device;
            bestDistance = distance;
        }
    }
    return bestDistance <= near ? best : hostPoint;
}

PanelPlacement::Edge PanelPlacement::barEdge(const Screen& screen, QPoint anchor)
{
    const QRect& g = screen.geometry;
    const QRect& a = screen.available;
    anchor = clampInto(anchor, g);
    const std::array<std::pair<int, Edge>, 4> insets{{
        {a.top() - g.top(), Edge::Top},
        {g.bottom() - a.bottom(), Edge::Bottom},
        {a.left() - g.left(), Edge::Left},
        {g.right() - a.right(), Edge::Right},
    }};
    // max_element returns the first of equal insets, so ties go in the order listed. Once any
    // inset is positive the anchor plays no part.
    const auto widest = std::max_element(insets.begin(), insets.end(),
                                         [](auto x, auto y) { return x.first < y.first; });
    if (widest->first > 0)
        return widest->second;
    // Nothing reserved (a Wayland bar seen through XWayland, or a second monitor, where Qt
    // reports no work area): bars run along the top or the bottom far more often than a side,
    // so a point in a corner is taken for one of those.
    constexpr int barDepth = 64;
    // On a 1920x1080 screen the point (1900, 1060) is 19 from both the bottom and the right edge;
    // testing this pair first makes it Bottom.
    if (anchor.y() - g.top() < barDepth || g.bottom() - anchor.y() < barDepth)
        return anchor.y() - g.top() <= g.bottom() - anchor.y() ? Edge::Top : Edge::Bottom;
    const std::array<std::pair<int, Edge>, 4> distances{{
        {anchor.y() - g.top(), Edge::Top},
        {g.bottom() - anchor.y(), Edge::Bottom},
        {anchor.x() - g.left(), Edge::Left},
        {g.right() - anchor.x(), Edge::Right},
    }};
    return std::min_element(distances.begin(), distances.end(),
                            [](auto x, auto y) { return x.first < y.first; })
        ->second;
}

std::optional<QPoint> PanelPlacement::topLeft(const Input& input)
{
    if (!input.canPlaceWindows || input.screens.isEmpty())
        return std::nullopt;
    // The icon's own window beats the host's point, which beats the cursor.
    std::optional<QRect> icon;
    QPoint anchor;
    const Screen* held = nullptr;
    if (input.iconGeometry) {
        const QRect& given = *input.iconGeometry;
        // The sum is taken in 64 bits, since left plus right can exceed an int.
        const QPoint centre(toInt((qint64(given.left()) + given.right()) / 2),
                            toInt((qint64(given.top()) + given.bottom()) / 2));
        held = &screenForLogical(input.screens, centre);
        anchor = clampInto(centre, held->geometry);
        // Only the part of the icon on the chosen screen counts. With no part there, a single
        // pixel at the anchor stands in, so the edges used below still lie on the screen.
        icon = given.intersected(held->geometry);
        if (icon->isEmpty())
            icon = QRect(anchor, QSize(1, 1));
    } else if (input.hostPoint) {
        // The host's point is in device pixels, so its screen is sought among the device
        // rectangles before converting; the icon and the cursor are already logical.
        held = &screenForDevice(input.screens, *input.hostPoint);
        anchor = logicalOn(*held, *input.hostPoint);
    } else {
        held = &screenForLogical(input.screens, input.cursor);
        anchor = clampInto(input.cursor, held->geometry);
    }
    const Screen& screen = *held;
    const Edge edge = barEdge(screen, anchor);
    const int w = input.panelSize.width();
    const int h = input.panelSize.height();

    QPoint corner;
    if (icon) {
        switch (edge) {
        case Edge::Top:
            // An icon whose last row is 27 puts the panel at 32, leaving rows 28 to 31 free. On
            // the top and bottom edges the panel is centred on the icon; on the sides it lines up
            // with the icon's top.
            corner = {anchor.x() - w / 2, icon->bottom() + 1 + gap};
            break;
        case Edge::Bottom:
            corner = {anchor.x() - w / 2, icon->top() - gap - h};
            break;
        case Edge::Left:
            corner = {icon->right() + 1 + gap, icon->top()};
            break;
        case Edge::Right:
            corner = {icon->left() - gap - w, icon->top()};
            break;
        }
    } else {
        // The bar's inner edge: the reserved area's, or, where the screen reserves none, one
        // assumed from the point's depth into the bar.
        const QRect& g = screen.geometry;
        const QRect& a = screen.available;
        const QPoint& p = anchor;
        switch (edge) {
        case Edge::Top:
            // barEdge picks the widest inset, so the assumed depth is used only when the screen
            // has no inset at all. A reserved bar of 32 puts the panel at 36; with none, a point
            // 12 deep puts it at 28.
            corner = {p.x() - w / 2,
                      (a.top() > g.top() ? a.top() : g.top() + assumedBarDepth(p.y() - g.top())) +
                          gap};
            break;
        case Edge::Bottom:
            // The mirror image, counted from one past the inclusive bottom. With the last row at
            // 1079, no inset and a point at 1067, the bar is taken to start at 1056, and a panel
            // 400 high goes to 652.
            corner = {p.x() - w / 2, (a.bottom() < g.bottom()
                                          ? a.bottom() + 1
                                          : g.bottom() + 1 - assumedBarDepth(g.bottom() - p.y())) -
                                         gap - h};
            break;
        case Edge::Left:
            corner = {
                (a.left() > g.left() ? a.left() : g.left() + assumedBarDepth(p.x() - g.left())) +
                    gap,
                p.y() - h / 2};
            break;
        case Edge::Right:
            corner = {(a.right() < g.right() ? a.right() + 1
                                             : g.right() + 1 - assumedBarDepth(g.right() - p.x())) -
                          gap - w,
                      p.y() - h / 2};
            break;
        }
    }
    const QRect& a = screen.available;
    // Centring can run off the screen's side: an anchor at 1900 with a panel 400 wide asks for
    // 1700, and on an available width of 1920 it is pulled back to 1520.
    return QPoint(clampSpan(corner.x(), a.left(), w, a.width()),
                  clampSpan(corner.y(), a.top(), h, a.height()));
}
