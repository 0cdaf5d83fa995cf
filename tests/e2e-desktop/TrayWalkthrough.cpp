/*
 * Walks a tray app through an X11 desktop session as a user would, judging each step from window
 * lists and screen pixels. run() starts the simulated daemon, launches the app, then clicks
 * through its icon, panel, popover and context menu in a fixed order. The bar has to be captured
 * before the app starts, because the icon is found as the difference from that picture, and its
 * position then gives the click point and the edge of the task list. Expectations go through
 * check(), which records a result and carries on, while QVERIFY stops the run where a later step
 * could not work. finish() reports the results and turns the recorded failures into one test
 * failure.
 */
#include "TrayWalkthrough.h"

#include "IconLegibility.h"

#include "core/DaemonEnvironment.h"
#include "core/PlatformProfile.h"

#include <QTest>
#include <QTextStream>

#include <cmath>
#include <tuple>

namespace {

const QString binDir = QStringLiteral(CORVANE_TEST_BIN);
const QString appInstance = QStringLiteral("corvane-network");
constexpr double minimumContrast = 3.0;
constexpr int nearClick = 24;    // px from the click to the panel
constexpr int panelWidth = 300;  // the panel's fixed width
constexpr int devicesLine = 117; // the Devices line, from the connected panel's top
// Registration and drawing each get this whole time in turn, so a launch that shows nothing takes
// twice as long to fail.
constexpr int appearMs = 20000;
constexpr int iconMaxSide = 64; // larger means more than the icon changed on the bar

QString simulator(const QString& stem)
{
    return binDir + u'/' + stem +
           PlatformProfile::forThisSystem().architectureSuffix(
               DaemonEnvironment::machineHardwareName());
}

// X geometry notation, size before position: QRect(10, 20, 300, 400) gives "300x400+10+20".
QString text(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

QString text(QPoint p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// Straight-line distance to the nearest pixel of the rectangle, 0 when the point is inside.
// QRect's right() and bottom() are the last pixels within it. For x 100 to 399 and a top of 30,
// the point (90, 15) has dx 10 and dy 15, which rounds to 18.
int distance(QPoint p, const QRect& r)
{
    const int dx = std::max({r.left() - p.x(), 0, p.x() - r.right()});
    const int dy = std::max({r.top() - p.y(), 0, p.y() - r.bottom()});
    return int(std::lround(std::hypot(dx, dy)));
}

// The connected header draws its glyph and state line in green (light or dark palette).
int greenPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Green must exceed both other channels by more than 40, so greys and white never
            // count: (40, 160, 80) has a margin of 80 and counts, (200, 220, 200) has 20 and does
            // not.
            if (qGreen(p) - std::max(qRed(p), qBlue(p)) > 40)
                ++count;
        }
    }
    return count;
}

} // namespace

// Records a result without ending the test, so later steps still run. Each result enters
// m_figures; failed ones also enter m_failures, which finish() turns into the verdict.
void TrayWalkthrough::check(const QString& what, bool passed, const QString& figure)
{
    // The three strings go in through one arg() call, which replaces them in a single pass, so a
    // percent sign within a figure is not taken for a placeholder.
    const QString line =
        QStringLiteral("%1 %2: %3")
            .arg(passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), what, figure);
    m_figures.append(line);
    if (!passed)
        m_failures.append(what + QStringLiteral(": ") + figure);
}

// Takes the app's widest window of at least 200 px, the first one on a tie. Callers also use an
// empty result as the sign that the panel has closed.
std::optional<X11Window> TrayWalkthrough::panelIn(const X11Reading& reading)
{
    std::optional<X11Window> panel;
    for (const X11Window& window : reading.ofInstance(appInstance)) {
        if (window.rect.width() >= 200 && (!panel || window.rect.width() > panel->rect.width()))
            panel = window;
    }
    return panel;
}

// Returns once the command-line client reports the daemon as running, so the app never starts
// ahead of it. A timeout fails the test but leaves only this function.
void TrayWalkthrough::startDaemon()
{
    DesktopSession& session = m_desktop.session();
    const QString socket = session.home() + QStringLiteral("/.corvane/corvane.sock");
    QDir().mkpath(QFileInfo(socket).path());
    session.spawn(simulator(QStringLiteral("corvane-daemon-")),
                  {QStringLiteral("--socket=") + socket,
                   QStringLiteral("--state=") + session.root() + QStringLiteral("/state.json"),
                   QStringLiteral("--demo-seed")});
    // Seeded: logged in to home-lab and connected, with its devices.
    QTRY_VERIFY_WITH_TIMEOUT(session
                                 .run(simulator(QStringLiteral("corvane-")),
                                      {QStringLiteral("--socket=") + socket,
                                       QStringLiteral("status"), QStringLiteral("--json")})
                                 .contains(QLatin1String("\"Running\"")),
                             10000);
}

void TrayWalkthrough::run()
{
    DesktopSession& session = m_desktop.session();
    X11Display& x = m_desktop.x();
    // The check after this call is needed because a failed QTRY_VERIFY inside startDaemon()
    // returns from there and not from here.
    startDaemon();
    if (QTest::currentTestFailed())
        return;

    const std::optional<X11Window> bar = X11DesktopSession::topBar(x.read());
    QVERIFY2(bar, "no dock window along the top of the screen");
    const QRect barRect = bar->rect;
    // The pointer away from the bar, so that nothing on it is hovered.
    session.moveMouse(QPoint(x.screenSize().width() / 2, x.screenSize().height() - 100));
    // The reference for the icon search and the contrast reading. It must show the bar at rest and
    // without the icon, or other changes would be counted as part of the icon.
    const QImage empty = m_desktop.waitForStill(barRect, 15000);
    QVERIFY2(!empty.isNull(), "the bar never stopped changing");
    m_desktop.screenshot(QStringLiteral("1-desktop"));

    // The icon: registered with the panel's watcher, then drawn on the bar.
    QElapsedTimer launched;
    // Both figures count from here, so the drawing time includes the wait for registration:
    // registered at 800 ms and drawn 300 ms later reads as 1100 ms.
    launched.start();
    m_app = session.spawn(binDir + QStringLiteral("/corvane-network"), {});
    QVERIFY(m_app->state() == QProcess::Running);
    const bool registered = QTest::qWaitFor(
        [&] { return !m_desktop.registeredStatusNotifierItems().isEmpty(); }, appearMs);
    const qint64 registeredMs = launched.elapsed();
    const bool drawn = QTest::qWaitFor([&] { return x.grab(barRect) != empty; }, appearMs);
    const qint64 drawnMs = launched.elapsed();
    const QImage withIcon = m_desktop.waitForStill(barRect, 10000);
    const QRect area = IconLegibility::changedArea(empty, withIcon);
    // Any changed pixel satisfies the drawing wait, so the size limit decides whether the change
    // can be an icon: 24x24 passes, while 180x24 means something else on the bar moved too.
    const bool iconFound = registered && drawn && !area.isEmpty() && area.width() <= iconMaxSide &&
                           area.height() <= iconMaxSide;
    check(QStringLiteral("icon appears"), iconFound,
          QStringLiteral("registered %1, drawn %2 after launch; icon %3")
              .arg(registered ? QStringLiteral("%1 ms").arg(registeredMs) : QStringLiteral("never"),
                   drawn ? QStringLiteral("%1 ms").arg(drawnMs) : QStringLiteral("never"),
                   area.isEmpty() ? QStringLiteral("none")
                                  : text(area.translated(barRect.topLeft()))));
    m_desktop.screenshot(QStringLiteral("2-icon"));
    // Every later step needs the icon's position, so the walkthrough ends here, through finish()
    // so that the recorded failure is still reported.
    if (!iconFound) {
        finish();
        return;
    }
    // From here on, icon is in screen coordinates, for clicking, while area stays relative to the
    // bar's image, for comparing pictures.
    const QRect icon = area.translated(barRect.topLeft());
    // The icon and the bar around it, four times as large, to look at.
    const QRect around = area.adjusted(-24, -6, 24, 6) & withIcon.rect();
    // The margin was clipped to the image, since copy() would fill anything outside it with blank
    // pixels. An unclipped 22x22 icon becomes 70x34 with its margin and is saved as 280x136.
    m_desktop.save(withIcon.copy(around).scaled(around.size() * 4), QStringLiteral("2-icon-zoom"));

    const IconLegibility::Reading legible = IconLegibility::measure(empty, withIcon, area);
    check(QStringLiteral("icon contrast at least 3:1"), legible.contrast >= minimumContrast,
          legible.describe());

    // A left click opens the panel by the click, beside the bar.
    const QPoint click = icon.center();
    session.click(click);
    std::optional<X11Window> panel;
    // Each poll overwrites panel, so after a timeout it is empty. The wait's own result can be
    // dropped because the check below looks at panel.
    std::ignore = QTest::qWaitFor([&] { return (panel = panelIn(x.read())).has_value(); }, 10000);
    check(QStringLiteral("left click opens the panel"), panel.has_value(),
          panel ? text(panel->rect) : QStringLiteral("no panel within 10 s"));
    if (panel) {
        QTest::qWait(300); // its first paint
        const X11Reading open = x.read();
        m_desktop.screenshot(QStringLiteral("3-panel"));
        checkPanel(*panel, click, barRect);
        // The bar is captured here while the panel is still open and before the popover is. If it
        // does not settle within 3 s the image is null, which the callee counts as a failure.
        checkNoTaskbarEntry(open, *panel, withIcon, m_desktop.waitForStill(barRect, 3000), area);
        checkDevicesPopover(*panel);

        // A click on the empty desktop closes it.
        const QPoint outside(x.screenSize().width() / 3, x.screenSize().height() * 2 / 3);
        session.click(outside);
        const bool closed = QTest::qWaitFor([&] { return !panelIn(x.read()).has_value(); }, 5000);
        m_desktop.screenshot(QStringLiteral("5-outside-click"));
        check(QStringLiteral("click outside closes the panel"), closed,
              closed ? QStringLiteral("closed after a click at %1").arg(text(outside))
                     : QStringLiteral("still open 5 s after a click at %1").arg(text(outside)));
        // Escape is the fallback, so that an unanswered outside click does not leave the panel
        // open for the context-menu step.
        if (!closed)
            closePanel();
    }

    // A right click opens the context menu: a new menu window by the icon.
    QTest::qWait(500); // past the host's double-click time
    // Windows open before the click, so that only a menu with a new id is accepted below.
    const X11Reading before = x.read();
    session.click(click, 3);
    std::optional<X11Window> menu;
    std::ignore = QTest::qWaitFor(
        [&] {
            for (const X11Window& window : x.read().windows) {
                // A menu owned by any program counts, not just one of the app's; the figure names
                // the owner's instance. Its distance from the click is reported but does not
                // affect the result.
                if (window.isMenu() && window.rect.width() > 20 && !before.byId(window.id)) {
                    menu = window;
                    return true;
                }
            }
            return false;
        },
        5000);
    m_desktop.screenshot(QStringLiteral("6-context-menu"));
    check(QStringLiteral("right click opens the context menu"), menu.has_value(),
          menu ? QStringLiteral("%1 (%2), %3 px from the click")
                     .arg(text(menu->rect), menu->instance)
                     .arg(distance(click, menu->rect))
               : QStringLiteral("no new menu window within 5 s"));
    if (menu)
        session.key(QStringLiteral("Escape"));
    finish();
}

void TrayWalkthrough::checkPanel(const X11Window& panel, QPoint click, const QRect& bar)
{
    const QRect screen(QPoint(0, 0), m_desktop.x().screenSize());
    const int fromClick = distance(click, panel.rect);
    check(QStringLiteral("panel within 24 px of the click"), fromClick <= nearClick,
          QStringLiteral("%1 px (click at %2, panel %3)")
              .arg(fromClick)
              .arg(text(click), text(panel.rect)));
    check(QStringLiteral("panel inside the screen"), screen.contains(panel.rect), text(panel.rect));
    // Under the bar, not over it and not far below it.
    const int gap = panel.rect.top() - (bar.bottom() + 1);
    // bottom() is the bar's last row, hence the added 1. For a bar on rows 0 to 29, a panel top of
    // 30 gives a gap of 0 and 54 gives 24, both accepted; 29 overlaps and 55 is too far.
    check(QStringLiteral("panel beside the bar"), gap >= 0 && gap <= nearClick,
          QStringLiteral("%1 px below the bar's edge at y=%2").arg(gap).arg(bar.bottom() + 1));

    const QImage shown = m_desktop.x().grab(panel.rect);
    const int green = greenPixels(shown.copy(0, 0, shown.width(), 80));
    // The state is inferred rather than read as text: the exact title, the fixed width and enough
    // green in the top 80 rows must all hold. Green further down the panel is not counted.
    const bool connected = panel.name == QLatin1String("Corvane Network") &&
                           panel.rect.width() == panelWidth && green >= 20;
    check(QStringLiteral("panel reads Connected"), connected,
          QStringLiteral("title \"%1\", %2x%3, %4 green pixels in the header")
              .arg(panel.name)
              .arg(panel.rect.width())
              .arg(panel.rect.height())
              .arg(green));
}

// Tests the same thing in two ways: by the hints on the window, and by whether the task list's
// pixels changed. The icon rectangle is relative to the bar, like both images.
void TrayWalkthrough::checkNoTaskbarEntry(const X11Reading& reading, const X11Window& panel,
                                          const QImage& barWithIcon, const QImage& barWithPanel,
                                          const QRect& icon)
{
    static const QStringList notInTaskbar = {QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                                             QStringLiteral("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                                             QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"),
                                             QStringLiteral("_NET_WM_WINDOW_TYPE_NOTIFICATION")};
    const bool typed = std::any_of(panel.types.cbegin(), panel.types.cend(),
                                   [](const QString& type) { return notInTaskbar.contains(type); });
    // Any one of the three is enough. An override-redirect window bypasses the window manager, so
    // it needs no hint. Membership of the client list is only reported.
    const bool hinted = panel.overrideRedirect || typed ||
                        panel.states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"));
    check(QStringLiteral("panel hints no task-bar entry"), hinted,
          QStringLiteral("override-redirect %1, in _NET_CLIENT_LIST %2, state [%3], type [%4]")
              .arg(panel.overrideRedirect ? QStringLiteral("yes") : QStringLiteral("no"),
                   reading.clientList.contains(panel.id) ? QStringLiteral("yes")
                                                         : QStringLiteral("no"),
                   panel.states.join(u' '), panel.types.join(u' ')));

    // The task list sits left of the tray; a button for the panel changes its pixels.
    const QRect tasks(0, 0, std::max(0, icon.left() - 40), barWithIcon.height());
    // Only the part ending 40 px left of the icon is compared, so changes around the tray do not
    // count: an icon at x 1200 leaves columns 0 to 1159. The crop starts at the bar's origin, so
    // the result needs no shifting.
    const QRect added =
        barWithPanel.isNull()
            ? QRect()
            : IconLegibility::changedArea(barWithIcon.copy(tasks), barWithPanel.copy(tasks));
    if (!barWithPanel.isNull())
        m_desktop.save(barWithPanel, QStringLiteral("3-bar-with-panel"));
    // A bar that never settled fails this check, since an empty difference would then prove
    // nothing.
    check(QStringLiteral("task list shows no button for the panel"),
          !barWithPanel.isNull() && added.isEmpty(),
          barWithPanel.isNull() ? QStringLiteral("the bar kept changing")
          : added.isEmpty()     ? QStringLiteral("task list unchanged")
                                : QStringLiteral("task list changed at %1").arg(text(added)));
}

void TrayWalkthrough::checkDevicesPopover(const X11Window& panel)
{
    X11Display& x = m_desktop.x();
    m_desktop.session().click(QPoint(panel.rect.center().x(), panel.rect.top() + devicesLine));
    std::optional<X11Window> popover;
    std::ignore = QTest::qWaitFor(
        [&] {
            for (const X11Window& window : x.read().ofInstance(appInstance)) {
                // Any other window of the app taller than 40 px ends the wait, but the check needs
                // more than 100, so a stunted popover is reported with its size instead of as
                // missing.
                if (window.id != panel.id && window.rect.height() > 40)
                    popover = window;
            }
            return popover.has_value();
        },
        5000);
    m_desktop.screenshot(QStringLiteral("4-devices-popover"));
    // Either side will do, with a few pixels of overlap allowed. For a panel on columns 900 to
    // 1199, the popover must end by 908 or start at 1191 or later.
    const bool beside = popover && (popover->rect.right() <= panel.rect.left() + 8 ||
                                    popover->rect.left() >= panel.rect.right() - 8);
    check(QStringLiteral("Devices popover lists the simulator's devices"),
          popover && beside && popover->rect.height() > 100,
          popover ? QStringLiteral("popover %1 beside the panel %2")
                        .arg(text(popover->rect), text(panel.rect))
                  : QStringLiteral("no popover within 5 s"));
    if (!popover)
        return;
    m_desktop.session().key(QStringLiteral("Escape")); // the popover's, not the panel's
    // Waits for the popover to go, so that the outside click in run() meets the panel alone.
    std::ignore = QTest::qWaitFor([&] { return !x.read().byId(popover->id).has_value(); }, 5000);
}

void TrayWalkthrough::closePanel()
{
    m_desktop.session().key(QStringLiteral("Escape"));
    std::ignore = QTest::qWaitFor([&] { return !panelIn(m_desktop.x().read()).has_value(); }, 3000);
}

// The verdict comes last because a failed QVERIFY2 returns at once, and the figures must be
// printed and saved first. Both callers end right after this call.
void TrayWalkthrough::finish()
{
    QTextStream out(stdout);
    out << "== " << QFileInfo(m_desktop.artifacts()).fileName() << '\n';
    for (const QString& line : std::as_const(m_figures))
        out << "  " << line << '\n';
    out.flush();
    QFile figures(m_desktop.artifacts() + QStringLiteral("/figures.txt"));
    // If the file cannot be opened the figures are still on standard output, and the verdict is
    // unaffected.
    if (figures.open(QIODevice::WriteOnly | QIODevice::Truncate))
        figures.write(m_figures.join(u'\n').toUtf8() + '\n');
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QStringLiteral("; "))));
}
