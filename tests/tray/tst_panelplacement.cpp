#include "tray/PanelPlacement.h"

#include <QTest>

#include <optional>

using Screen = PanelPlacement::Screen;

namespace {

const QSize panel(300, 400);
const QRect full(0, 0, 1920, 1080);

Screen withBar(QRect geometry, QMargins bar)
{
    return {geometry, geometry.marginsRemoved(bar)};
}

} // namespace

class TestPanelPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data();
    void placement();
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
}

void TestPanelPlacement::placement()
{
    QFETCH(QList<Screen>, screens);
    QFETCH(std::optional<QRect>, icon);
    QFETCH(QPoint, cursor);
    QFETCH(QPoint, expected);

    const auto topLeft = PanelPlacement::topLeft({panel, icon, cursor, screens, true});
    QVERIFY(topLeft);
    QCOMPARE(*topLeft, expected);
    // Whatever the input, the panel lies on one screen's available area when it fits there.
    const QRect placed(*topLeft, panel);
    const bool inside = std::any_of(screens.cbegin(), screens.cend(), [&](const Screen& s) {
        return s.available.contains(placed) || s.available.height() < panel.height();
    });
    QVERIFY2(inside, qPrintable(QStringLiteral("placed at %1,%2").arg(placed.x()).arg(placed.y())));
}

void TestPanelPlacement::normalWindowWhereClientsCannotPlaceThemselves()
{
    const QList<Screen> screens{{full, full}};
    QCOMPARE(PanelPlacement::topLeft({panel, std::nullopt, QPoint(5, 5), screens, false}),
             std::nullopt);
    QCOMPARE(PanelPlacement::topLeft({panel, std::nullopt, QPoint(5, 5), {}, true}), std::nullopt);
}

QTEST_APPLESS_MAIN(TestPanelPlacement)
#include "tst_panelplacement.moc"
