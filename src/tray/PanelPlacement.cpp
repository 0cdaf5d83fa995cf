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
        const QRect& a = screen.available;
        switch (edge) {
        case Edge::Top:
            corner = {input.cursor.x() - w / 2, a.top() + gap};
            break;
        case Edge::Bottom:
            corner = {input.cursor.x() - w / 2, a.bottom() + 1 - gap - h};
            break;
        case Edge::Left:
            corner = {a.left() + gap, input.cursor.y() - h / 2};
            break;
        case Edge::Right:
            corner = {a.right() + 1 - gap - w, input.cursor.y() - h / 2};
            break;
        }
    }
    const QRect& a = screen.available;
    return QPoint(clampInto(corner.x(), a.left(), w, a.width()),
                  clampInto(corner.y(), a.top(), h, a.height()));
}
