#include "tray/PanelPlacement.h"

#include <QTest>

#include <climits>
#include <optional>

using Screen = PanelPlacement::Screen;
Q_DECLARE_METATYPE(PanelPlacement::Screen)

namespace {

const QSize panel(300, 400);
const QRect full(0, 0, 1920, 1080);

Screen withBar(QRect geometry, QMargins bar)
{
    return {geometry, geometry.marginsRemoved(bar)};
}

// A screen of deviceSize pixels at a device position, as Qt reports it at that scale: the
// corner stays, the size shrinks.
Screen scaled(QPoint topLeft, QSize deviceSize, qreal ratio, QMargins bar = {})
{
    const QRect logical(topLeft, deviceSize / ratio);
    return {logical, logical.marginsRemoved(bar), ratio};
}

bool liesOnAScreen(QPoint topLeft, const QList<Screen>& screens)
{
    const QRect placed(topLeft, panel);
    return std::any_of(screens.cbegin(), screens.cend(), [&](const Screen& s) {
        return s.available.contains(placed) || s.available.height() < panel.height();
    });
}

} // namespace

class TestPanelPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data();
    void placement();
    void byTheHostsPoint_data();
    void byTheHostsPoint();
    void reservedAreas_data();
    void reservedAreas();
    void hostScale_data();
    void hostScale();
    void normalWindowWhereClientsCannotPlaceThemselves();
};

void TestPanelPlacement::placement_data()
{
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<std::optional<QRect>>("icon");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QPoint>("expected");

    const QList<Screen> top{withBar(full, {0, 28, 0, 0})};
    const QList<Screen> bottom{withBar(full, {0, 0, 0, 40})};
    const QList<Screen> left{withBar(full, {48, 0, 0, 0})};
    const QList<Screen> right{withBar(full, {0, 0, 48, 0})};
    const QList<Screen> bare{{full, full}};
    const std::optional<QRect> unknown;

    // XEmbed: the icon's geometry is known; centred under it, or above it for a bottom bar.
    QTest::addRow("icon, top bar")
        << top << std::optional(QRect(1000, 3, 22, 22)) << QPoint() << QPoint(1010 - 150, 25 + 4);
    // With a bar reserved, the panel stays off it, right beside the bar.
    QTest::addRow("icon, bottom bar") << bottom << std::optional(QRect(1000, 1050, 22, 22))
                                      << QPoint() << QPoint(1010 - 150, 1040 - 400);
    QTest::addRow("icon, left bar")
        << left << std::optional(QRect(10, 500, 22, 22)) << QPoint() << QPoint(48, 500);
    QTest::addRow("icon, right bar")
        << right << std::optional(QRect(1885, 500, 22, 22)) << QPoint() << QPoint(1872 - 300, 500);
    QTest::addRow("icon at the right end is kept on screen")
        << top << std::optional(QRect(1896, 3, 22, 22)) << QPoint() << QPoint(1920 - 300, 29);
    QTest::addRow("icon, no struts: the nearest edge")
        << bare << std::optional(QRect(1898, 0, 22, 22)) << QPoint() << QPoint(1920 - 300, 26);
    QTest::addRow("icon, no struts, at the bottom")
        << bare << std::optional(QRect(1000, 1058, 22, 22)) << QPoint()
        << QPoint(1010 - 150, 1058 - 4 - 400);

    // StatusNotifierItem: no geometry; by the cursor, against the bar's edge.
    QTest::addRow("cursor, top bar")
        << top << unknown << QPoint(700, 10) << QPoint(700 - 150, 28 + 4);
    QTest::addRow("cursor, bottom bar")
        << bottom << unknown << QPoint(700, 1060) << QPoint(700 - 150, 1040 - 4 - 400);
    QTest::addRow("cursor, left bar")
        << left << unknown << QPoint(20, 600) << QPoint(48 + 4, 600 - 200);
    QTest::addRow("cursor, right bar")
        << right << unknown << QPoint(1900, 600) << QPoint(1872 - 4 - 300, 600 - 200);
    QTest::addRow("cursor in the top-right corner")
        << top << unknown << QPoint(1919, 0) << QPoint(1920 - 300, 32);
    QTest::addRow("cursor in the bottom-left corner")
        << bottom << unknown << QPoint(0, 1079) << QPoint(0, 1040 - 4 - 400);
    // No reserved area (a Wayland bar through XWayland): the point is taken for the middle of
    // the bar, which then reaches twice as far from the edge.
    QTest::addRow("cursor, no struts, top")
        << bare << unknown << QPoint(700, 14) << QPoint(700 - 150, 28 + 4);
    QTest::addRow("cursor, no struts, bottom")
        << bare << unknown << QPoint(700, 1065) << QPoint(700 - 150, 1080 - 28 - 4 - 400);
    QTest::addRow("cursor, no struts, left")
        << bare << unknown << QPoint(12, 600) << QPoint(24 + 4, 600 - 200);
    QTest::addRow("cursor, no struts, in the top-left corner: a top bar")
        << bare << unknown << QPoint(9, 14) << QPoint(0, 28 + 4);
    QTest::addRow("cursor, no struts, right")
        << bare << unknown << QPoint(1907, 600) << QPoint(1920 - 24 - 4 - 300, 600 - 200);

    // Two screens: the one holding the icon or cursor, its own bar and bounds.
    const QList<Screen> pair{withBar(full, {0, 28, 0, 0}),
                             withBar(QRect(1920, 0, 1280, 1024), {0, 0, 0, 36})};
    QTest::addRow("second screen, icon") << pair << std::optional(QRect(3180, 996, 22, 22))
                                         << QPoint() << QPoint(3200 - 300, 988 - 400);
    QTest::addRow("second screen, cursor")
        << pair << unknown << QPoint(2000, 1010) << QPoint(1920, 988 - 4 - 400);
    QTest::addRow("cursor off every screen: the nearest")
        << pair << unknown << QPoint(-50, 5) << QPoint(0, 32);
    QTest::addRow("panel taller than the screen starts at its top")
        << QList<Screen>{withBar(QRect(0, 0, 800, 300), {0, 20, 0, 0})} << unknown << QPoint(400, 5)
        << QPoint(250, 20);
    QTest::addRow("cursor at INT_MIN")
        << pair << unknown << QPoint(INT_MIN, INT_MIN) << QPoint(0, 32);
    QTest::addRow("cursor at INT_MAX")
        << pair << unknown << QPoint(INT_MAX, INT_MAX) << QPoint(3200 - 300, 988 - 4 - 400);
}

void TestPanelPlacement::placement()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(std::optional<QRect>, icon);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, expected);

    const auto topLeft =
        PanelPlacement::topLeft({panel, icon, cursor, screens, true, std::nullopt});
    QVERIFY(topLeft);
    QCOMPARE(*topLeft, expected);
    // Whatever the input, the panel lies on one screen's available area when it fits there.
    QVERIFY2(liesOnAScreen(*topLeft, screens),
             qPrintable(QStringLiteral("placed at %1,%2").arg(topLeft->x()).arg(topLeft->y())));
}

// Hosts report their click in device pixels; Qt places windows in logical ones, per screen.
void TestPanelPlacement::byTheHostsPoint_data()
{
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<QPoint>("host");
    QTest::addColumn<QPoint>("expected");

    const QSize fullHd(1920, 1080);
    const QSize uhd(3840, 2160);
    // Plasma at 200 %, a 44-point bar at the bottom, the tray in its middle.
    QTest::addRow("scale 2, bottom bar")
        << QList<Screen>{scaled({0, 0}, uhd, 2, {0, 0, 0, 44})} << QPoint(3000, 2116)
        << QPoint(1500 - 150, 1036 - 4 - 400);
    // With two monitors Qt reports no reserved area on either.
    const QList<Screen> mixed{scaled({0, 0}, fullHd, 1), scaled({1920, 0}, uhd, 2)};
    QTest::addRow("two scales, point on the right screen")
        << mixed << QPoint(3000, 20) << QPoint(1920 + 540 - 150, 20 + 4);
    QTest::addRow("two scales, point on the left screen")
        << mixed << QPoint(1800, 1070) << QPoint(1920 - 300, 1080 - 18 - 4 - 400);
    // Both at 200 %: the right screen's logical rectangle starts at its device corner, so the
    // left one's device point, read as logical, would lie on the right one.
    const QList<Screen> twoScaled{scaled({0, 0}, uhd, 2), scaled({3840, 0}, uhd, 2)};
    QTest::addRow("scale 2, two screens, icon on the left one")
        << twoScaled << QPoint(3700, 2130) << QPoint(1920 - 300, 1080 - 28 - 4 - 400);
    QTest::addRow("scale 2, two screens, icon on the right one")
        << twoScaled << QPoint(7600, 30) << QPoint(3840 + 1920 - 300, 30 + 4);
    // GNOME at scale 2 with two monitors: a 32-point bar, the click in its middle.
    QTest::addRow("scale 2, bar on the second monitor, no reserved area")
        << twoScaled << QPoint(3840 + 2000, 32) << QPoint(3840 + 1000 - 150, 32 + 4);
    // Not knowing the bar's depth, the panel never comes farther than the reach from the click.
    const QList<Screen> bare{scaled({0, 0}, fullHd, 1), scaled({1920, 0}, fullHd, 1)};
    QTest::addRow("click low in a bar on a second monitor, no reserved area")
        << bare << QPoint(2500, 52) << QPoint(2500 - 150, 52 + PanelPlacement::reach);
    const QList<Screen> pair{withBar({0, 0, 1920, 1080}, {0, 28, 0, 0}),
                             withBar(QRect(1920, 0, 1280, 1024), {0, 0, 0, 36})};
    QTest::addRow("INT_MIN") << pair << QPoint(INT_MIN, INT_MIN) << QPoint(0, 32);
    QTest::addRow("INT_MAX") << pair << QPoint(INT_MAX, INT_MAX)
                             << QPoint(3200 - 300, 988 - 4 - 400);
    QTest::addRow("INT_MAX, INT_MIN")
        << pair << QPoint(INT_MAX, INT_MIN) << QPoint(3200 - 300, 988 - 4 - 400);
    QTest::addRow("INT_MIN on scaled screens")
        << twoScaled << QPoint(INT_MIN, INT_MIN) << QPoint(0, 4);
}

void TestPanelPlacement::byTheHostsPoint()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(QPoint, host);
    QFETCH(QPoint, expected);

    const PanelPlacement::Input input{panel, std::nullopt, QPoint(5, 5), screens, true, host};
    const auto topLeft = PanelPlacement::topLeft(input);
    QVERIFY(topLeft);
    QCOMPARE(*topLeft, expected);
    QVERIFY(liesOnAScreen(*topLeft, screens));
    // The panel's corner is on the screen that holds the host's point.
    const QPoint logical = PanelPlacement::toLogical(screens, host);
    const auto onScreen = [&](QPoint p) {
        return std::find_if(screens.cbegin(), screens.cend(),
                            [&](const Screen& s) { return s.geometry.contains(p); });
    };
    QCOMPARE(onScreen(*topLeft), onScreen(logical));
    QCOMPARE(PanelPlacement::toLogical(screens, PanelPlacement::toDevice(screens, logical)),
             logical);
}

// Qt reports no reserved area with several monitors; the bars' struts (device pixels of the
// whole desktop) give it.
void TestPanelPlacement::reservedAreas_data()
{
    QTest::addColumn<Screen>("screen");
    QTest::addColumn<QList<QRect>>("reserved");
    QTest::addColumn<QRect>("available");

    const Screen second = scaled({1920, 0}, QSize(1920, 1080), 1);
    QTest::addRow("top bar on the second monitor")
        << second << QList<QRect>{{1920, 0, 1920, 64}} << QRect(1920, 64, 1920, 1016);
    QTest::addRow("a bar on the other monitor")
        << second << QList<QRect>{{0, 0, 1920, 64}} << second.geometry;
    QTest::addRow("bottom and right bars")
        << second << QList<QRect>{{2000, 1040, 400, 40}, {3790, 100, 50, 800}}
        << QRect(1920, 0, 1870, 1040);
    const Screen scaledSecond = scaled({3840, 0}, QSize(3840, 2160), 2);
    QTest::addRow("scale 2: a 88-pixel bottom bar is 44 points")
        << scaledSecond << QList<QRect>{{3840, 2072, 3840, 88}} << QRect(3840, 0, 1920, 1036);
    QTest::addRow("Qt's own area stays")
        << withBar({0, 0, 1920, 1080}, {0, 28, 0, 0}) << QList<QRect>{{0, 0, 1920, 64}}
        << QRect(0, 28, 1920, 1052);
}

void TestPanelPlacement::reservedAreas()
{
    QFETCH(Screen, screen);
    QFETCH(QList<QRect>, reserved);
    QFETCH(QRect, available);
    const Screen result = PanelPlacement::withReservedAreas(screen, reserved);
    QCOMPARE(result.available, available);
    QCOMPARE(result.geometry, screen.geometry);
}

void TestPanelPlacement::hostScale_data()
{
    QTest::addColumn<QPoint>("host");
    QTest::addColumn<std::optional<QPoint>>("pointer");
    QTest::addColumn<QPoint>("expected");

    QTest::addRow("device pixels (Plasma, GNOME)")
        << QPoint(3000, 2116) << std::optional(QPoint(3001, 2118)) << QPoint(3000, 2116);
    QTest::addRow("GTK's window scaling 2 (XFCE)")
        << QPoint(1500, 1058) << std::optional(QPoint(3001, 2117)) << QPoint(3000, 2116);
    QTest::addRow("near the origin: the nearest scale")
        << QPoint(10, 12) << std::optional(QPoint(11, 12)) << QPoint(10, 12);
    QTest::addRow("pointer elsewhere (a key, or a stale pointer): as given")
        << QPoint(1500, 1058) << std::optional(QPoint(20, 780)) << QPoint(1500, 1058);
    QTest::addRow("pointer unknown: as given")
        << QPoint(1500, 1058) << std::optional<QPoint>() << QPoint(1500, 1058);
    QTest::addRow("INT_MAX") << QPoint(INT_MAX, INT_MIN) << std::optional(QPoint(100, 100))
                             << QPoint(INT_MAX, INT_MIN);
}

void TestPanelPlacement::hostScale()
{
    QFETCH(QPoint, host);
    QFETCH(std::optional<QPoint>, pointer);
    QFETCH(QPoint, expected);
    QCOMPARE(PanelPlacement::hostToDevice(host, pointer), expected);
}

void TestPanelPlacement::normalWindowWhereClientsCannotPlaceThemselves()
{
    const QList<Screen> screens{{full, full}};
    QCOMPARE(
        PanelPlacement::topLeft({panel, std::nullopt, QPoint(5, 5), screens, false, std::nullopt}),
        std::nullopt);
    QCOMPARE(PanelPlacement::topLeft({panel, std::nullopt, QPoint(5, 5), {}, true, std::nullopt}),
             std::nullopt);
}

QTEST_APPLESS_MAIN(TestPanelPlacement)
#include "tst_panelplacement.moc"
