#include "tray/PanelPlacement.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const PanelPlacement::Screen* screenFor(const QList<PanelPlacement::Screen>& screens, QPoint point)
{
    for (const auto& screen : screens) {
        if (screen.geometry.contains(point))
            return &screen;
    }
    // Outside every screen: the nearest one, by distance to its rectangle.
    const PanelPlacement::Screen* nearest = nullptr;
    qint64 best = 0;
    for (const auto& screen : screens) {
        const QRect& g = screen.geometry;
        const qint64 dx = std::max({g.left() - point.x(), 0, point.x() - g.right()});
        const qint64 dy = std::max({g.top() - point.y(), 0, point.y() - g.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (!nearest || distance < best) {
            nearest = &screen;
            best = distance;
        }
    }
    return nearest;
}

int clampInto(int value, int low, int length, int available)
{
    // A panel larger than the area starts at its beginning.
    return std::max(low, std::min(value, low + available - length));
}

} // namespace

PanelPlacement::Edge PanelPlacement::barEdge(const Screen& screen, QPoint anchor)
{
    const QRect& g = screen.geometry;
    const QRect& a = screen.available;
    const std::array<std::pair<int, Edge>, 4> insets{{
        {a.top() - g.top(), Edge::Top},
        {g.bottom() - a.bottom(), Edge::Bottom},
        {a.left() - g.left(), Edge::Left},
        {g.right() - a.right(), Edge::Right},
    }};
    const auto widest = std::max_element(insets.begin(), insets.end(),
                                         [](auto x, auto y) { return x.first < y.first; });
    if (widest->first > 0)
        return widest->second;
    // Nothing reserved (a Wayland bar seen through XWayland): bars run along the top or the
    // bottom far more often than a side, so a point in a corner is taken for one of those.
    constexpr int barDepth = 64;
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
    const QPoint anchor = input.iconGeometry ? input.iconGeometry->center() : input.cursor;
    const Screen& screen = *screenFor(input.screens, anchor);
    const Edge edge = barEdge(screen, anchor);
    const int w = input.panelSize.width();
    const int h = input.panelSize.height();

    QPoint corner;
    if (input.iconGeometry) {
        const QRect& icon = *input.iconGeometry;
        switch (edge) {
        case Edge::Top:
            corner = {icon.center().x() - w / 2, icon.bottom() + 1 + gap};
            break;
        case Edge::Bottom:
            corner = {icon.center().x() - w / 2, icon.top() - gap - h};
            break;
        case Edge::Left:
            corner = {icon.right() + 1 + gap, icon.top()};
            break;
        case Edge::Right:
            corner = {icon.left() - gap - w, icon.top()};
            break;
        }
    } else {
        // The bar's inner edge: the reserved area's, or, where the screen reserves none (a
        // Wayland bar seen through XWayland), twice the point's depth into the bar, taking the
        // point for the middle of an icon there.
        const QRect& g = screen.geometry;
        const QRect& a = screen.available;
        const QPoint& p = input.cursor;
        switch (edge) {
        case Edge::Top:
            corner = {p.x() - w / 2,
                      (a.top() > g.top() ? a.top() : g.top() + 2 * (p.y() - g.top())) + gap};
            break;
        case Edge::Bottom:
            corner = {p.x() - w / 2,
                      (a.bottom() < g.bottom() ? a.bottom() + 1
                                               : g.bottom() + 1 - 2 * (g.bottom() - p.y())) -
                          gap - h};
            break;
        case Edge::Left:
            corner = {(a.left() > g.left() ? a.left() : g.left() + 2 * (p.x() - g.left())) + gap,
                      p.y() - h / 2};
            break;
        case Edge::Right:
            corner = {
                (a.right() < g.right() ? a.right() + 1 : g.right() + 1 - 2 * (g.right() - p.x())) -
                    gap - w,
                p.y() - h / 2};
            break;
        }
    }
    const QRect& a = screen.available;
    return QPoint(clampInto(corner.x(), a.left(), w, a.width()),
                  clampInto(corner.y(), a.top(), h, a.height()));
}
