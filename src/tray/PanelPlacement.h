#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the tray panel goes: a pure function of the icon, the host's point, the cursor and the
// screens. Positions are Qt's logical (device-independent) pixels unless named device pixels.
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
        // Device pixels per logical pixel. Qt keeps a screen's top-left corner where it is in
        // device pixels and scales the rest from there.
        qreal devicePixelRatio = 1.0;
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
        // Where the host says it was clicked, in device pixels (see hostToDevice); beats the
        // cursor, which XWayland reports stale over the shell's bar.
        std::optional<QPoint> hostPoint;
    };

    // Space between the icon or the panel bar and the panel.
    static constexpr int gap = 4;
    // Where no bar is reserved, the panel's near edge is at most this far from the point.
    static constexpr int reach = 24;

    // The panel's top-left corner in global coordinates, or nothing when it must be shown as a
    // normal window.
    static std::optional<QPoint> topLeft(const Input& input);

    // The screen edge the panel bar sits on: the side where the available area is inset the
    // most, or, on a screen with no reserved area, the top or bottom edge when anchor lies
    // close to it, else the side nearest to anchor.
    static Edge barEdge(const Screen& screen, QPoint anchor);

    // The screen with the bars' reserved areas (device pixels, of the whole desktop) taken off
    // where Qt reports none: it reports them for one monitor only. Qt's own area stays.
    static Screen withReservedAreas(Screen screen, const QList<QRect>& reserved);

    // The screen's rectangle in device pixels.
    static QRect deviceGeometry(const Screen& screen);
    // A point in device pixels in logical ones, through the screen that holds it (else the
    // nearest), and back. Never outside that screen.
    static QPoint toLogical(const QList<Screen>& screens, QPoint device);
    static QPoint toDevice(const QList<Screen>& screens, QPoint logical);

    // Hosts report their click in device pixels (Plasma, GNOME), or in the pixels of a scale
    // of their own (GTK's window scaling on XFCE: device pixels divided by it). Where the
    // pointer is known to be current (not under XWayland), the scale that brings the host's
    // point next to it is taken; else none.
    static QPoint hostToDevice(QPoint hostPoint, std::optional<QPoint> pointerDevice);
};
