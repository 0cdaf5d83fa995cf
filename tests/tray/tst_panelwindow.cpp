#include "tray/PanelPlacement.h"
#include "tray/PanelWindow.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <optional>

// The window the panel opens in: a frameless panel placed by the bar, or a normal window.
class TestPanelWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelClosesOnEscapeWindowDoesNot();
    void panelMakesWayForAnotherWindow();
    void pressOutsideClosesThePanelNotOneOverItsPopover();
    void growingPanelIsPlacedAgain_data();
    void growingPanelIsPlacedAgain();
};

void TestPanelWindow::panelClosesOnEscapeWindowDoesNot()
{
    PanelWindow panel(new QLabel(QStringLiteral("menu")));
    QVERIFY(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    panel.showAt(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy closed(&panel, &PanelWindow::panelClosed);
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(!panel.isVisible());
    QCOMPARE(closed.count(), 1);

    panel.showAsWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(!panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(panel.windowTitle(), QStringLiteral("Corvane Network"));
    QTest::keyClick(&panel, Qt::Key_Escape);
    QVERIFY(panel.isVisible());
}

// A window opened from the panel (the login form, About) gets the focus and the first click:
// the panel closes as it opens. Its own popovers and menus leave it open.
void TestPanelWindow::panelMakesWayForAnotherWindow()
{
    PanelWindow panel(new QLabel(QStringLiteral("menu")));
    panel.showAt(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QWidget popover(&panel, Qt::Popup);
    popover.resize(100, 100);
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    popover.hide();
    QWidget ownWindow(&panel, Qt::Tool);
    ownWindow.show();
    QVERIFY(panel.isVisible());
    ownWindow.hide();

    QSignalSpy closed(&panel, &PanelWindow::panelClosed);
    QWidget form;
    form.setWindowTitle(QStringLiteral("Connect to Network"));
    form.show();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!panel.isVisible());
    QVERIFY(form.isVisible());
    // Not a close of its own: a click on the icon at once opens it again.
    QVERIFY(!panel.closedItselfWithin(std::chrono::minutes(1)));
}

// Under the outside-click grab every press outside the panel comes to the panel; one over a
// window of the panel's own (a popover beside it) belongs to that window.
void TestPanelWindow::pressOutsideClosesThePanelNotOneOverItsPopover()
{
    PanelWindow panel(new QLabel(QStringLiteral("menu")));
    panel.showAt(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QWidget popover(&panel, Qt::Tool | Qt::FramelessWindowHint);
    popover.setGeometry(400, 10, 100, 100);
    popover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&popover));
    QVERIFY(panel.isVisible());

    const auto clickAt = [&](QPoint global) {
        const QPoint local = panel.mapFromGlobal(global);
        QVERIFY(!panel.rect().contains(local));
        QTest::mousePress(&panel, Qt::LeftButton, {}, local);
        QTest::mouseRelease(&panel, Qt::LeftButton, {}, local);
    };
    clickAt(popover.geometry().center());
    QVERIFY(panel.isVisible());
    clickAt(QPoint(700, 500));
    QVERIFY(!panel.isVisible());
    QVERIFY(panel.closedItselfWithin(std::chrono::minutes(1)));
}

void TestPanelWindow::growingPanelIsPlacedAgain_data()
{
    QTest::addColumn<QMargins>("bar");
    QTest::addColumn<std::optional<QRect>>("icon");
    QTest::addColumn<QPoint>("cursor");
    // The edge that must not move while the panel grows.
    QTest::addColumn<Qt::Edge>("fixedEdge");

    const QMargins bottomBar(0, 0, 0, 30);
    const QMargins topBar(0, 30, 0, 0);
    QTest::addRow("bottom bar, cursor")
        << bottomBar << std::optional<QRect>() << QPoint(700, 590) << Qt::BottomEdge;
    QTest::addRow("bottom bar, icon")
        << bottomBar << std::optional(QRect(700, 574, 22, 22)) << QPoint() << Qt::BottomEdge;
    QTest::addRow("top bar, icon")
        << topBar << std::optional(QRect(700, 4, 22, 22)) << QPoint() << Qt::TopEdge;
}

void TestPanelWindow::growingPanelIsPlacedAgain()
{
    QFETCH(QMargins, bar);
    QFETCH(std::optional<QRect>, icon);
    QFETCH(QPoint, cursor);
    QFETCH(Qt::Edge, fixedEdge);

    const QRect screen(0, 0, 800, 600);
    const QRect available = screen.marginsRemoved(bar);
    auto* content = new QLabel(QStringLiteral("Disconnected"));
    PanelWindow panel(content);
    PanelPlacement::Input placement;
    placement.iconGeometry = icon;
    placement.cursor = cursor;
    placement.screens = {{screen, available}};
    panel.showPlaced(placement);
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QRect before = panel.geometry();
    QVERIFY(available.contains(before));

    // Connecting adds lines while the panel is open.
    content->setText(QStringList(12, QStringLiteral("100.64.0.1 device")).join(u'\n'));
    QTRY_VERIFY(panel.height() > before.height() + 100);
    QTRY_VERIFY(available.contains(panel.geometry()));
    if (fixedEdge == Qt::BottomEdge)
        QTRY_COMPARE(panel.geometry().bottom(), before.bottom());
    else
        QCOMPARE(panel.geometry().top(), before.top());
}

QTEST_MAIN(TestPanelWindow)
#include "tst_panelwindow.moc"
