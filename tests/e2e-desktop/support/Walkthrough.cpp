/*
 * Walks the app through one desktop by way of a DesktopDriver and records what the screen shows as
 * a list of named checks. run() starts a seeded simulator, waits for the tray icon, then opens,
 * measures and closes the panel and goes through the menus. Later steps lean on what earlier ones
 * left behind: m_icon and m_click from the launch, m_address from the simulator, and a picture of
 * the bar taken before the panel opens. A failed check does not stop the walk, since check() only
 * appends; finish() turns the list into a printout, figures.txt and a single test verdict. Where
 * the desktop gives no menu lines, and for what the panel says, the text is read from screenshots
 * through BarPixels.
 */
#include "Walkthrough.h"

#include "BarPixels.h"
#include "SimulatorProgram.h"
#include "Waiting.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

constexpr double minimumContrast = 3.0;
// In logical pixels: the checks multiply it by the driver's scale, so at a scale of 1.5 the reach
// is 36 device pixels.
constexpr int nearClick = 24;   // px from the click to the panel, and from the bar's edge
// Compared with the icon's box as the driver gives it, with no scale applied.
constexpr int iconMaxSide = 64; // larger means more than the icon changed on the bar
constexpr int iconMinSide = 8;
// Generous: the app shows its icon in well under half a second on an idle machine.
constexpr qint64 iconWithinMs = 3000;
// Logical, as the panel's width below is: at a scale of 1.5 a window needs 300 device pixels to
// count as the panel.
constexpr int panelMinWidth = 200; // narrower windows of the app are popovers or menus
constexpr int panelWidth = 300;    // the panel's fixed width

// A file that cannot be opened gives an empty string, so a failure's report goes on without that
// log.
QString tail(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromLocal8Bit(file.readAll()).split(u'\n');
    // A start below zero is held at 0: 10 pieces with 40 asked for give max(0, -30), and the whole
    // file comes back.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

QString text(QPoint p)
{
    return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

// What the menu says, as one string for contains() checks and figures. The picture must cover the
// screen, because menu.rect is used on it as it stands.
QString menuText(const ShownMenu& menu, const QImage& shown, qreal scale)
{
    if (menu.lines.isEmpty())
        return BarPixels::text(BarPixels::words(shown, menu.rect, scale));
    // Lines without a label are dropped. The mark for a disabled line goes in front of the label,
    // so a search for the label's own text still finds it.
    QStringList labels;
    for (const MenuLine& line : menu.lines)
        if (!line.label.isEmpty())
            labels << (line.enabled ? QString() : QStringLiteral("(disabled) ")) + line.label;
    return labels.join(QStringLiteral(" | "));
}

// The distance in logical pixels, and in the screen's where they differ.
QString lengths(double device, qreal scale)
{
    // At a scale of 1.5, 36 device pixels come out as "24 logical px (36 device px)"; at 1.0 the
    // two are the same and one figure is enough.
    if (scale == 1.0)
        return QStringLiteral("%1 px").arg(device, 0, 'f', 0);
    return QStringLiteral("%1 logical px (%2 device px)")
        .arg(device / scale, 0, 'f', 0)
        .arg(device, 0, 'f', 0);
}

// Gives the first line whose label begins with the text, case included, so "Check for Updates"
// finds "Check for Updates..." and "Connect" would also find "Connected". The pointer goes into
// menu.lines and holds only while that menu lives unchanged; null means no such line.
const MenuLine* lineStarting(const ShownMenu& menu, const QString& start)
{
    for (const MenuLine& line : menu.lines)
        if (line.label.startsWith(start))
            return &line;
    return nullptr;
}

} // namespace

// The driver is held by reference and has to outlive the walkthrough.
Walkthrough::Walkthrough(DesktopDriver& driver, const QString& artifacts)
    : m_driver(driver), m_artifacts(artifacts)
{
    // Deletes everything under the path, so that pictures of an earlier run cannot be taken for
    // this one's. The folder must therefore be one that holds nothing else worth keeping.
    QDir(m_artifacts).removeRecursively();
    QDir().mkpath(m_artifacts);
}

// Only records the outcome; the walk goes on whatever it is. A text in knownFault turns the
// expectation round: finish() then counts a pass as the failure.
void Walkthrough::check(const QString& what, bool passed, const QString& figure,
                        const QString& knownFault)
{
    m_checks.append({what, passed, figure, knownFault});
}

// The step is the file's name, so saving under the same step again replaces the picture. A failed
// write is not reported.
void Walkthrough::save(const QImage& image, const QString& step) const
{
    image.save(m_artifacts + u'/' + step + QStringLiteral(".png"));
}

// Returns the very picture it saved, so what a check reads from it can be looked at afterwards.
QImage Walkthrough::shot(const QString& step)
{
    const QImage screen = m_driver.grab(m_driver.screen());
    save(screen, step);
    return screen;
}

// Grabs the region every 300 ms until two pictures in a row are identical, pixel for pixel. A null
// image means it never stood still in the time given; callers then take a plain grab or report
// that it kept changing.
QImage Walkthrough::stillGrab(const QRect& rect, int timeoutMs)
{
    QImage last = m_driver.grab(rect);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        QTest::qWait(300);
        QImage next = m_driver.grab(rect);
        // Two failed grabs would compare equal too, so a null picture never counts as standing
        // still.
        if (!next.isNull() && next == last)
            return next;
        last = std::move(next);
    }
    return {};
}

// Tells a check mark from colour alone: it counts blue pixels between the menu's left edge and the
// label's word. Both rectangles must be in the picture's coordinates.
bool Walkthrough::checkBoxFilled(const QImage& shown, const QRect& menu, const QRect& word,
                                 qreal scale)
{
    // Breeze fills a checked line's box, left of its label, with a tint of its blue accent and
    // leaves an unchecked one the menu's own grey or white.
    const int margin = int(4 * scale);
    // With the menu's left at 100, a word at 130,50 of 80x12 and a scale of 1, the strip runs from
    // x 100 to 129 and y 46 to 65. Cutting it to the picture keeps pixelColor() inside its range,
    // and a word right at the menu's edge leaves an empty strip, which counts as unchecked.
    const QRect strip = QRect(QPoint(menu.left(), word.top() - margin),
                              QPoint(word.left() - 1, word.bottom() + margin))
                            .intersected(shown.rect());
    int tinted = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Qt gives a hue of -1 for a pure grey, which falls outside the range asked for next;
            // the saturation and value limits also drop near-greys and near-blacks whose hue means
            // little.
            const int hue = c.hsvHue();
            if (c.hsvSaturationF() > 0.15 && c.valueF() > 0.25 && hue >= 180 && hue <= 220)
                ++tinted;
        }
    // The least number is an area, so it grows with the square of the scale: 40 pixels at 1.0, 90
    // at 1.5, 160 at 2.0.
    return tinted >= int(40 * scale * scale);
}

// Leaves m_socket and m_address set for the rest of the walk. The QtTest macros in here return
// from this function only, so the caller has to ask whether the test has failed.
void Walkthrough::startSimulator()
{
    const QString socket = m_driver.home() + QStringLiteral("/.corvane/corvane.sock");
    // The socket's folder has to be there before the daemon is told to use a socket in it.
    QDir().mkpath(QFileInfo(socket).path());
    m_driver.spawn(simulatorProgram(QStringLiteral("corvane-daemon-")),
                   {QStringLiteral("--socket=") + socket,
                    QStringLiteral("--state=") + m_driver.root() + QStringLiteral("/sim.json"),
                    QStringLiteral("--demo-seed")});
    // Seeded: logged in to home-lab and connected, with its devices.
    m_socket = socket;
    // status() talks to the daemon through m_socket, which is why that is set first. Until an
    // answer parses and says Running the wait reads again, so a daemon that is still starting is
    // not an error before the 10 s are up.
    const QJsonObject status = waitFor(
        [&] { return this->status(); },
        [](const QJsonObject& s) { return s.value(u"BackendState") == QLatin1String("Running"); },
        10000);
    QCOMPARE(status.value(u"BackendState").toString(), QStringLiteral("Running"));
    const QJsonArray addresses = status.value(u"Self").toObject().value(u"MeshIPs").toArray();
    QVERIFY2(!addresses.isEmpty(), "the simulator gives this device no address");
    // The first of the addresses is the one looked for later on the panel and in the native menu.
    m_address = addresses.first().toString();
    QVERIFY(!m_address.isEmpty());
}

// Runs the command-line client once per call, so a wait on it starts a program at each step.
// Output that is not a JSON object gives an empty object, and its BackendState then equals neither
// "Running" nor "Stopped".
QJsonObject Walkthrough::status() const
{
    return QJsonDocument::fromJson(m_driver
                                       .run(simulatorProgram(QStringLiteral("corvane-")),
                                            {QStringLiteral("--socket=") + m_socket,
                                             QStringLiteral("status"), QStringLiteral("--json")})
                                       .toUtf8())
        .object();
}

// The order carries meaning: the icon and the bar are measured before the panel opens, the panel
// is read while the simulator is still connected, and the steps that disconnect it come last.
void Walkthrough::run()
{
    startSimulator();
    // A failed assertion in startSimulator() returned from there only; without this test the walk
    // would go on with no daemon to show.
    if (QTest::currentTestFailed())
        return;
    m_driver.move(m_driver.parking());
    shot(QStringLiteral("1-desktop"));

    const std::optional<QRect> icon = waitForIcon();
    shot(QStringLiteral("2-icon"));
    // Without an icon there is no place to click, so the remaining steps are skipped, but the
    // checks made so far are still reported.
    if (!icon) {
        finish();
        return;
    }
    m_icon = *icon;
    // The point that opens and closes the panel and brings up the menus; iconMonitor() and the
    // distance checks go by it as well.
    m_click = m_icon.center();
    measureContrast();
    // This is the bar without a panel, for checkNoTaskEntry() to compare with, so it has to be
    // taken before any step opens one. It stays null if the bar never stands still within 10 s,
    // and the comparison then fails.
    if (!m_driver.taskList(m_icon).isEmpty())
        m_barWithIcon = stillGrab(m_driver.bar(), 10000);
    // Goes before the click on the icon and closes the panel it opened, because openPanel() below
    // needs to start from a closed one.
    if (const std::optional<DesktopDriver::Button> button = m_driver.nativeMenuButton())
        checkOpenFromMenu(*button);

    // If the panel does not open, only the steps that need it are left out; the menus are still
    // checked.
    if (const std::optional<AppWindow> shown = openPanel()) {
        // Away from the icon, so that its tooltip covers nothing that is read.
        m_driver.move(m_driver.parking());
        QTest::qWait(300);
        // Both the reading and the search for the Devices line use this one picture, taken before
        // a scheme switch or a popover changes the panel.
        const QImage opened = shot(QStringLiteral("3-panel"));
        checkPlacement(*shown);
        checkReading(*shown, opened);
        checkNoTaskEntry(*shown);
        checkSchemeSwitch(*shown);
        if (m_driver.seesPopovers())
            checkDevicesPopover(*shown, opened);
        // Comes last of the panel's steps, as it closes the window that the others look at.
        checkClosings(*shown);
    }
    checkContextMenu();
    if (m_driver.opening() == DesktopDriver::Opening::DoubleClick)
        checkNativeMenu();
    // The journeys change the state the other checks rely on: they disconnect if that is not done
    // yet, switch the autostart entry and leave the form and dialogs behind them.
    if (const std::optional<DesktopDriver::Button> button = m_driver.nativeMenuButton())
        checkMenuJourneys(*button);
    finish();
}

// Waits twice: first for any box at all, which gives the launch time, then for one that has come
// to rest. Nothing is returned if the app is not running or the icon has no believable size.
std::optional<QRect> Walkthrough::waitForIcon()
{
    m_driver.beforeLaunch();
    QElapsedTimer launched;
    launched.start();
    QProcess* app = m_driver.launchApp();
    if (!app || app->state() != QProcess::Running) {
        check(QStringLiteral("the app starts"), false, QStringLiteral("not running"));
        return std::nullopt;
    }
    // Read every 20 ms, because the time taken next is held against a limit; the usual step of 100
    // ms would blur it more.
    std::optional<QRect> box = waitFor([&] { return m_driver.iconBox(); },
                                       [](const auto& b) { return b.has_value(); }, 20000, 20);
    // Taken at first sight of the icon, so the time the bar needs to settle is not charged to the
    // app.
    const qint64 shownMs = launched.elapsed();
    // The bar lays the new icon out and draws it over a few frames: it is found once it comes
    // to rest at its size (two readings of a half-drawn icon can agree).
    std::optional<QRect> last;
    if (box)
        box = waitFor([&] { return m_driver.iconBox(); },
                      [&](const auto& b) {
                          // std::exchange stores this reading and hands back the one before, so
                          // each is compared with its predecessor. Widths of 5, 22 and 22 are
                          // accepted at the third reading: the first has nothing before it and the
                          // second differs. Two equal readings under 8 px go on waiting.
                          return b && std::exchange(last, b) == b && b->width() >= iconMinSide &&
                                 b->height() >= iconMinSide;
                      },
                      5000);
    // The wait may have run out with a box that is too small or gone, so the lower bound is tested
    // again. The upper bound is tested only here: a box of 200 px settles well enough but is no
    // icon.
    const bool sized = box && box->width() >= iconMinSide && box->height() >= iconMinSide &&
                       box->width() <= iconMaxSide && box->height() <= iconMaxSide;
    check(QStringLiteral("icon appears"), sized,
          !box ? QStringLiteral("none within 20 s")
               : QStringLiteral("at %1 (%2 px at most)").arg(describe(*box)).arg(iconMaxSide));
    if (!sized)
        return std::nullopt;
    check(QStringLiteral("icon shown within 3 s of the launch"), shownMs <= iconWithinMs,
          QStringLiteral("%1 ms").arg(shownMs));
    return box;
}

// Takes the icon's box on both sides of each screenshot, so that a measure counts only if the icon
// was in the same place while the picture was taken.
void Walkthrough::measureContrast()
{
    // The bar may still be laying out and the icon fading in: measure where the icon was both
    // before and after the screenshot, once two readings in a row agree.
    struct Reading
    {
        std::optional<QRect> before, after;
        QImage screen;
        BarPixels::IconContrast measured;
    };
    double lastRatio = 0;
    const Reading settled = waitFor(
        [&] {
            Reading r;
            r.before = m_driver.iconBox();
            r.screen = m_driver.grab(m_driver.screen());
            r.after = m_driver.iconBox();
            // Without a box there is nothing to measure, and the default figures stay in the
            // reading.
            if (r.after)
                r.measured = BarPixels::iconContrast(r.screen, *r.after, m_driver.bar());
            return r;
        },
        [&](const Reading& r) {
            // The ratio is exchanged only when the earlier conditions hold, so readings of a
            // moving icon do not touch lastRatio. Starting from 0, readings of 4.2 and 4.2 are
            // accepted at the second. Exact equality will do, since unchanged pixels measure the
            // same.
            return r.after && r.before == r.after && !r.screen.isNull() &&
                   std::exchange(lastRatio, r.measured.ratio) == r.measured.ratio;
        },
        5000);
    const auto& measured = settled.measured;
    if (!settled.screen.isNull()) {
        save(settled.screen, QStringLiteral("2-icon-still"));
        // The icon and the bar around it, enlarged, to look at.
        save(settled.screen.copy(measured.square.adjusted(-8, -8, 8, 8)).scaled(160, 160),
             QStringLiteral("2-icon-enlarged"));
    }
    // A wait that ran out hands over its last reading, so the test that the icon stood still is
    // made again here, and the figure says when it did not.
    check(QStringLiteral("icon contrast at least 3:1"),
          settled.after && settled.before == settled.after && measured.ratio >= minimumContrast,
          QStringLiteral("%1:1 (strongest pixel %2:1) on the bar's %3, in %4%5")
              .arg(measured.ratio, 0, 'f', 2)
              .arg(measured.strongest, 0, 'f', 2)
              .arg(QColor(measured.bar).name(), describe(measured.square),
                   settled.before == settled.after ? QString()
                                                   : QStringLiteral(" (the icon kept moving)")));
}

// Picks the widest of the app's windows of at least 200 logical pixels, the first one on a tie. It
// goes by width alone, not by title; checkReading() looks at the title. Empty means no panel is
// open, which is how waitClosed() uses it.
std::optional<AppWindow> Walkthrough::panel()
{
    std::optional<AppWindow> widest;
    for (const AppWindow& window : m_driver.appWindows())
        if (window.rect.width() >= panelMinWidth * m_driver.scale() &&
            (!widest || window.rect.width() > widest->rect.width()))
            widest = window;
    return widest;
}

// Makes the host's opening gesture on the icon and waits for the panel. It must be called with the
// panel closed: the first grab is the background the new window is compared with, and the gesture
// on an open panel could close it. It records a check on each call, so reopening shows up in the
// figures too.
std::optional<AppWindow> Walkthrough::openPanel()
{
    const QImage before = m_driver.grab(m_driver.screen());
    const bool twice = m_driver.opening() == DesktopDriver::Opening::DoubleClick;
    const auto gesture = [&] {
        if (twice)
            m_driver.doubleClick(m_click);
        else
            m_driver.click(m_click);
    };
    gesture();
    std::optional<AppWindow> shown = waitForPanel(before);
    QString again;
    // The second try is allowed only until the icon has opened the panel once. After that
    // m_openedByHost is set, and a gesture that opens nothing counts as a failure on every
    // desktop.
    if (!shown && !m_openedByHost && m_driver.firstOpeningMayMiss()) {
        QTest::qWait(600); // past the host's double-click time
        gesture();
        shown = waitForPanel(before);
        again = QStringLiteral(", at the second try: the host's first went to its menu");
    }
    m_openedByHost = m_openedByHost || shown.has_value();
    const QString name = twice ? QStringLiteral("double click") : QStringLiteral("click");
    check(QStringLiteral("the host's %1 opens the panel").arg(name), shown.has_value(),
          shown ? QStringLiteral("%1 (%2%3)").arg(describe(shown->rect), shown->details, again)
                : QStringLiteral("no window within 10 s of a %1 at %2").arg(name, text(m_click)));
    return shown;
}

// Needs a picture of the screen from before the opening. When the time runs out the last reading
// is returned, so a window that was there but never passed the test still comes back and is left
// to the caller's checks.
std::optional<AppWindow> Walkthrough::waitForPanel(const QImage& before)
{
    // Shown, placed and drawn: the same place in two readings in a row, most of it changed on
    // the screen.
    QRect lastRect;
    return waitFor([&] { return panel(); },
                   [&](const std::optional<AppWindow>& w) {
                       const QRect rect = w ? w->rect : QRect();
                       // With no window the rectangle is a default one, and two of those in a row
                       // are equal, so validity is asked for as well. The exchange stands first so
                       // that lastRect is kept up to date on every reading.
                       if (std::exchange(lastRect, rect) != rect || !rect.isValid())
                           return false;
                       // The desktop may list a window before its content is drawn. The panel
                       // counts as shown once more than half the pixels in its place differ from
                       // the picture taken before; the grab is made only when the place has
                       // settled.
                       return BarPixels::changedShare(before, m_driver.grab(m_driver.screen()),
                                                      rect) > 0.5;
                   },
                   10000);
}

// Expects a closed panel and tries to leave it closed again, whatever the placement checks said.
void Walkthrough::checkOpenFromMenu(DesktopDriver::Button button)
{
    // The menu's line gives the app no point: the panel still opens by the icon, on its
    // monitor.
    const QString what = QStringLiteral("Open Corvane Network in the menu opens the panel");
    // Taken before the menu opens, so that waitForPanel() compares the panel with the bare screen
    // rather than with the menu.
    const QImage before = m_driver.grab(m_driver.screen());
    if (!choose(button, QStringLiteral("Open Corvane Network"), QStringLiteral("2-menu-open"))) {
        check(what, false, QStringLiteral("no Open Corvane Network line"));
        return;
    }
    const std::optional<AppWindow> shown = waitForPanel(before);
    shot(QStringLiteral("2-opened-from-menu"));
    check(what, shown.has_value(),
          shown ? describe(shown->rect) : QStringLiteral("no window within 10 s"));
    if (!shown)
        return;
    const qreal scale = m_driver.scale();
    // Measured from the icon although the click fell on a line of the menu; a panel that covers
    // the icon's centre gives 0.
    const double fromIcon = distanceTo(shown->rect, m_click);
    const QRect monitor = iconMonitor();
    check(QStringLiteral("panel opened from the menu within 24 px of the icon, on its monitor"),
          fromIcon <= nearClick * scale && monitor.contains(shown->rect),
          QStringLiteral("%1 (icon at %2, panel %3 on %4)")
              .arg(lengths(fromIcon, scale), text(m_click), describe(shown->rect),
                   describe(monitor)));
    // Closed again, the way this desktop closes it, so that the walk goes on from a closed
    // panel.
    QStringList tried;
    bool closed = false;
    // The ways are tried in the driver's order and the first that works ends the loop. One that
    // fails costs its 5 s and is no failure by itself; the figure names all that were tried.
    for (const DesktopDriver::Closing& closing : m_driver.closings(shown->rect)) {
        tried << closing.what;
        switch (closing.kind) {
        case DesktopDriver::Closing::Escape:
            m_driver.escape();
            break;
        case DesktopDriver::Closing::IconAgain:
            m_driver.click(m_click);
            break;
        case DesktopDriver::Closing::ClickAt:
            m_driver.click(closing.at);
            break;
        }
        // The app ignores a click on the icon just after the panel closed itself on one.
        QTest::qWait(600);
        // A panel that stays open is left to the next way in the list, and closed stays false only
        // if none of them worked.
        if ((closed = waitClosed(5000)))
            break;
    }
    check(QStringLiteral("panel opened from the menu closes again"), closed,
          QStringLiteral("by %1").arg(tried.join(QStringLiteral(", then "))));
}

// What can be asked depends on who places the window: under a compositor's placement only the
// missing frame is checked, otherwise the distances to the click and the bar and the monitor.
void Walkthrough::checkPlacement(const AppWindow& panel)
{
    const QRect bar = m_driver.bar();
    const DesktopDriver::Placement placement = m_driver.placement();
    if (placement == DesktopDriver::Placement::ByTheCompositor) {
        // A native Wayland client can neither place its window nor keep it out of a task bar:
        // there the panel is a frameless window that closes on Escape, a second activation
        // and focus loss.
        check(QStringLiteral("panel has no frame of the compositor's"), !panel.framed,
              panel.details);
        return;
    }
    const qreal scale = m_driver.scale();
    const double fromClick = distanceTo(panel.rect, m_click);
    // On a host that gives the app no click position this is expected to fail. The reason passed
    // here makes finish() report XFAIL, and a pass there fails the run.
    check(QStringLiteral("panel within 24 px of the click"), fromClick <= nearClick * scale,
          QStringLiteral("%1 (click at %2, panel %3)")
              .arg(lengths(fromClick, scale), text(m_click), describe(panel.rect)),
          placement == DesktopDriver::Placement::BesideTheBar
              ? QStringLiteral("the host reports the click in the icon's coordinates")
              : QString());
    // With a single monitor this equals the whole screen and only the check's name changes; the
    // test is the same, that the panel lies wholly inside.
    const QRect monitor = iconMonitor();
    check(monitor == m_driver.screen() ? QStringLiteral("panel inside the screen")
                                       : QStringLiteral("panel on the icon's monitor"),
          monitor.contains(panel.rect),
          QStringLiteral("%1 on %2").arg(describe(panel.rect), describe(monitor)));
    // Under the bar, not over it and not far below it.
    const int below = panel.rect.top() - bar.bottom();
    // QRect::bottom() is the last row inside the bar, so a panel that touches it measures 1, not
    // 0. For a bar on rows 0 to 31 and a scale of 1, a panel's top from 32 to 55 passes. The
    // measure is for a bar above the panel.
    check(QStringLiteral("panel beside the bar"), below > 0 && below <= nearClick * scale,
          QStringLiteral("top %1 below the bar's last row %2")
              .arg(lengths(below, scale))
              .arg(bar.bottom()));
}

// Needs the picture taken while the panel was open and connected; it grabs nothing itself.
void Walkthrough::checkReading(const AppWindow& panel, const QImage& opened)
{
    // The width has to match to the pixel after rounding: 300 logical pixels are 375 at a scale of
    // 1.25 and 450 at 1.5.
    check(QStringLiteral("panel is the app's, titled Corvane Network"),
          panel.title == QLatin1String("Corvane Network") &&
              panel.rect.width() == qRound(panelWidth * m_driver.scale()),
          QStringLiteral("title \"%1\", %2 px wide").arg(panel.title).arg(panel.rect.width()));
    const QString read = BarPixels::text(BarPixels::words(opened, panel.rect, m_driver.scale()));
    // Small digits inside the focus ring can come out wrong in one reading and right in
    // another: the same pixels read at another enlargement, and grey with dark text.
    const auto readsAddress = [&](double enlargement, bool darkOnLight) {
        return BarPixels::showsAddress(
            BarPixels::text(
                BarPixels::words(opened, panel.rect, m_driver.scale(), enlargement, darkOnLight)),
            m_address);
    };
    // The extra readings run only while the address has not been found, as || stops at the first
    // success. They serve the address alone; the words below must come from the first reading.
    const bool address = BarPixels::showsAddress(read, m_address) || readsAddress(4.0, false) ||
                         readsAddress(3.0, true) || readsAddress(4.0, true);
    check(QStringLiteral("panel reads Connected, this device's address and Devices"),
          read.contains(QLatin1String("Connected")) && address &&
              read.contains(QLatin1String("Devices")),
          QStringLiteral("address %1; read \"%2\"").arg(m_address, read));
    if (const std::optional<bool> dark = m_driver.panelDark()) {
        // The desktop's colour scheme reaches the panel.
        const double background = BarPixels::medianLuminance(opened, panel.rect);
        // The two limits leave a gap on purpose of the test: a median luminance from 0.2 to 0.5
        // passes for neither scheme.
        check(QStringLiteral("panel in the desktop's %1 scheme")
                  .arg(*dark ? QStringLiteral("dark") : QStringLiteral("light")),
              *dark ? background < 0.2 : background > 0.5,
              QStringLiteral("background luminance %1").arg(background, 0, 'f', 2));
    }
}

// Looks for a task entry in two ways that do not depend on each other: what the desktop says of
// the window, and whether the bar's pixels changed where it lists tasks.
void Walkthrough::checkNoTaskEntry(const AppWindow& panel)
{
    if (m_driver.placement() == DesktopDriver::Placement::ByTheCompositor)
        return; // the compositor lists every toplevel
    const TaskListing listing = m_driver.taskListing(panel);
    check(QStringLiteral("desktop lists no task for the panel"), !listing.listed, listing.details);

    // A button for the panel would change the bar's task list.
    const QRect tasks = m_driver.taskList(m_icon);
    // A bar without a task list has nothing to compare, and the desktop's own answer above stands
    // alone.
    if (tasks.isEmpty())
        return;
    const QImage barWithPanel = stillGrab(m_driver.bar(), 3000);
    if (!barWithPanel.isNull())
        save(barWithPanel, QStringLiteral("3-bar-with-panel"));
    // The task list is in screen coordinates while the pictures start at the bar's corner. With
    // the bar at 0,1048 a list at 300,1048 becomes 300,0; the figure below shifts a change back
    // the same way.
    const QRect local = tasks.translated(-m_driver.bar().topLeft());
    const std::optional<QRect> added =
        barWithPanel.isNull() || m_barWithIcon.isNull()
            ? std::nullopt
            : BarPixels::changed(m_barWithIcon, barWithPanel, local, 0);
    // An empty result means either no change or no pictures to compare, so the pictures are asked
    // for again before the absence of a change counts as a pass.
    check(QStringLiteral("task list shows no button for the panel"),
          !barWithPanel.isNull() && !m_barWithIcon.isNull() && !added,
          barWithPanel.isNull() || m_barWithIcon.isNull() ? QStringLiteral("the bar kept changing")
          : !added ? QStringLiteral("task list %1 unchanged").arg(describe(tasks))
                   : QStringLiteral("task list changed at %1")
                         .arg(describe(added->translated(m_driver.bar().topLeft()))));
}

// Switches to the opposite scheme first and back to the starting one second, so that later steps
// find the desktop as it was. The panel has to stay where it opened, as its first rectangle is
// measured each time.
void Walkthrough::checkSchemeSwitch(const AppWindow& panel)
{
    const std::optional<bool> startDark = m_driver.panelDark();
    if (!startDark)
        return;
    // The user switches the desktop's scheme there and back while the panel is open.
    for (const bool dark : {!*startDark, *startDark}) {
        // A driver that cannot switch ends the step without recording a check.
        if (!m_driver.setDarkScheme(dark))
            return;
        // Kept outside the lambda so that the figure holds the last luminance measured, also when
        // the wait runs out.
        double background = 0;
        const bool followed = QTest::qWaitFor(
            [&] {
                background =
                    BarPixels::medianLuminance(m_driver.grab(m_driver.screen()), panel.rect);
                return dark ? background < 0.2 : background > 0.5;
            },
            10000);
        const QString name = dark ? QStringLiteral("dark") : QStringLiteral("light");
        shot(QStringLiteral("3-scheme-%1").arg(name));
        check(QStringLiteral("open panel follows a switch to the %1 scheme").arg(name), followed,
              QStringLiteral("background luminance %1").arg(background, 0, 'f', 2));
    }
}

// Finds the Devices line by reading the earlier picture, so the panel must still stand where it
// stood then. Ends with the popover dismissed, ready for the checks of closing.
void Walkthrough::checkDevicesPopover(const AppWindow& panel, const QImage& opened)
{
    // The Devices line, where the panel shows it.
    const std::optional<QRect> line = BarPixels::find(
        BarPixels::words(opened, panel.rect, m_driver.scale()), QStringLiteral("Devices"));
    if (!line) {
        check(QStringLiteral("Devices popover lists the simulator's devices"), false,
              QStringLiteral("no Devices line read on the panel"));
        return;
    }
    // Takes the height from the word that was read but the middle of the panel for the other
    // coordinate, so the click lands on the row rather than at the word's own place.
    m_driver.click(QPoint(panel.rect.center().x(), line->center().y()));
    std::optional<AppWindow> popover;
    // The wait's result is dropped because popover says the same: it is set exactly when a window
    // was found.
    std::ignore = QTest::qWaitFor(
        [&] {
            // Another window of the app must differ from the panel in both id and place and be
            // more than 40 px high; if several fit, the last one listed is taken.
            for (const AppWindow& window : m_driver.appWindows())
                if (window.id != panel.id && window.rect != panel.rect && window.rect.height() > 40)
                    popover = window;
            return popover.has_value();
        },
        5000);
    shot(QStringLiteral("4-devices-popover"));
    // Either side of the panel will do, with up to 8 px of overlap: for a panel whose left edge is
    // at 1000, a popover may reach to 1008.
    const bool beside = popover && (popover->rect.right() <= panel.rect.left() + 8 ||
                                    popover->rect.left() >= panel.rect.right() - 8);
    check(QStringLiteral("Devices popover lists the simulator's devices"),
          popover && beside && popover->rect.height() > 100,
          popover ? QStringLiteral("popover %1 beside the panel %2, from a click on the line at %3")
                        .arg(describe(popover->rect), describe(panel.rect), describe(*line))
                  : QStringLiteral("no popover within 5 s of a click on the line at %1")
                        .arg(describe(*line)));
    if (!popover)
        return;

    // A device's line offers its menu on a right click; a left click does nothing.
    const QPoint deviceLine(popover->rect.center().x(), popover->rect.bottom() - 30);
    m_driver.click(deviceLine);
    // When the click does nothing, as it should, there is no event to wait for, so the windows get
    // a fixed second in which they could have closed.
    QTest::qWait(1000);
    const QList<AppWindow> after = m_driver.appWindows();
    // Compares places, not ids, so a window that moved or changed its size after the click counts
    // as gone.
    const auto shown = [&](const AppWindow& window) {
        return std::any_of(after.begin(), after.end(),
                           [&](const AppWindow& w) { return w.rect == window.rect; });
    };
    shot(QStringLiteral("4-device-line-clicked"));
    check(QStringLiteral("a click on a device's line leaves the panel and popover open"),
          shown(panel) && shown(*popover),
          QStringLiteral("after a click at %1: panel %2, popover %3")
              .arg(text(deviceLine), shown(panel) ? QStringLiteral("open") : QStringLiteral("gone"),
                   shown(*popover) ? QStringLiteral("open") : QStringLiteral("gone")));
    m_driver.escape(); // the popover's, not the panel's
    const quint64 id = popover->id;
    // Lets the popover disappear before checkClosings() starts, as that is about the panel alone.
    // The result is no check of its own.
    std::ignore = QTest::qWaitFor(
        [&] {
            const QList<AppWindow> windows = m_driver.appWindows();
            return std::none_of(windows.begin(), windows.end(),
                                [&](const AppWindow& w) { return w.id == id; });
        },
        5000);
}

// Goes by m_click, so it is useful only once the icon has been found. A point on none of the
// monitors falls back to the first, and an empty list to the whole screen.
QRect Walkthrough::iconMonitor() const
{
    const QList<QRect> monitors = m_driver.monitors();
    for (const QRect& monitor : monitors)
        if (monitor.contains(m_click))
            return monitor;
    return monitors.isEmpty() ? m_driver.screen() : monitors.first();
}

// Closed means that panel() finds no window wide enough, so a narrow popover still on the screen
// does not hold it up. False means it was open for the whole time.
bool Walkthrough::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([&] { return !panel().has_value(); }, timeoutMs);
}

// Tries every way the driver offers, one after the other. The first works on the panel that is
// already open; each later one opens it anew.
void Walkthrough::checkClosings(const AppWindow& opened)
{
    // Worked out once from the first panel's place, so the points to click rely on the panel
    // coming back to the same spot.
    const QList<DesktopDriver::Closing> closings = m_driver.closings(opened.rect);
    for (qsizetype i = 0; i < closings.size(); ++i) {
        const DesktopDriver::Closing& closing = closings[i];
        const QString what = QStringLiteral("%1 closes the panel").arg(closing.what);
        if (i > 0) {
            // The app ignores a click on the icon just after the panel closed itself on one.
            QTest::qWait(600);
            // A panel that will not reopen counts against the way about to be tried, and the loop
            // goes on to the next.
            if (!openPanel()) {
                check(what, false, QStringLiteral("the panel did not open again"));
                continue;
            }
        }
        QPoint at = closing.at;
        switch (closing.kind) {
        case DesktopDriver::Closing::Escape:
            m_driver.escape();
            break;
        case DesktopDriver::Closing::IconAgain:
            // The point is put in at as well, so that the figure names where the click really
            // went.
            at = m_click;
            m_driver.click(at);
            break;
        case DesktopDriver::Closing::ClickAt:
            m_driver.click(at);
            break;
        }
        const bool closed = waitClosed(5000);
        shot(QStringLiteral("5-closed-%1").arg(i + 1));
        check(what, closed,
              closing.kind == DesktopDriver::Closing::Escape
                  ? (closed ? QStringLiteral("closed") : QStringLiteral("still open after 5 s"))
                  : QStringLiteral("%1 after a click at %2")
                        .arg(closed ? QStringLiteral("closed") : QStringLiteral("open 5 s"),
                             text(at)));
        // One way's failure must not spoil the next: openPanel() needs a closed panel, so Escape
        // is tried here and the outcome not recorded.
        if (!closed) {
            m_driver.escape();
            std::ignore = waitClosed(3000);
        }
    }
}

// Expects the panel closed and the simulator still connected, since it looks for Disconnect and
// Connected in the menu.
void Walkthrough::checkContextMenu()
{
    QTest::qWait(600); // past the host's double-click time
    const std::optional<ShownMenu> menu = m_driver.openMenu(m_click, DesktopDriver::Button::Right);
    const QImage shown = shot(QStringLiteral("6-context-menu"));
    const qreal scale = m_driver.scale();
    // The 0 for a missing menu is never reported: the figure uses the distance only where there is
    // a menu, and the step ends right after.
    const double fromClick = menu ? distanceTo(menu->rect, m_click) : 0;
    check(QStringLiteral("right click opens the context menu"), menu.has_value(),
          menu ? QStringLiteral("%1 (%2), %3 from the click")
                     .arg(describe(menu->rect), menu->details, lengths(fromClick, scale))
               : QStringLiteral("no menu within 5 s"));
    if (!menu)
        return;
    const QString read = menuText(*menu, shown, m_driver.scale());
    const QRect monitor = iconMonitor();
    check(monitor == m_driver.screen() ? QStringLiteral("context menu inside the screen")
                                       : QStringLiteral("context menu on the icon's monitor"),
          monitor.contains(menu->rect), describe(menu->rect));
    check(QStringLiteral("context menu by the click"), fromClick <= nearClick * scale,
          lengths(fromClick, scale));
    // The same menu as the panel gives: its state, its commands and Quit.
    check(QStringLiteral("context menu reads Disconnect and Quit Corvane Network"),
          read.contains(QLatin1String("Disconnect")) &&
              read.contains(QLatin1String("Quit Corvane Network")),
          QStringLiteral("\"%1\"").arg(read));
    // A check that this desktop cannot make is listed as SKIP with its reason, which neither
    // passes nor fails the run.
    if (const QString why = m_driver.unreadableMenuState(); !why.isEmpty())
        m_skipped << QStringLiteral("context menu reads the state Connected: ") + why;
    else
        check(QStringLiteral("context menu reads the state Connected"),
              read.contains(QLatin1String("Connected")), QStringLiteral("\"%1\"").arg(read));
    m_driver.closeMenu();
}

// Works on the lines the desktop tells, with their boxes and enabled flags, and ends by choosing
// Disconnect. From then on the simulator is stopped, which checkMenuJourneys() allows for.
void Walkthrough::checkNativeMenu()
{
    // The host's single click shows the panel as a native menu: its state line, this device,
    // its devices and commands.
    QTest::qWait(600);
    const std::optional<ShownMenu> menu = m_driver.openMenu(m_click, DesktopDriver::Button::Left);
    const QImage shown = shot(QStringLiteral("7-single-click-menu"));
    check(QStringLiteral("single click shows the native menu"), menu.has_value(),
          menu ? QStringLiteral("%1: %2").arg(describe(menu->rect),
                                              menuText(*menu, shown, m_driver.scale()))
               : QStringLiteral("no menu within 5 s"));
    if (!menu)
        return;
    // Points into the menu above, which has to stay alive and unchanged while this is used.
    const MenuLine* state = lineStarting(*menu, QStringLiteral("Connected"));
    check(QStringLiteral("native menu has a disabled state line Connected"),
          state && !state->enabled, menuText(*menu, shown, m_driver.scale()));
    const bool hasAddress =
        std::any_of(menu->lines.begin(), menu->lines.end(),
                    [&](const MenuLine& l) { return l.label.contains(m_address); });
    check(QStringLiteral("native menu shows this device's address"), hasAddress, m_address);
    QStringList missing;
    // Given without trailing dots, as lineStarting() compares beginnings. All the missing ones are
    // gathered, so a failure names them together.
    for (const QString& command :
         {QStringLiteral("Devices"), QStringLiteral("Disconnect"), QStringLiteral("Refresh"),
          QStringLiteral("Check for Updates"), QStringLiteral("Website"),
          QStringLiteral("Open Corvane Network"), QStringLiteral("Quit Corvane Network")})
        if (!lineStarting(*menu, command))
            missing << command;
    check(QStringLiteral("native menu has the panel's commands"), missing.isEmpty(),
          missing.isEmpty() ? QStringLiteral("all there")
                            : QStringLiteral("no ") + missing.join(QStringLiteral(", ")));

    // Choosing Disconnect there disconnects.
    const MenuLine* disconnect = lineStarting(*menu, QStringLiteral("Disconnect"));
    if (!disconnect)
        return;
    // The menu has stayed open since it was read, which the line's box relies on.
    m_driver.click(disconnect->box.center());
    // Asks the daemon through the client rather than the app, so the check shows that the choice
    // reached it.
    const bool stopped = QTest::qWaitFor(
        [&] { return status().value(u"BackendState") == QLatin1String("Stopped"); }, 15000);
    shot(QStringLiteral("8-disconnected"));
    check(QStringLiteral("Disconnect in the native menu disconnects"), stopped,
          stopped ? QStringLiteral("stopped") : QStringLiteral("still running after 15 s"));
}

// Opens the menu and finds a line in it, from the desktop's own list or by reading the screen. On
// return the menu is still open, for the caller to click in or close. The pointers are optional,
// and their values stay untouched where nothing was learned, so a caller that reuses one has to
// clear it first.
std::optional<QRect> Walkthrough::menuLine(DesktopDriver::Button button, const QString& label,
                                           const QString& step, QString* read,
                                           std::optional<bool>* checked,
                                           std::optional<bool>* firstApart)
{
    // A menu the host left open (Plasma's may miss an Escape) is closed first, by another try.
    std::optional<ShownMenu> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        if (attempt > 0)
            m_driver.closeMenu();
        QTest::qWait(600); // past the host's double-click time
        menu = m_driver.openMenu(m_click, button);
    }
    // A menu read off the screen is read once it is drawn whole and no longer changes.
    QImage shown = menu && menu->lines.isEmpty() ? stillGrab(m_driver.screen(), 5000) : QImage();
    // A menu that never stood still, or one whose lines the desktop tells, is pictured as it is at
    // this moment.
    if (shown.isNull())
        shown = m_driver.grab(m_driver.screen());
    save(shown, step);
    if (!menu)
        return std::nullopt;
    if (read)
        *read = menuText(*menu, shown, m_driver.scale());
    if (!menu->lines.isEmpty()) {
        // Only a desktop that tells its menu's lines can fill this in; from pixels it stays empty.
        if (firstApart)
            *firstApart = menu->lines.first().separatorBelow;
        // For "Connect" this may be the state line "Connected", as the comparison is by beginning.
        const MenuLine* line = lineStarting(*menu, label);
        if (line && checked)
            *checked = line->checked;
        return line ? std::optional(line->box) : std::nullopt;
    }
    // Read off the screen: a word of the label that no other line of the menu holds, its first
    // (About, Open and Quit all end in Network) or, where that is short enough to be misread,
    // its last. The line's icon may be read as part of the word. A host starved of the
    // processor can stand still for seconds with only its first lines drawn, or grow its window
    // after it was first measured: read again, where the menu is then, until the last line
    // shows, for up to 20 s, before giving up.
    QString word = label.section(u' ', 0, 0);
    // "Start at Login" is looked for as "Start", and "Quit Corvane Network" as "Quit", which is
    // just long enough. "Use" has three letters, so "Use Auth Key..." goes by its last word,
    // "Key..." and, without the dots, "Key".
    if (word.size() < 4)
        word = label.section(u' ', -1);
    word.remove(QStringLiteral("..."));
    std::vector<BarPixels::Word> words;
    QElapsedTimer reading;
    reading.start();
    // The first round uses the picture already taken and always runs; only later rounds measure
    // the menu and grab the screen again.
    for (bool first = true; first || reading.elapsed() < 20000; first = false) {
        if (!first) {
            menu->rect = m_driver.menuRect(*menu);
            shown = stillGrab(m_driver.screen(), 5000);
            if (shown.isNull())
                shown = m_driver.grab(m_driver.screen());
            save(shown, step);
            if (read)
                *read = menuText(*menu, shown, m_driver.scale());
        }
        words = BarPixels::words(shown, menu->rect, m_driver.scale());
        // Contains rather than equals, because an icon may have been read into the word. The first
        // match is returned as the word's own box, not the whole line's, and its centre is what
        // choose() clicks.
        for (const BarPixels::Word& w : words)
            if (w.text.contains(word, Qt::CaseInsensitive)) {
                // Judged on the same picture the word was found in, so the box and the pixels
                // belong together.
                if (checked)
                    *checked = checkBoxFilled(shown, menu->rect, w.box, m_driver.scale());
                return w.box;
            }
        // Drawn down to its last line: the label is not there.
        if (BarPixels::find(words, QStringLiteral("Quit")))
            break;
    }
    // Tells what was read instead, so that a misread word can be told from a missing line.
    qWarning("no \"%s\" read in the menu: %s", qPrintable(word),
             qPrintable(BarPixels::text(words)));
    return std::nullopt;
}

// True says only that a line was found and clicked; the caller has to wait for the effect. Without
// the line the menu is closed here, so the next step does not start with it open.
bool Walkthrough::choose(DesktopDriver::Button button, const QString& label, const QString& step)
{
    const std::optional<QRect> line = menuLine(button, label, step);
    if (!line) {
        m_driver.closeMenu();
        return false;
    }
    m_driver.click(line->center());
    return true;
}

// Goes through the menu's commands as a chain, starting from a closed panel: the texts checked
// after Disconnect hold only because the simulator is stopped by then, and the later journeys
// leave it so.
void Walkthrough::checkMenuJourneys(DesktopDriver::Button button)
{
    const auto running = [&] {
        return status().value(u"BackendState") == QLatin1String("Running");
    };
    // Disconnect (GNOME's native menu check has chosen it already).
    if (running()) {
        const bool chosen = choose(button, QStringLiteral("Disconnect"), QStringLiteral("9-menu"));
        // Without the line there is nothing to wait for, and && spares the 15 s.
        const bool stopped = chosen && QTest::qWaitFor([&] { return !running(); }, 15000);
        check(QStringLiteral("Disconnect in the menu disconnects"), stopped,
              !chosen   ? QStringLiteral("no Disconnect line")
              : stopped ? QStringLiteral("stopped")
                        : QStringLiteral("still running after 15 s"));
    }

    // The menu shows the new state once the app has read it: no longer Connected, a way to
    // connect offered instead of Disconnect (Connect with the daemon installed, else the auth
    // key form).
    QString read;
    // Stays empty where the desktop does not tell its menu's lines, and the check on the separator
    // is then left out.
    std::optional<bool> stateApart;
    // Relies on case: "Disconnect" holds "connect" but not "Connect". "Connected" does hold
    // "Connect", so it has to be ruled out by itself before the last test means anything.
    const auto readsDisconnected = [&] {
        return !read.contains(QLatin1String("Connected")) &&
               !read.contains(QLatin1String("Disconnect")) &&
               (read.contains(QLatin1String("Connect")) || read.contains(QLatin1String("Auth")));
    };
    for (int attempt = 0; attempt < 5 && (attempt == 0 || !readsDisconnected()); ++attempt) {
        // menuLine() leaves the text alone when no menu opens, and the previous try's words would
        // then be judged again.
        read.clear();
        // The text is what is wanted here, not the line, so the box is dropped and nothing is
        // clicked.
        std::ignore = menuLine(button, QStringLiteral("Connect"),
                               QStringLiteral("10-menu-disconnected"), &read, nullptr, &stateApart);
        m_driver.closeMenu();
        // Gives the app a second to learn of the new state before the menu is opened afresh, for
        // up to five tries.
        if (!readsDisconnected())
            QTest::qWait(1000);
    }
    check(QStringLiteral("menu after Disconnect offers to connect, not Connected"),
          readsDisconnected(), QStringLiteral("\"%1\"").arg(read));
    // Where the desktop tells the separators: the commands stand apart from the state line,
    // as before (a host that misplaces lines of a new layout runs them together).
    if (stateApart)
        check(QStringLiteral("menu after Disconnect keeps its state line apart"), *stateApart,
              *stateApart ? QStringLiteral("a separator below it")
                          : QStringLiteral("no separator below it"));

    // The panel's header too.
    QTest::qWait(600);
    if (const std::optional<AppWindow> shown = openPanel()) {
        m_driver.move(m_driver.parking());
        QTest::qWait(300);
        const std::vector<BarPixels::Word> words = BarPixels::words(
            shot(QStringLiteral("11-panel-disconnected")), shown->rect, m_driver.scale());
        check(QStringLiteral("panel after Disconnect reads Stopped, not Connected"),
              BarPixels::find(words, QStringLiteral("Stopped")) &&
                  !BarPixels::find(words, QStringLiteral("Connected")),
              QStringLiteral("\"%1\"").arg(BarPixels::text(words)));
        m_driver.escape();
        // If Escape does not close the panel, a click at the parking point takes the focus away
        // instead; the menus that follow need it closed.
        if (!waitClosed(3000)) {
            m_driver.click(m_driver.parking());
            std::ignore = waitClosed(3000);
        }
    }

    // Start at Login, twice: the check mark and the autostart entry follow each click.
    const QDir autostart(m_driver.configHome() + QStringLiteral("/autostart"));
    // A folder that does not exist yet lists as empty, the same as one without an entry.
    const auto entries = [&] {
        return autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files);
    };
    // Each choice toggles the setting, so the first round supposes it is off, and a second round
    // that works puts it back to off.
    for (const bool on : {true, false}) {
        const QString what = on ? QStringLiteral("on") : QStringLiteral("off");
        const bool chosen = choose(button, QStringLiteral("Start at Login"),
                                   QStringLiteral("12-menu-login-") + what);
        // For on, the list must no longer be empty (false != true); for off, it must be empty
        // (true != false).
        const bool followed =
            chosen && QTest::qWaitFor([&] { return entries().isEmpty() != on; }, 5000);
        check(QStringLiteral("Start at Login turned %1 in the menu %2 the autostart entry")
                  .arg(what, on ? QStringLiteral("writes") : QStringLiteral("removes")),
              followed,
              !chosen ? QStringLiteral("no Start at Login line")
                      : QStringLiteral("%1 holds %2")
                            .arg(autostart.path(), entries().join(QStringLiteral(", "))));
        std::optional<bool> checked;
        // Choosing the line closed the menu, so it is opened again to see the mark.
        std::ignore = menuLine(button, QStringLiteral("Start at Login"),
                               QStringLiteral("13-menu-login-") + what, nullptr, &checked);
        m_driver.closeMenu();
        // An empty value equals neither true nor false, so a line not found, or a mark the desktop
        // does not tell, fails both rounds.
        check(QStringLiteral("Start at Login shows its check mark %1").arg(what), checked == on,
              !checked   ? QStringLiteral("no Start at Login line")
              : *checked ? QStringLiteral("checked")
                         : QStringLiteral("unchecked"));
    }

    // Use Auth Key...: the form opens with the keyboard in its first field.
    const QString formTitle = QStringLiteral("Connect to Network");
    // Looked up afresh on each call and known by its title, which is also how dialogs() leaves it
    // out.
    const auto form = [&]() -> std::optional<AppWindow> {
        for (const AppWindow& window : m_driver.appWindows())
            if (window.title == formTitle)
                return window;
        return std::nullopt;
    };
    if (!choose(button, QStringLiteral("Use Auth Key..."), QStringLiteral("14-menu-auth-key"))) {
        check(QStringLiteral("Use Auth Key... in the menu opens the form"), false,
              QStringLiteral("no Use Auth Key... line"));
    } else {
        const bool opened = QTest::qWaitFor([&] { return form().has_value(); }, 5000);
        check(QStringLiteral("Use Auth Key... in the menu opens the form"), opened,
              opened ? describe(form()->rect) : QStringLiteral("no window within 5 s"));
        if (opened) {
            QTest::qWait(500); // mapped and focused, as a person would see it first
            const QString typed = QStringLiteral("journeyx7");
            // Typed without a click into the form first: the check is whether the form has taken
            // the keyboard by itself.
            m_driver.type(typed);
            // Hides the text() helper in this block, where the name means the words last read from
            // the form.
            QString text;
            // Each step grabs and reads the form again, so letters that are slow to appear are
            // waited for. If the form is gone, the text is empty and the wait goes on.
            const bool reached = QTest::qWaitFor(
                [&] {
                    const std::optional<AppWindow> shown = form();
                    text = shown
                               ? BarPixels::text(BarPixels::words(m_driver.grab(m_driver.screen()),
                                                                  shown->rect, m_driver.scale()))
                               : QString();
                    return text.contains(typed);
                },
                15000);
            shot(QStringLiteral("15-auth-key-typed"));
            check(QStringLiteral("typing reaches the form's first field"), reached,
                  QStringLiteral("typed \"%1\", read \"%2\"").arg(typed, text));
            m_driver.escape();
            // A form left open is worth a warning but no failure; dialogs() skips it by title, so
            // it cannot pass for an update dialog.
            if (!QTest::qWaitFor([&] { return !form().has_value(); }, 3000))
                qWarning("Escape left the auth key form open");
        }
    }

    // A second Check for Updates... raises the open dialog rather than a second one. The
    // manifest server is out of reach here: the check ends in an error dialog.
    const auto dialogs = [&] {
        // Counts every window of the app but the form, which is why the panel must be closed by
        // now.
        QList<AppWindow> found;
        for (const AppWindow& window : m_driver.appWindows())
            if (window.title != formTitle)
                found << window;
        return found;
    };
    if (!choose(button, QStringLiteral("Check for Updates..."),
                QStringLiteral("16-menu-updates"))) {
        check(QStringLiteral("Check for Updates... in the menu shows a dialog"), false,
              QStringLiteral("no Check for Updates... line"));
        return;
    }
    const bool shown = QTest::qWaitFor([&] { return !dialogs().isEmpty(); }, 15000);
    shot(QStringLiteral("17-update-dialog"));
    check(QStringLiteral("Check for Updates... in the menu shows a dialog"), shown,
          shown ? dialogs().first().title : QStringLiteral("none within 15 s"));
    if (!shown)
        return;
    const bool again =
        choose(button, QStringLiteral("Check for Updates..."), QStringLiteral("18-menu-updates"));
    // Nothing to wait for when it holds: give a second dialog time to come.
    QTest::qWait(3000);
    // Read once after the pause, so that the count and the titles in the figure come from the same
    // moment.
    const QList<AppWindow> after = dialogs();
    shot(QStringLiteral("19-update-again"));
    QStringList titles;
    for (const AppWindow& window : after)
        titles << QStringLiteral("\"%1\" %2").arg(window.title, describe(window.rect));
    // Exactly one is asked for: none would mean that the second choice closed the dialog instead
    // of raising it.
    check(QStringLiteral("a second Check for Updates... shows no second dialog"),
          again && after.size() == 1,
          !again ? QStringLiteral("no Check for Updates... line the second time")
                 : titles.join(QStringLiteral(", ")));
    m_driver.escape();
}

// To be called once, at the end of a walk: it prints and writes all the checks before it gives the
// verdict, so the figures are there for a failed run as well.
void Walkthrough::finish()
{
    QStringList lines;
    QStringList failures;
    for (const Check& c : std::as_const(m_checks)) {
        const bool known = !c.knownFault.isEmpty();
        // A known fault that is gone fails too: the check should then hold for good.
        const QString verdict = known
                                    ? (c.passed ? QStringLiteral("XPASS") : QStringLiteral("XFAIL"))
                                    : (c.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        lines << QStringLiteral("%1 %2: %3%4")
                     .arg(verdict, c.what, c.figure,
                          known ? QStringLiteral(" (known: %1)").arg(c.knownFault) : QString());
        // Passed equal to known is the bad case both ways: false and false is an ordinary failure,
        // true and true an expected failure that did not come. XFAIL and PASS have the two unequal
        // and add nothing.
        if (c.passed == known)
            failures << (known ? QStringLiteral("passes though known to fail: ") : QString()) +
                            c.what + QStringLiteral(": ") + c.figure;
    }
    for (const QString& skipped : std::as_const(m_skipped))
        lines << QStringLiteral("SKIP ") + skipped;
    QTextStream out(stdout);
    out << "== " << QFileInfo(m_artifacts).fileName() << '\n';
    for (const QString& line : std::as_const(lines))
        out << "  " << line << '\n';
    out.flush();
    // Written before the assertion below, which returns from the function when it fails. If the
    // file cannot be opened, the printout still has the same lines.
    QFile figures(m_artifacts + QStringLiteral("/figures.txt"));
    if (figures.open(QIODevice::WriteOnly | QIODevice::Truncate))
        figures.write(lines.join(u'\n').toUtf8() + '\n');
    // One assertion for the whole walk, so the message holds all the failures and not just the
    // first.
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
}

// Gathers what helps to explain a failure while the desktop is still up: it takes a picture and
// asks the driver for its windows, so it has to run before the session ends.
void Walkthrough::reportFailure()
{
    shot(QStringLiteral("failed"));
    QTextStream out(stdout);
    out << "== The windows\n" << m_driver.windowTree() << '\n';
    for (const QString& log : m_driver.logFiles()) {
        const QString kept = m_artifacts + u'/' + QFileInfo(log).fileName();
        // QFile::copy() does not overwrite an existing file, so an earlier copy is removed first.
        // Copies are kept by file name alone, without the log's folder.
        QFile::remove(kept);
        QFile::copy(log, kept);
        out << "== " << QFileInfo(log).fileName() << " (last 40 lines; all of it in " << m_artifacts
            << ")\n"
            << tail(log, 40) << '\n';
    }
    out.flush();
}
