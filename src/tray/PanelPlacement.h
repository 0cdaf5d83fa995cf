#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the tray panel goes: a pure function of the icon, the cursor and the screens.
class PanelPlacement
{
public:
    enum class Edge
    {
        Top,
        Bottom,
        Left,
        Right
    };

    struct Screen
    {
        QRect geometry;
        // geometry less the panel bars (struts); equal to geometry when none is reserved.
        QRect available;
    };

    struct Input
    {
        QSize panelSize;
        // Known for XEmbed trays; StatusNotifierItem hosts report none.
        std::optional<QRect> iconGeometry;
        QPoint cursor;
        QList<Screen> screens;
        // False on Wayland, where a client cannot place its own windows.
        bool canPlaceWindows = true;
    };

    // Space between the icon or the panel bar and the panel.
    static constexpr int gap = 4;

    // The panel's top-left corner in global coordinates, or nothing when it must be shown as a
    // normal window.
    static std::optional<QPoint> topLeft(const Input& input);

    // The screen edge the panel bar sits on: the side where the available area is inset the
    // most, or, on a screen with no reserved area, the top or bottom edge when anchor lies
    // close to it, else the side nearest to anchor.
    static Edge barEdge(const Screen& screen, QPoint anchor);
};
