/*
 * Drives the app inside a GNOME Shell session and judges it by two sources: JSON snapshots of what
 * the shell shows, and screenshots. init() builds a fresh session and starts the simulator for
 * each data row, then the test calls launch(), which starts the app and returns a snapshot with
 * the icon in place. Tests click at coordinates taken from such a snapshot, poll new snapshots
 * until a predicate such as menuShown() holds, and measure pictures through BarPixels. Findings
 * gathers the failed checks so one run reports them together, while QVERIFY guards the steps that
 * later code depends on. cleanup() gathers evidence from the session while it still exists, then
 * destroys it.
 */
#include "BarPixels.h"
#include "GnomeSession.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A missing or non-object value gives QRect(0, 0, 0, 0), which is empty; the predicates below rely
// on that to treat an absent rectangle as not shown. toInt() also gives 0 for a number that is not
// whole, so the coordinates must arrive as integers.
QRect rectOf(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    return QRect(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"width").toInt(),
                 o.value(u"height").toInt());
}

// Returns an empty object when the indicator is absent, so callers can chain lookups without a
// test: flags then read false and rectangles read empty.
QJsonObject ourIndicator(const QJsonObject& state)
{
    for (const QJsonValue& indicator : state.value(u"indicators").toArray())
        if (indicator.toObject().value(u"name") == QLatin1String("Corvane Network"))
            return indicator.toObject();
    return {};
}

// All three conditions are needed: an indicator can be listed before its picture is loaded or
// before the bar has given it any size, and a click or a measurement would then have no place to
// go.
bool iconShown(const QJsonObject& state)
{
    const QJsonObject indicator = ourIndicator(state);
    return indicator.value(u"visible").toBool() && indicator.value(u"iconLoaded").toBool() &&
           !rectOf(indicator.value(u"icon")).isEmpty();
}

// Open and drawn, with the place of each line known.
bool menuShown(const QJsonObject& state)
{
    const QJsonObject indicator = ourIndicator(state);
    const QJsonArray items = indicator.value(u"items").toArray();
    // The test for an empty list matters because all_of is true for no items, so a menu without
    // lines would otherwise count as shown.
    return indicator.value(u"menuOpen").toBool() &&
           !rectOf(indicator.value(u"menuBox")).isEmpty() && !items.isEmpty() &&
           std::all_of(items.begin(), items.end(),
                       [](const QJsonValue& i) { return i.toObject().value(u"box").isObject(); });
}

// One line of text for the log and the failure messages, without separators, such as "(disabled)
// Connected | Devices | Disconnect". A line with no "sensitive" value counts as disabled.
QString labels(const QJsonArray& items)
{
    QStringList all;
    for (const QJsonValue& item : items) {
        const QJsonObject o = item.toObject();
        if (!o.value(u"separator").toBool())
            all << (o.value(u"sensitive").toBool() ? QString() : QStringLiteral("(disabled) ")) +
                       o.value(u"label").toString();
    }
    return all.join(QStringLiteral(" | "));
}

// Matches by the start of the label, case included, and returns the first hit, so a line may carry
// more text after the words asked for. The order of the menu decides between two lines with the
// same beginning.
std::optional<QJsonObject> item(const QJsonArray& items, const QString& label)
{
    for (const QJsonValue& value : items)
        if (value.toObject().value(u"label").toString().startsWith(label))
            return value.toObject();
    return std::nullopt;
}

// A line that shows text anywhere ("IP Address: 100.64.0.1").
std::optional<QJsonObject> itemShowing(const QJsonArray& items, const QString& text)
{
    for (const QJsonValue& value : items)
        if (value.toObject().value(u"label").toString().contains(text))
            return value.toObject();
    return std::nullopt;
}

} // namespace

// GNOME Shell 43 with the AppIndicator extension, headless, as a user meets the app there: the
// icon on the black top bar, its menu on a single click, the panel on a double click. Each test
// runs in the default and the dark colour scheme. Screenshots of every step are kept.
class TestDesktopGnome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void iconIsLegibleOnTheBar_data() { styles(); }
    void iconIsLegibleOnTheBar();
    void singleClickShowsTheNativeMenu_data() { styles(); }
    void singleClickShowsTheNativeMenu();
    void doubleClickOpensThePanelByTheIcon_data() { styles(); }
    void doubleClickOpensThePanelByTheIcon();
    void rightClickOpensTheContextMenu_data() { styles(); }
    void rightClickOpensTheContextMenu();

private:
    static void styles()
    {
        // The row names carry meaning: style() returns them, init() compares that with "dark" to
        // choose the colour scheme, and the screenshot folder is named after them. Renaming a row
        // changes all of these.
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    QString style() const { return QLatin1String(QTest::currentDataTag()); }
    QImage shot(const QString& step) const;
    // Starts the app and waits for its icon; the state that shows it.
    QJsonObject launch();
    // The app's windows the shell shows, without the clear cover over the whole screen that
    // catches outside clicks under XWayland.
    QList<QJsonObject> appWindows(const QJsonObject& state) const;

    // Replaced by init() for each row and emptied by cleanup(). It stays null if init() skips
    // before creating it, which is why cleanup() tests it.
    std::unique_ptr<GnomeSession> m_session;
    QString m_shots;
    // Milliseconds from the app's launch to the first snapshot with the icon, set by launch(); it
    // means nothing for a row until launch() has run there.
    qint64 m_iconMs = -1;
};

// Qt Test runs this before each data row, so no test sees windows or settings left by another. The
// order is fixed: the session first, then the simulator in it; the app is left to launch() so that
// its start can be timed.
void TestDesktopGnome::init()
{
    for (const char* tool :
         {"gnome-shell", "gnome-screenshot", "pipewire", "gsettings", "tesseract"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh)")
                                 .arg(QLatin1String(tool))));
    m_shots = shotsFolder(QStringLiteral("gnome-") + style());
    m_session = std::make_unique<GnomeSession>(style() == QLatin1String("dark"));
    const QString failed = m_session->start();
    // Printed before the QVERIFY2 below, because that macro returns from the function on failure.
    if (!failed.isEmpty())
        qWarning().noquote() << "Logs:\n" << m_session->logs();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_session->startSimulator());
}

void TestDesktopGnome::cleanup()
{
    // The picture and the snapshot come from the live session, so both must be taken before the
    // reset at the end.
    if (QTest::currentTestFailed() && m_session) {
        shot(QStringLiteral("failed"));
        const QJsonObject state = m_session->state();
        qWarning().noquote() << "What the shell shows:\n"
                             << QJsonDocument(state).toJson(QJsonDocument::Indented);
        qWarning().noquote() << "Logs:\n" << m_session->logs();
    }
    m_session.reset();
}

// Names the file after the running test and the step, for example
// singleClickShowsTheNativeMenu-menu.png. Taking the same step again in one test writes to the
// same path, as the polling loops do.
QImage TestDesktopGnome::shot(const QString& step) const
{
    return m_session->screenshot(m_shots + u'/' + QLatin1String(QTest::currentTestFunction()) +
                                 u'-' + step + QStringLiteral(".png"));
}

QJsonObject TestDesktopGnome::launch()
{
    m_session->startApp(m_session->appEnvironment());
    const QJsonObject shown = waitFor([&] { return m_session->state(); }, iconShown, 20000, 20);
    // Read before the wait for the icon to settle, so the figure is the time to first appearance
    // and leaves out the layout frames after it.
    m_iconMs = m_session->sinceLaunchMs();
    // No assertion here, since QVERIFY returns no value and this function must; each caller checks
    // iconShown() on the result itself.
    if (!iconShown(shown))
        return shown;
    // The bar lays the new icon out over a few frames: click where it comes to rest.
    QRect last;
    // Accepts a snapshot only when the icon's rectangle equals the one in the snapshot before.
    // With x at 1200, 1190 and 1190 the third is accepted; the first never is, because last starts
    // as an empty rectangle and iconShown() requires a non-empty one.
    return waitFor([&] { return m_session->state(); },
                   [&](const QJsonObject& s) {
                       const QRect icon = rectOf(ourIndicator(s).value(u"icon"));
                       return iconShown(s) && std::exchange(last, icon) == icon;
                   },
                   3000);
}

QList<QJsonObject> TestDesktopGnome::appWindows(const QJsonObject& state) const
{
    QList<QJsonObject> found;
    // Without an app process the id is -1, which stands for no process, so the windows of other
    // programs are not taken for the app's.
    const qint64 pid = m_session->app() ? m_session->app()->processId() : -1;
    for (const QJsonValue& value : state.value(u"windows").toArray()) {
        const QJsonObject w = value.toObject();
        // Both conditions are required, so that an override-redirect window smaller than the
        // monitor still counts as a window of the app.
        const bool cover = w.value(u"overrideRedirect").toBool() &&
                           rectOf(w.value(u"frame")).contains(rectOf(state.value(u"monitor")));
        if (w.value(u"pid").toInteger() == pid && w.value(u"visible").toBool() && !cover)
            found << w;
    }
    return found;
}

void TestDesktopGnome::iconIsLegibleOnTheBar()
{
    QJsonObject state = launch();
    QVERIFY2(iconShown(state), "no icon in the top bar after 20 s");
    // The bar may still be laying out and the icon fading in: measure where the icon was both
    // before and after the screenshot, once two screenshots in a row agree.
    struct Reading
    {
        QRect before, after;
        QImage screen;
        BarPixels::IconContrast measured;
    };
    double lastRatio = 0;
    const auto read = [&] {
        Reading r;
        r.before = rectOf(ourIndicator(m_session->state()).value(u"icon"));
        r.screen = shot(QStringLiteral("icon"));
        // Also updates the outer state, so the icon's place and the bar's rectangle passed to
        // iconContrast() come from the same snapshot.
        r.after = rectOf(ourIndicator(state = m_session->state()).value(u"icon"));
        r.measured = BarPixels::iconContrast(r.screen, r.after, rectOf(state.value(u"bar")));
        return r;
    };
    const Reading settled = waitFor(
        read,
        [&](const Reading& r) {
            // The order of the conditions matters: lastRatio is updated only by readings where the
            // icon stood still and the screenshot succeeded. Ratios of 2.1, 4.8 and 4.8 end the
            // wait at the third reading.
            return r.before == r.after && !r.screen.isNull() &&
                   std::exchange(lastRatio, r.measured.ratio) == r.measured.ratio;
        },
        5000);
    // Checked again because the wait may have run out of time. Only a moving icon or a missing
    // picture stops the test here; whether the ratio had settled is not asked.
    QVERIFY(settled.before == settled.after && !settled.screen.isNull());
    const QImage& screen = settled.screen;
    const auto& measured = settled.measured;
    // Saved before the checks, so the enlarged icon with 8 pixels of bar around it is there to
    // look at when the contrast fails.
    screen.copy(measured.square.adjusted(-8, -8, 8, 8))
        .scaled(160, 160)
        .save(m_shots + QStringLiteral("/iconIsLegibleOnTheBar-icon-enlarged.png"));
    qInfo("gnome-%s: icon shown %lld ms after launch; contrast %.2f:1 (strongest pixel %.2f:1) "
          "on the bar's %s",
          qPrintable(style()), m_iconMs, measured.ratio, measured.strongest,
          qPrintable(QColor(measured.bar).name()));
    Findings findings;
    // The unrounded ratio is compared and exactly 3.0 passes; 2.996 fails although the message
    // prints it as 3.00.
    findings.check(measured.ratio >= 3.0,
                   QStringLiteral("contrast %1:1 is under 3:1").arg(measured.ratio, 0, 'f', 2));
    // Generous: the app shows its icon in well under half a second on an idle machine.
    findings.check(m_iconMs <= 3000, QStringLiteral("the icon took %1 ms to show").arg(m_iconMs));
    QVERIFY2(findings.allHeld(), findings.report());
}

void TestDesktopGnome::singleClickShowsTheNativeMenu()
{
    QJsonObject state = launch();
    QVERIFY(iconShown(state));
    const QJsonObject status = m_session->statusDocument();
    const QString address =
        status.value(u"Self").toObject().value(u"MeshIPs").toArray().first().toString();
    // An empty address must stop the test, because every label contains the empty string and
    // itemShowing() would then accept the first line.
    QVERIFY(!address.isEmpty());

    m_session->click(rectOf(ourIndicator(state).value(u"icon")).center());
    state = waitFor([&] { return m_session->state(); }, menuShown, 5000);
    QVERIFY2(menuShown(state), "a single click showed no menu");
    shot(QStringLiteral("menu"));
    const QJsonArray items = ourIndicator(state).value(u"items").toArray();
    qInfo("gnome-%s: the single click's menu: %s", qPrintable(style()), qPrintable(labels(items)));

    // The panel as a native menu: its state line, this device, its devices and commands.
    Findings findings;
    // The state line is information and not a command, so it has to be present and also disabled.
    const auto stateLine = item(items, QStringLiteral("Connected"));
    findings.check(stateLine && !stateLine->value(u"sensitive").toBool(),
                   QStringLiteral("no disabled state line \"Connected\""));
    findings.check(itemShowing(items, address).has_value(),
                   QStringLiteral("no line with this device's address %1").arg(address));
    for (const QString& command :
         {QStringLiteral("Devices"), QStringLiteral("Disconnect"), QStringLiteral("Refresh"),
          QStringLiteral("Check for Updates"), QStringLiteral("Website"),
          QStringLiteral("Open Corvane Network"), QStringLiteral("Quit Corvane Network")})
        findings.check(item(items, command).has_value(), QStringLiteral("no ") + command);
    // Has to stay ahead of the click on Disconnect: that click dereferences the result of item()
    // without a test, and only this return guarantees that the line exists.
    QVERIFY2(findings.allHeld(), qPrintable(QString::fromUtf8(findings.report()) +
                                            QStringLiteral(" (menu: ") + labels(items) + u')'));

    // Choosing Disconnect there disconnects.
    m_session->click(rectOf(item(items, QStringLiteral("Disconnect"))->value(u"box")).center());
    // Polls the simulated daemon's own status and not the menu, so the test proves that the
    // command arrived and not merely that the line could be clicked.
    const QJsonObject after = waitFor(
        [&] { return m_session->statusDocument(); },
        [](const QJsonObject& s) { return s.value(u"BackendState") == QLatin1String("Stopped"); },
        15000);
    shot(QStringLiteral("disconnected"));
    QCOMPARE(after.value(u"BackendState").toString(), QStringLiteral("Stopped"));
}

void TestDesktopGnome::doubleClickOpensThePanelByTheIcon()
{
    QJsonObject state = launch();
    QVERIFY(iconShown(state));
    const QRect bar = rectOf(state.value(u"bar"));
    const QRect screen = rectOf(state.value(u"monitor"));
    // Kept for the whole test: the panel's distance is measured from this point, and the second
    // double click uses it again.
    const QPoint click = rectOf(ourIndicator(state).value(u"icon")).center();
    const QString address = m_session->statusDocument()
                                .value(u"Self")
                                .toObject()
                                .value(u"MeshIPs")
                                .toArray()
                                .first()
                                .toString();

    // Must be taken before the double click, as it is the baseline against which panelDrawn
    // measures how much of the panel's area has changed.
    const QImage before = shot(QStringLiteral("before"));
    m_session->doubleClick(click);
    const auto panelShown = [&](const QJsonObject& s) { return !appWindows(s).isEmpty(); };
    // Shown, placed and drawn: the same frame in two readings in a row, most of it changed on
    // the screen.
    QRect lastFrame;
    QImage opened;
    // This predicate has side effects: it remembers the last frame and leaves in opened the
    // picture that the text and luminance checks use later.
    const auto panelDrawn = [&](const QJsonObject& s) {
        const QRect frame = panelShown(s) ? rectOf(appWindows(s).first().value(u"frame")) : QRect();
        // The validity test is needed because two snapshots without a window give two equal null
        // rectangles. Returning early also saves a screenshot while the panel is still moving.
        if (std::exchange(lastFrame, frame) != frame || !frame.isValid())
            return false;
        opened = shot(QStringLiteral("panel"));
        return BarPixels::changedShare(before, opened, frame) > 0.5;
    };
    state = waitFor([&] { return m_session->state(); }, panelDrawn, 10000);
    // Guards the first() below, which needs a non-empty list. It asks only for a window, so a
    // panel that never finished drawing still goes through the checks and yields its figures.
    QVERIFY2(panelShown(state), "a double click on the icon opened no window");
    // The menu the first click scheduled may close or stay; the panel is what is measured.
    const QJsonObject panel = appWindows(state).first();
    const QRect frame = rectOf(panel.value(u"frame"));
    const double distance = distanceTo(frame, click);
    qInfo("gnome-%s: panel at %s (%s client%s), %.0f px from the click at %d,%d; bar bottom %d",
          qPrintable(style()), qPrintable(describe(frame)),
          qPrintable(panel.value(u"clientType").toString()),
          panel.value(u"decorated").toBool() ? ", decorated" : "", distance, click.x(), click.y(),
          bar.bottom());

    Findings findings;
    findings.check(distance <= 24, QStringLiteral("the panel at %1 is %2 px from the click")
                                       .arg(describe(frame))
                                       .arg(distance, 0, 'f', 0));
    findings.check(screen.contains(frame), QStringLiteral("the panel leaves the screen"));
    // bottom() is the last row inside the rectangle, so a bar 32 pixels high at the top of the
    // screen has bottom 31, and panel tops from 32 to 55 pass.
    findings.check(frame.top() > bar.bottom() && frame.top() <= bar.bottom() + 24,
                   QStringLiteral("the panel's top %1 is not beside the bar (bottom %2)")
                       .arg(frame.top())
                       .arg(bar.bottom()));
    // The words are read off the picture within the panel's frame, so the check covers what was
    // really drawn.
    const auto words = BarPixels::words(opened, frame);
    const QString text = BarPixels::text(words);
    findings.check(text.contains(QLatin1String("Connected")) &&
                       BarPixels::showsAddress(text, address) &&
                       text.contains(QLatin1String("Devices")),
                   QStringLiteral("the panel does not read Connected, %1 and Devices: \"%2\"")
                       .arg(address, text));
    // The desktop's colour scheme reaches the panel.
    const double background = BarPixels::medianLuminance(opened, frame);
    const bool dark = style() == QLatin1String("dark");
    // The limits leave a gap on purpose wide enough to refuse a half-applied scheme: a luminance
    // of 0.30 fails in both styles, and the message then calls the panel dark.
    findings.check(
        dark ? background < 0.2 : background > 0.5,
        QStringLiteral("the panel is %1 in the %2 style (luminance %3)")
            .arg(background > 0.5 ? QStringLiteral("light") : QStringLiteral("dark"), style())
            .arg(background, 0, 'f', 2));
    findings.check(panel.value(u"skipTaskbar").toBool() && !panel.value(u"inTabList").toBool(),
                   QStringLiteral("the panel is a task (in the window list and Alt+Tab)"));

    // A click on the empty desktop closes it, and so does one on the clock.
    const QPoint outside(frame.center().x() > screen.center().x() ? 200 : 1000, 600);
    // The point lies on the side away from the panel: x is 200 when the panel's centre is right of
    // the screen's centre and 1000 otherwise.
    m_session->click(outside);
    state = waitFor([&] { return m_session->state(); }, std::not_fn(panelShown), 5000);
    shot(QStringLiteral("after-desktop-click"));
    findings.check(!panelShown(state), QStringLiteral("a click on the desktop left it open"));
    // Only a closed panel can show that the second double click reopens it; with one still open,
    // the wait for panelShown would succeed at once.
    if (!panelShown(state)) {
        QTest::qWait(600); // past the reopen debounce
        m_session->doubleClick(click);
        state = waitFor([&] { return m_session->state(); }, panelShown, 10000);
        if (panelShown(state)) {
            // Uses the clock's place from the newest snapshot. The clock belongs to the shell's
            // bar, so this covers a click that lands on the shell itself and not on the desktop.
            m_session->click(rectOf(state.value(u"clock")).center());
            state = waitFor([&] { return m_session->state(); }, std::not_fn(panelShown), 5000);
            shot(QStringLiteral("after-clock-click"));
            findings.check(!panelShown(state), QStringLiteral("a click on the clock left it open"));
        } else {
            // Recorded as a failure, since the clock check could not be made and would otherwise
            // go missing unnoticed.
            findings.check(false, QStringLiteral("a second double click did not reopen it"));
        }
    }
    QVERIFY2(findings.allHeld(), findings.report());
}

void TestDesktopGnome::rightClickOpensTheContextMenu()
{
    QJsonObject state = launch();
    QVERIFY(iconShown(state));
    m_session->click(rectOf(ourIndicator(state).value(u"icon")).center(),
                     GnomeSession::rightButton);
    state = waitFor([&] { return m_session->state(); }, menuShown, 5000);
    shot(QStringLiteral("menu"));
    QVERIFY2(menuShown(state), "a right click showed no menu");
    const QJsonObject indicator = ourIndicator(state);
    const QRect menu = rectOf(indicator.value(u"menuBox"));
    qInfo("gnome-%s: the right click's menu at %s: %s", qPrintable(style()),
          qPrintable(describe(menu)), qPrintable(labels(indicator.value(u"items").toArray())));
    // The whole menu must lie on the monitor; touching its edge is allowed.
    QVERIFY(rectOf(state.value(u"monitor")).contains(menu));
    QVERIFY(item(indicator.value(u"items").toArray(), QStringLiteral("Quit Corvane Network")));
}

// No GUI application object is needed: the app under test runs as its own process in the session,
// and this process only handles images and JSON.
QTEST_GUILESS_MAIN(TestDesktopGnome)
#include "tst_desktop_gnome.moc"
