/*
 * Drives the panel's line widgets with synthetic clicks, keys, hover, tooltip and context-menu
 * events, and checks the result through widget state, accessible text and grabbed pixels. The
 * helpers build profiles and devices whose texts derive from a short id or a number, so the
 * expected strings can be written out by hand. A typical test fills a row, shows it, clicks or
 * keys it open, waits for its popover and only then works on the list inside. Focus, the active
 * popup, the tooltip and the clipboard belong to the whole process, so tests put these into a
 * known state before relying on them. The placement test needs no widget: it compares computed
 * geometry with a table.
 */
#include "models/DeviceListModel.h"
#include "models/ProfileText.h"
#include "ui/DetailValue.h"
#include "ui/DeviceRow.h"
#include "ui/DevicesSubmenu.h"
#include "ui/IconResolver.h"
#include "ui/MenuButton.h"
#include "ui/PlainText.h"
#include "ui/Popover.h"
#include "ui/ProfileLine.h"
#include "ui/ProfilePickerRow.h"
#include "ui/TextStyles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// The two trailing fields stay empty, so the tooltip of such a profile has just its network and
// account lines: id "a" gives "Network: net-a" and "Account: user-a".
NetworkProfile profile(const QString& id, bool current)
{
    return {id, u"net-"_s + id, u"user-"_s + id, current, {}, {}};
}

// Only the middle profile is current. Tests count on that position and on "c" being at index 2.
const QList<NetworkProfile> threeProfiles = {profile(u"a"_s, false), profile(u"b"_s, true),
                                             profile(u"c"_s, false)};

DeviceInfo device(int i, bool online = true)
{
    DeviceInfo d;
    d.nodeKey = u"key"_s + QString::number(i);
    d.hostName = u"device-"_s + QString::number(i);
    d.meshIPs = {u"100.64.%1.%2"_s.arg(i / 250).arg(i % 250)};
    d.online = online;
    d.os = u"linux"_s;
    return d;
}

// device(0) to device(10) and one that differs from them in every field: twelve devices.
QList<DeviceInfo> twelveDevices()
{
    // The tablet goes in at index 3, so the first ten entries are device-0 to device-2, the tablet
    // and device-3 to device-8. A test that takes those ten therefore has no device-9 or
    // device-10.
    QList<DeviceInfo> devices;
    for (int i = 0; i <= 10; ++i)
        devices.append(device(i));
    DeviceInfo tablet;
    tablet.nodeKey = u"tablet"_s;
    tablet.hostName = u"Kitchen-iPad"_s;
    tablet.dnsName = u"kitchen-ipad.mesh.example."_s;
    tablet.meshIPs = {u"100.64.9.9"_s, u"fd7a::9:9"_s};
    tablet.os = u"iOS"_s;
    devices.insert(3, tablet);
    return devices;
}

// The names the popover's list shows, top to bottom.
QStringList shownNames(DevicesSubmenu& row)
{
    // Asks the view's own model, so the names follow whatever the filter leaves in the list.
    QStringList names;
    const QAbstractItemModel* model = row.listView()->model();
    for (int i = 0; i < model->rowCount(); ++i)
        names.append(model->index(i, 0).data().toString());
    return names;
}

// Right-clicks a line of the Devices list; the menu it opened, if any.
QMenu* rightClick(DevicesSubmenu& row, int line)
{
    // The event goes straight to the viewport, in the viewport's coordinates, and is handled
    // before sendEvent returns, so the active popup can be read at once. If no menu opened, that
    // popup is the popover itself, which is no QMenu, and the cast gives null.
    QListView* list = row.listView();
    const QPoint at = list->visualRect(list->model()->index(line, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The colour at a point of a widget as drawn.
QColor pixel(QWidget* widget, QPoint at)
{
    // The point is in logical pixels while the grabbed image is in device pixels, so it is scaled
    // first: at a ratio of 2, (150, 14) reads (300, 28).
    return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
}

} // namespace

// The panel's reusable lines on their own: the menu button, the picker and the Devices line
// with their popovers, the icon column and the popover's placement.
class TestPanelLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration. One ending in _data is not a test: it
    // fills the table for the slot of the same name, which then runs once per row.
    void everyIdentifierHasAGlyph();
    void menuButtonHitsAnywhereAndKeepsItsColumn_data();
    void menuButtonHitsAnywhereAndKeepsItsColumn();
    void keyboardActivatesAndMoves();
    void pickerMarksAndRemoveButtons_data();
    void pickerMarksAndRemoveButtons();
    void pickerClosesBeforeItsOperation_data();
    void pickerClosesBeforeItsOperation();
    void pickerSurvivesAnOperationThatReplacesItsList();
    void pickerTogglesAndScrolls();
    void popoverRowHighlightAndDismiss();
    void devicesCountAndDots();
    void devicesListScrollsAndStaysInPlace();
    void devicesFilterMatches_data();
    void devicesFilterMatches();
    void devicesFilterTakesTheKeys();
    void deviceCopyMenu_data();
    void deviceCopyMenu();
    void popoverThatGrowsStaysOnScreen();
    void namesCutShortShowInATooltip();
    void eachDeviceTextStaysInItsColumn_data();
    void eachDeviceTextStaysInItsColumn();
    void accessibleRoles();
    void focusShowsWhereTheKeyboardIs_data();
    void focusShowsWhereTheKeyboardIs();
    void deviceLinesByKeyboard();
    void filterFieldAndNoMatches();
    void popoversAreWindowsOfTheApplication();
    void placement_data();
    void placement();
};

// Renders each symbol in pure red and inspects the pixels, so a symbol that is known but draws
// nothing fails as well as a missing one.
void TestPanelLines::everyIdentifierHasAGlyph()
{
    const QStringList identifiers = {u"network"_s,
                                     u"network.slash"_s,
                                     u"arrow.clockwise"_s,
                                     u"key"_s,
                                     u"globe"_s,
                                     u"xmark.circle"_s,
                                     u"desktopcomputer"_s,
                                     u"chevron.right"_s,
                                     u"checkmark.circle.fill"_s,
                                     u"circle"_s,
                                     u"trash"_s,
                                     u"arrow.left.arrow.right"_s,
                                     u"arrow.down.circle"_s};
    for (const QString& id : identifiers) {
        QVERIFY2(IconResolver::hasGlyph(id), qPrintable(id));
        const QImage image = IconResolver::glyph(id, 16, Qt::red).toImage();
        // Drawn, and only in the colour asked for.
        int inked = 0;
        // Faint edge pixels are left out by the alpha limit, since their colour can be rounded
        // when it is stored multiplied by alpha. Solid pixels have to be exactly red.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128) {
                    ++inked;
                    QCOMPARE(c.red(), 255);
                    QCOMPARE(c.green(), 0);
                }
            }
        }
        QVERIFY2(inked > 8, qPrintable(id));
    }
    // An unknown or empty identifier gives a null pixmap, not a substitute picture.
    QVERIFY(IconResolver::pixmap(u"no.such.symbol"_s, 16, Qt::black).isNull());
    QVERIFY(IconResolver::pixmap(QString(), 16, Qt::black).isNull());
}

// The rows take different paths through the test: an empty title skips the comparison of text
// columns, and an unknown symbol adds the check that the icon column is blank.
void TestPanelLines::menuButtonHitsAnywhereAndKeepsItsColumn_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");
    QTest::addRow("text and symbol") << u"Refresh"_s << u"arrow.clockwise"_s;
    QTest::addRow("empty title") << QString() << u"key"_s;
    QTest::addRow("unknown symbol") << u"Website"_s << u"no.such.symbol"_s;
}

// Compares a button from the table with a reference button of the same width, so that a missing
// title or symbol can be seen to change neither the height nor the text column.
void TestPanelLines::menuButtonHitsAnywhereAndKeepsItsColumn()
{
    QFETCH(QString, title);
    QFETCH(QString, icon);
    int runs = 0;
    MenuButton reference(u"Quit Corvane Network"_s, u"xmark.circle"_s, [] {});
    MenuButton button(title, icon, [&] { ++runs; });
    // Neither button is shown, so nothing lays them out: the test has to give them their size
    // before it clicks or grabs.
    reference.resize(300, reference.sizeHint().height());
    button.resize(300, button.sizeHint().height());
    QCOMPARE(button.height(), reference.height());
    QCOMPARE(button.sizeHint().width(), 300);

    // The spacer's part, the padding and the icon column all hit.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(290, button.height() / 2));
    // The corner at (2, 1) lies in the padding, and x = 20 in the next click lies in the icon
    // column, which spans 16 to 31.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 1));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, button.height() / 2));
    QCOMPARE(runs, 3);

    // Titles start where the reference's does: the first text pixel in each line.
    const auto firstInk = [](MenuButton& line) {
        // The background is sampled near the trailing edge at mid-height, where the line has no
        // text. The scan starts at 32, after 16 of padding and 16 of icon, so a symbol's ink is
        // never taken for the title's. It gives -1 if nothing is drawn.
        const QImage image = line.grab().toImage();
        const QColor background = image.pixelColor(image.width() - 2, image.height() / 2);
        for (int x = 16 + 16; x < image.width(); ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != background)
                    return x;
            }
        }
        return -1;
    };
    // One pixel of difference is allowed because the first letters differ, and each glyph has its
    // own blank margin on the left.
    if (!title.isEmpty())
        QVERIFY(std::abs(firstInk(button) - firstInk(reference)) <= 1);
    if (icon == u"no.such.symbol"_s) {
        // The icon column stays empty.
        const QImage image = button.grab().toImage();
        const QColor background = image.pixelColor(image.width() - 2, image.height() / 2);
        for (int x = 16; x < 32; ++x)
            QCOMPARE(image.pixelColor(x, image.height() / 2), background);
    }
}

// Puts two buttons one above the other in a window, then checks that Return, Space and Enter run
// an action and that Down and Up move the focus between neighbours.
void TestPanelLines::keyboardActivatesAndMoves()
{
    QWidget window;
    int first = 0;
    int second = 0;
    auto* a = new MenuButton(
        u"One"_s, u"key"_s, [&] { ++first; }, &window);
    auto* b = new MenuButton(
        u"Two"_s, u"globe"_s, [&] { ++second; }, &window);
    b->move(0, 40);
    window.show();
    // Focus is given only inside the active window; without this call hasFocus would stay false.
    QApplication::setActiveWindow(&window);
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Return);
    QTest::keyClick(a, Qt::Key_Space);
    QCOMPARE(first, 2);
    QTest::keyClick(a, Qt::Key_Down);
    // The focus change is waited for and not read at once, because window activation may still be
    // on its way through the event loop.
    QTRY_VERIFY(b->hasFocus());
    QTest::keyClick(b, Qt::Key_Enter);
    QCOMPARE(second, 1);
    QTest::keyClick(b, Qt::Key_Up);
    QTRY_VERIFY(a->hasFocus());
}

// The expected list follows the profiles a, b, c. With the current selection shown only b is
// marked; without it no line is, although b is still the current profile.
void TestPanelLines::pickerMarksAndRemoveButtons_data()
{
    QTest::addColumn<bool>("showsCurrent");
    QTest::addColumn<QList<bool>>("selected");
    QTest::addRow("with the current selection") << true << QList<bool>{false, true, false};
    QTest::addRow("without") << false << QList<bool>{false, false, false};
}

// Checks the link between mark and remove button: a line has either the selected mark or a button
// to remove it, never both and never neither.
void TestPanelLines::pickerMarksAndRemoveButtons()
{
    QFETCH(bool, showsCurrent);
    QFETCH(QList<bool>, selected);
    ProfilePickerRow row(u"Switch network"_s, u"arrow.left.arrow.right"_s, threeProfiles,
                         showsCurrent, {}, {});
    const QList<ProfileLine*> lines = row.lines();
    QCOMPARE(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lines[i]->profile().id, threeProfiles[i].id);
        QCOMPARE(lines[i]->isSelected(), selected[i]);
        // Both sides are booleans: the button must be absent exactly on the lines expected to be
        // selected.
        QCOMPARE(lines[i]->removeButton() == nullptr, selected[i]);
        if (lines[i]->removeButton()) {
            QCOMPARE(lines[i]->removeButton()->toolTip(), u"Remove profile"_s);
            QCOMPARE(lines[i]->removeButton()->size(), QSize(24, 24));
            // Whose button it is, with what tells it from the same device's other profiles.
            QCOMPARE(lines[i]->removeButton()->accessibleDescription(),
                     ProfileText::title(threeProfiles[i]) + u", "_s +
                         ProfileText::details(threeProfiles[i]).join(u", "_s));
        }
        // The mark: green filled check on the selected line, a secondary ring elsewhere.
        QWidget* pick = lines[i]->pickButton();
        // The row is never shown, so the button is given a size by hand before it is grabbed.
        pick->resize(200, pick->sizeHint().height());
        const QImage image = pick->grab().toImage();
        // Pixels must match the palette's green exactly, so blended edge pixels do not count. A
        // filled mark still leaves well over the 20 asked for below, while a ring in another
        // colour leaves none.
        const QRgb green = TextStyles::green(pick->palette()).rgb();
        int greenPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            // The mark sits in the first 16 columns; the text after it is not looked at.
            for (int x = 0; x < 16; ++x)
                greenPixels += image.pixelColor(x, y).rgb() == green;
        }
        QCOMPARE(greenPixels > 20, selected[i]);
    }
}

void TestPanelLines::pickerClosesBeforeItsOperation_data()
{
    QTest::addColumn<QString>("where");
    QTest::addRow("pick") << u"pick"_s;
    QTest::addRow("remove") << u"remove"_s;
    // The line's padding is part of its hit area: a click there picks.
    QTest::addRow("pick in the padding") << u"padding"_s;
}

// The callbacks themselves check that the popover is already closed when they run. An operation
// may open a window or rebuild the panel, and must not do so under an open popup.
void TestPanelLines::pickerClosesBeforeItsOperation()
{
    QFETCH(QString, where);
    const bool remove = where == u"remove"_s;
    QStringList calls;
    // The callbacks are handed to the row's constructor, so they cannot name the row itself. They
    // reach it through this pointer, which has to be set before the first click.
    ProfilePickerRow* rowPointer = nullptr;
    const auto record = [&](const char* what) {
        // The label is captured by value because it is a parameter of the outer lambda, which has
        // returned by the time this one runs. A failed QVERIFY leaves only the inner lambda, so
        // the call is not recorded and the comparison at the end fails too.
        return [&, what](const NetworkProfile& p) {
            QVERIFY(!rowPointer->isPopoverPresented());
            QVERIFY(!rowPointer->popover()->isVisible());
            calls.append(QLatin1String(what) + p.id);
        };
    };
    ProfilePickerRow row(u"Connect (3)"_s, u"network"_s, threeProfiles, false, record("select "),
                         record("remove "));
    rowPointer = &row;
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QVERIFY(row.isPopoverPresented());
    QTRY_VERIFY(row.popover()->isVisible());
    // Index 2 is profile "c", so the recorded text is "select c" or "remove c".
    ProfileLine* line = row.lines().at(2);
    if (where == u"padding"_s)
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(4, 3));
    else
        QTest::mouseClick(remove ? line->removeButton() : line->pickButton(), Qt::LeftButton);
    // Compares the whole list, so a second call, or the other operation's callback, fails as well.
    QCOMPARE(calls, QStringList{(remove ? u"remove c"_s : u"select c"_s)});
    QVERIFY(!row.isPopoverPresented());
}

// The callback replaces the profiles while the clicked button is still handling its click. The old
// lines, that button among them, must stay alive until the click has been dealt with.
void TestPanelLines::pickerSurvivesAnOperationThatReplacesItsList()
{
    ProfilePickerRow* rowPointer = nullptr;
    int selected = 0;
    ProfilePickerRow row(u"Connect (3)"_s, u"network"_s, threeProfiles, false,
                         [&](const NetworkProfile&) {
                             ++selected;
                             // The new list has one profile with another id, so the checks below
                             // can tell the new line from the three old ones.
                             rowPointer->setProfiles({profile(u"z"_s, true)});
                         },
                         {});
    rowPointer = &row;
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QTest::mouseClick(row.lines().at(1)->pickButton(), Qt::LeftButton);
    QCOMPARE(selected, 1);
    QCOMPARE(row.lines().size(), 1);
    QCOMPARE(row.lines().at(0)->profile().id, u"z"_s);
    // Runs the deletions still waiting from deleteLater while the row exists, so that their
    // effects fall inside this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens and closes a picker without profiles, then gives the same picker thirty, to see its list
// go from no height at all to its limit.
void TestPanelLines::pickerTogglesAndScrolls()
{
    ProfilePickerRow row(u"Connect (0)"_s, u"network"_s, {}, false, {}, {});
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QVERIFY(row.isPopoverPresented());
    QTest::mouseClick(&row, Qt::LeftButton);
    QVERIFY(!row.isPopoverPresented());

    // Empty: the heading and an empty scroll area.
    auto* scroll = row.popover()->findChild<QScrollArea*>();
    // The scroll area is looked up once and used again after setProfiles below, so the row has to
    // keep it and replace only the lines inside.
    QVERIFY(scroll);
    QCOMPARE(scroll->height(), 0);
    QCOMPARE(row.popover()->body()->width(), 260);

    QList<NetworkProfile> many;
    for (int i = 0; i < 30; ++i)
        many.append(profile(QString::number(i), false));
    row.setProfiles(many);
    QCOMPARE(row.lines().size(), 30);
    // The height follows the content up to this limit; beyond it the list scrolls. The body's
    // width stays 260 in both cases.
    QCOMPARE(scroll->height(), ProfilePickerRow::maximumListHeight);
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    // Read only after the popover is visible, since the scroll bar's range is settled by the
    // layout.
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(row.popover()->body()->width(), 260);
}

// Follows one pixel of the line through hovering, opening, leaving and closing. The highlight must
// last as long as either the pointer is on the line or the popover is open.
void TestPanelLines::popoverRowHighlightAndDismiss()
{
    ProfilePickerRow row(u"Switch network"_s, u"arrow.left.arrow.right"_s, threeProfiles, true, {},
                         {});
    row.resize(300, row.sizeHint().height());
    row.show();
    const QPoint middle(150, row.height() / 2);
    const QColor plain = pixel(&row, middle);

    // Enter and leave are sent by hand, so the result does not depend on where the real pointer
    // is.
    QEnterEvent enter{QPointF(middle), QPointF(middle), QPointF(row.mapToGlobal(middle))};
    QApplication::sendEvent(&row, &enter);
    QVERIFY(row.isHovering());
    QVERIFY(!row.isPopoverPresented()); // hovering only highlights
    QVERIFY(pixel(&row, middle) != plain);

    QTest::mouseClick(&row, Qt::LeftButton, {}, middle);
    // Leaving comes after the click has opened the popover: from here on only the open popover can
    // account for the highlight.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    QVERIFY(!row.isHovering());
    QVERIFY(pixel(&row, middle) != plain); // kept while the popover is open

    // A click elsewhere closes the popup; the row learns of it.
    row.popover()->hide();
    // The popup was hidden directly and not through the row, so this checks that the row takes its
    // state from the popover.
    QVERIFY(!row.isPopoverPresented());
    QCOMPARE(pixel(&row, middle), plain);

    // Escape in the popover closes it as well.
    QTest::mouseClick(&row, Qt::LeftButton, {}, middle);
    QTRY_VERIFY(row.popover()->isVisible());
    QTest::keyClick(row.popover(), Qt::Key_Escape);
    QVERIFY(!row.isPopoverPresented());
}

// Covers the count, the dot colours, the title's spacing, and opening and closing by mouse and by
// keyboard. Offline devices are part of the count.
void TestPanelLines::devicesCountAndDots()
{
    DevicesSubmenu row;
    row.setDevices({device(1), device(2), device(3, false)});
    QCOMPARE(row.accessibleName(), u"Devices (3)"_s);
    QCOMPARE(row.model()->rowCount(), 3);
    const QPalette palette = row.palette();
    QCOMPARE(DeviceRow::dotColor(palette, true), TextStyles::green(palette));
    const QColor offline = DeviceRow::dotColor(palette, false);
    // Colour and opacity are compared apart: rgb() carries the alpha too, but QColor::rgb sets it
    // to opaque, so the 0.4 needs its own check.
    QCOMPARE(offline.rgb(), QColor(Qt::gray).rgb());
    QCOMPARE(offline.alphaF(), 0.4f);

    // The count stands one stack spacing after the title: the widest gap in the ink.
    row.resize(300, row.sizeHint().height());
    const QImage image = row.grab().toImage();
    // The background comes from the top pixel row, above the text.
    const QColor background = image.pixelColor(image.width() / 2, 0);
    int widestGap = 0;
    int gap = 0;
    int previousGap = 0;
    // Starts at 40, after 16 of padding, 16 of icon and 8 of spacing, and stops at 160, well
    // before the trailing edge of the 300 wide line.
    for (int x = 16 + 16 + 8; x < 160; ++x) {
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            inked = image.pixelColor(x, y) != background;
        // Counts the blank columns in a row; any inked pixel in a column sets it back to 0. A gap
        // is taken into account only when ink follows it, so the blank stretch after the count is
        // left out. Eight blank columns and then the bracket give a gap of 8.
        gap = inked ? 0 : gap + 1;
        if (inked)
            widestGap = std::max(widestGap, previousGap);
        previousGap = gap;
    }
    // The range leaves room for the blank margins that the glyphs on both sides of the gap bring
    // with them.
    QVERIFY2(widestGap >= 7 && widestGap <= 10, qPrintable(QString::number(widestGap)));

    // A click on a device line changes nothing.
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    QListView* list = row.listView();
    QSignalSpy clicked(list, &QAbstractItemView::clicked);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QVERIFY(row.isPopoverPresented());
    // A view without a selection model is accepted too, as it can have nothing selected.
    QVERIFY(!list->selectionModel() || !list->selectionModel()->hasSelection());
    QCOMPARE(row.model()->rowCount(), 3);

    // The line's click closes what it opened.
    row.popover()->hide(); // the click outside the popup that reaches the line
    QVERIFY(!row.isPopoverPresented());
    QTest::mouseClick(&row, Qt::LeftButton);
    QVERIFY(row.isPopoverPresented());
    QTest::mouseClick(&row, Qt::LeftButton);
    QVERIFY(!row.isPopoverPresented());
    QVERIFY(!row.popover()->isVisible());

    // From the keyboard: the list takes the focus, Escape closes it and the focus comes back.
    QApplication::setActiveWindow(&row);
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Return);
    // Three devices bring no filter field, so the list gets the focus.
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(row.isPopoverPresented());
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!row.isPopoverPresented());
    // Focus comes back to the line, so the user can go on from where the popover was opened.
    QTRY_VERIFY(row.hasFocus());
}

// Updates arrive while the user may be reading the list, so a new list of the same devices must
// change rows in place and leave the scroll position alone.
void TestPanelLines::devicesListScrollsAndStaysInPlace()
{
    DevicesSubmenu row;
    QList<DeviceInfo> many;
    for (int i = 0; i < 200; ++i)
        many.append(device(i));
    row.setDevices(many);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    QListView* list = row.listView();
    QCOMPARE(list->height(), DevicesSubmenu::maximumListHeight);
    QCOMPARE(list->width(), 260);
    QVERIFY(list->verticalScrollBar()->maximum() > 0);
    // Uniform sizes let the view measure one line and use it for all, which holds only as long as
    // every line has the same height.
    QVERIFY(list->uniformItemSizes());

    // A new list of the same devices, one renamed and one gone offline: rows in place.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scrolled = list->verticalScrollBar()->value();
    // A model reset makes the view drop its current line and selection, so an update of known
    // devices must not cause one.
    QSignalSpy reset(row.model(), &QAbstractItemModel::modelReset);
    // Both changed devices keep their node key and their place; only one name and one online flag
    // differ from the list set before.
    many[100].hostName = u"renamed"_s;
    many[101].online = false;
    row.setDevices(many);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(list->verticalScrollBar()->value(), scrolled);
    QCOMPARE(row.model()->index(100).data().toString(), u"renamed"_s);

    // More devices: the count follows while the popover stays open.
    many.append(device(500));
    row.setDevices(many);
    QCOMPARE(row.accessibleName(), u"Devices (201)"_s);
    QVERIFY(row.isPopoverPresented());
}

// Most rows search for something that only the tablet has, one field at a time. It is listed as
// "kitchen-ipad" although its host name is written "Kitchen-iPad".
void TestPanelLines::devicesFilterMatches_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    const QStringList tablet = {u"kitchen-ipad"_s};
    QTest::addRow("name, other case") << u"KITCHEN"_s << tablet;
    QTest::addRow("host name") << u"n-ipad"_s << tablet;
    QTest::addRow("DNS name") << u"mesh.example"_s << tablet;
    QTest::addRow("second address") << u"fd7a::9"_s << tablet;
    QTest::addRow("system") << u"ios"_s << tablet;
    // Matching is by part of the text, so "device-1" also finds "device-10". The result keeps the
    // order of the list.
    QTest::addRow("several") << u"device-1"_s << QStringList{u"device-1"_s, u"device-10"_s};
    QTest::addRow("none") << u"printer"_s << QStringList();
}

// Types each text into the field and compares the names left. Twelve devices are enough for the
// field to appear.
void TestPanelLines::devicesFilterMatches()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    DevicesSubmenu row;
    row.setDevices(twelveDevices());
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    QLineEdit* field = row.filterField();
    QVERIFY(field->isVisible());
    QCOMPARE(field->placeholderText(), u"Filter devices"_s);
    // Taken before typing, to show that fewer lines do not shrink the list under the pointer.
    const int listHeight = row.listView()->height();

    QTest::keyClicks(field, typed);
    QCOMPARE(shownNames(row), shown);
    // The line counts the network, and the popover keeps its size.
    QCOMPARE(row.accessibleName(), u"Devices (12)"_s);
    QCOMPARE(row.listView()->height(), listHeight);
}

// Follows one popover through its life with the filter: no field at ten devices, a field at
// twelve, keys from elsewhere sent to it, Escape in two steps, and the filter dropped when the
// list is short again.
void TestPanelLines::devicesFilterTakesTheKeys()
{
    QList<DeviceInfo> ten = twelveDevices().mid(0, 10);
    DevicesSubmenu row;
    row.setDevices(ten);
    row.show();
    QApplication::setActiveWindow(&row);
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    QListView* list = row.listView();
    QLineEdit* field = row.filterField();
    // Ten devices need no filter: no field, and typing filters nothing.
    QVERIFY(!field->isVisible());
    // Typing must have no effect here: a filter applied without a visible field could not be seen
    // or cleared.
    list->setFocus();
    QTest::keyClicks(list, u"device-1"_s);
    QCOMPARE(shownNames(row).size(), 10);

    // The eleventh brings the field; keys typed in the list, or with no focus, go there.
    row.setDevices(twelveDevices());
    QTRY_VERIFY(field->isVisible());
    // The keys are sent to the list, yet the text has to land in the field, and the focus with it.
    QTest::keyClicks(list, u"device-1"_s);
    QCOMPARE(field->text(), u"device-1"_s);
    QVERIFY(field->hasFocus());
    QCOMPARE(shownNames(row), QStringList({u"device-1"_s, u"device-10"_s}));
    list->setFocus();
    // Backspace in the list takes the last character off "device-1", and the "2" sent to the
    // popover itself is added, which makes "device-2".
    QTest::keyClick(list, Qt::Key_Backspace);
    QTest::keyClicks(row.popover(), u"2"_s);
    QCOMPARE(field->text(), u"device-2"_s);

    // The menu of a filtered line is that device's.
    QMenu* menu = rightClick(row, 0);
    QVERIFY(menu);
    menu->actions().at(0)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"100.64.0.2"_s);
    menu->close();
    // The menu is a popup on top of the popover. Waiting until the popover is the active one again
    // keeps the next keys from going to the menu.
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(row.popover()));

    // Escape empties the field first, wherever the focus is; the second one closes.
    list->setFocus();
    // The field holds text, so this Escape is used up by clearing it, even though the list has the
    // focus.
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(field->text().isEmpty());
    QVERIFY(row.isPopoverPresented());
    QCOMPARE(shownNames(row).size(), 12);
    QTest::keyClicks(field, u"ipad"_s);
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(field->text().isEmpty());
    QVERIFY(row.isPopoverPresented());
    // The field is already empty, so the same key now closes the popover.
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!row.isPopoverPresented());

    // Opened again from the keyboard: the whole list, the field to type in.
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Return);
    QTRY_VERIFY(row.popover()->isVisible());
    // With a field present, opening by keyboard puts the focus there and not in the list.
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(shownNames(row).size(), 12);

    // Back to ten devices while filtered: the field goes, and with it the filter.
    QTest::keyClicks(field, u"device-1"_s);
    QCOMPARE(shownNames(row).size(), 2);
    row.setDevices(ten);
    // isVisibleTo tells whether the field itself is hidden inside the popover, without depending
    // on the popover being on screen.
    QVERIFY(!field->isVisibleTo(row.popover()));
    // The text typed before would leave only device-1 of these ten, so ten lines show that the
    // filter went with the field.
    QCOMPARE(shownNames(row).size(), 10);
    QCOMPARE(row.accessibleName(), u"Devices (10)"_s);
}

void TestPanelLines::deviceCopyMenu_data()
{
    QTest::addColumn<QStringList>("ips");
    QTest::addColumn<QString>("dns");
    // Each entry: the title, a bar, what the clipboard then holds. Empty: no menu.
    QTest::addColumn<QStringList>("items");
    const QString ip = u"Copy IP Address|100.64.0.2"_s;
    QTest::addRow("IPv4 only") << QStringList{u"100.64.0.2"_s} << QString() << QStringList{ip};
    // Of several IPv6 addresses the first is offered, so fd7a::3 appears in no entry.
    QTest::addRow("IPv4 and IPv6")
        << QStringList{u"100.64.0.2"_s, u"fd7a:115c:a1e0::2"_s, u"fd7a::3"_s} << QString()
        << QStringList{ip, u"Copy IPv6 Address|fd7a:115c:a1e0::2"_s};
    // The dot that ends a full DNS name is left out of the copied text; the next row shows that a
    // name without one is copied unchanged.
    QTest::addRow("DNS name with its dot") << QStringList{u"100.64.0.2"_s} << u"nas.mesh.example."_s
                                           << QStringList{ip, u"Copy DNS Name|nas.mesh.example"_s};
    QTest::addRow("DNS name without")
        << QStringList{u"100.64.0.2"_s} << u"nas"_s << QStringList{ip, u"Copy DNS Name|nas"_s};
    QTest::addRow("no address") << QStringList() << u"nas.mesh.example."_s
                                << QStringList{u"Copy DNS Name|nas.mesh.example"_s};
    // With nothing to copy no menu opens at all, not an empty one.
    QTest::addRow("nothing to copy") << QStringList() << QString() << QStringList();
}

// Opens the menu of the second device and triggers each entry in turn, pairing its title with what
// the clipboard holds right after.
void TestPanelLines::deviceCopyMenu()
{
    QFETCH(QStringList, ips);
    QFETCH(QString, dns);
    QFETCH(QStringList, items);
    DeviceInfo target = device(2);
    target.meshIPs = ips;
    target.dnsName = dns;
    DevicesSubmenu row;
    row.setDevices({device(1), target});
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    // A known text goes in first, so an entry that copies nothing shows up as "before" and not as
    // a value left by another test.
    QGuiApplication::clipboard()->setText(u"before"_s);

    QMenu* menu = rightClick(row, 1);
    if (items.isEmpty()) {
        QVERIFY(!menu);
        QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(row.popover()));
        return;
    }
    QVERIFY(menu);
    QStringList shown;
    for (QAction* action : menu->actions()) {
        // trigger() runs the action without closing the menu, so one opened menu serves for all
        // its entries.
        action->trigger();
        shown.append(action->text() + u'|' + QGuiApplication::clipboard()->text());
    }
    QCOMPARE(shown, items);
    menu->close();
    // Copying leaves the popover open and its texts unselected.
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(row.popover()));
    QVERIFY(!row.listView()->selectionModel()->hasSelection());
}

// A popover placed for one device gets fifty while open. It has to be placed again for its new
// height, or its lower part would leave the screen.
void TestPanelLines::popoverThatGrowsStaysOnScreen()
{
    DevicesSubmenu row;
    row.setDevices({device(1)});
    row.resize(300, row.sizeHint().height());
    const QRect screen = row.screen()->availableGeometry();
    // Low on the screen, where a grown list has no room below.
    row.move(screen.right() - 300, screen.bottom() - 60);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    // The height with one line is the base for the wait below, which asks for 200 more, so it
    // cannot be met before the list has grown.
    const int smallHeight = row.popover()->height();

    QList<DeviceInfo> many;
    for (int i = 0; i < 50; ++i)
        many.append(device(i));
    row.setDevices(many);
    QTRY_VERIFY(row.popover()->height() > smallHeight + 200);
    QVERIFY(screen.contains(row.popover()->geometry()));
    // The line is at the right of the screen, so the popover stands on its left and points right;
    // growing must not move it to the other side.
    QCOMPARE(row.popover()->arrowEdge(), Qt::RightEdge);
}

// Device names get a tooltip only when they are cut short, while profile lines have one in any
// case.
void TestPanelLines::namesCutShortShowInATooltip()
{
    const QString longName = u"a-rather-long-device-name-given-by-someone-in-accounting"_s;
    DevicesSubmenu devices;
    DeviceInfo named = device(1);
    named.hostName = longName;
    devices.setDevices({device(0), named});
    devices.show();
    QTest::mouseClick(&devices, Qt::LeftButton);
    QTRY_VERIFY(devices.popover()->isVisible());
    QListView* list = devices.listView();
    // What a tooltip request at a point shows; empty when it shows none.
    const auto tipAt = [](QWidget* widget, QPoint at) {
        // Sends the request that Qt would send after the pointer rests, and reads the
        // application's one shared tooltip. A tooltip still open would be read as the answer, so
        // the case that expects none is checked before any is shown.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipAt(list->viewport(), list->visualRect(list->model()->index(0, 0)).center()),
             QString());
    QCOMPARE(tipAt(list->viewport(), list->visualRect(list->model()->index(1, 0)).center()),
             longName);

    NetworkProfile longProfile = profile(u"b"_s, false);
    longProfile.loginName = u"someone.with.a.long.name@accounting.department.example"_s;
    ProfilePickerRow picker(u"Connect (2)"_s, u"network"_s, {profile(u"a"_s, false), longProfile},
                            false, {}, {});
    picker.show();
    QTest::mouseClick(&picker, Qt::LeftButton);
    QTRY_VERIFY(picker.popover()->isVisible());
    // A profile's tooltip names its network and account, whole, cut short or not.
    QWidget* whole = picker.lines().at(0)->pickButton();
    QCOMPARE(tipAt(whole, whole->rect().center()), u"Network: net-a\nAccount: user-a"_s);
    QWidget* cut = picker.lines().at(1)->pickButton();
    QCOMPARE(tipAt(cut, cut->rect().center()),
             u"Network: net-b\nAccount: "_s + longProfile.loginName);

    // The same device in two networks: the same two lines, told apart by tooltip and
    // description.
    NetworkProfile home{u"a1"_s, u"home-lab"_s,     u"jo@example.com"_s,
                        false,   u"100.71.8.247"_s, u"vm"_s};
    // The network name contains markup on purpose: read as rich text it would lose its tags, and
    // the tooltip would no longer show the real name.
    NetworkProfile work{u"b2"_s, u"<b>acme</b>"_s,  u"jo@acme.example"_s,
                        false,   u"100.71.8.247"_s, u"vm"_s};
    ProfilePickerRow twins(u"Connect (2)"_s, u"network"_s, {home, work}, false, {}, {});
    twins.show();
    QTest::mouseClick(&twins, Qt::LeftButton);
    QTRY_VERIFY(twins.popover()->isVisible());
    QAbstractButton* first = twins.lines().at(0)->pickButton();
    QAbstractButton* second = twins.lines().at(1)->pickButton();
    // The visible text is the same because both profiles have the same device name and address.
    // Only the tooltip and the description can tell them apart.
    QCOMPARE(first->text(), second->text());
    QCOMPARE(tipAt(first, first->rect().center()),
             u"vm\n100.71.8.247\nNetwork: home-lab\nAccount: jo@example.com"_s);
    // The network's name is the daemon's text: shown as typed.
    QCOMPARE(second->toolTip(),
             PlainText::toolTip(QStringList{u"vm"_s, u"100.71.8.247"_s, u"Network: <b>acme</b>"_s,
                                            u"Account: jo@acme.example"_s}));
    // The description leaves out the device name that the tooltip starts with, and joins the
    // remaining lines with commas.
    QCOMPARE(first->accessibleDescription(),
             u"100.71.8.247, Network: home-lab, Account: jo@example.com"_s);
    QCOMPARE(second->accessibleDescription(),
             u"100.71.8.247, Network: <b>acme</b>, Account: jo@acme.example"_s);
}

void TestPanelLines::eachDeviceTextStaysInItsColumn_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addRow("left to right") << Qt::LeftToRight;
    QTest::addRow("right to left") << Qt::RightToLeft;
}

// Finds where each text is drawn by comparing lines: 1 and 2 differ only in the system's name, 0
// and 1 only in name and address. All the texts are long enough to run into each other if they
// were not cut short.
void TestPanelLines::eachDeviceTextStaysInItsColumn()
{
    QFETCH(Qt::LayoutDirection, direction);
    // Lines that differ in one part only: where their pixels differ is where that part is drawn.
    const auto line = [](int i, const QString& name, const QString& address, const QString& os) {
        DeviceInfo d = device(i);
        d.hostName = name;
        d.meshIPs = {address};
        d.os = os;
        return d;
    };
    const QString longOs = u"Linux 6.1.0-13-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1 "
                           u"(2023-09-29) x86_64 GNU/Linux"_s;
    const QString longName = u"a-rather-long-device-name-given-by-someone-in-accounting"_s;
    const QString longAddress = u"fd7a:115c:a1e0:ab12:4843:cd96:6258:b240"_s;
    DevicesSubmenu devices;
    devices.setDevices(
        {line(0, longName, longAddress, longOs), line(1, {}, {}, longOs), line(2, {}, {}, {})});
    QListView* list = devices.listView();
    // The direction is set on the list alone, before it is shown and grabbed.
    list->setLayoutDirection(direction);
    devices.show();
    QTest::mouseClick(&devices, Qt::LeftButton);
    QTRY_VERIFY(devices.popover()->isVisible());

    const QImage image = list->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const int width = list->viewport()->width();
    const auto lineImage = [&](int row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        // Cuts one line out of the grabbed image. The line's rectangle is logical, so position and
        // size are scaled to the image's device pixels.
        return image.copy(QRect((QPointF(r.topLeft()) * ratio).toPoint(), r.size() * ratio));
    };
    // The columns, counted from the line's leading edge, where two lines differ.
    const auto differing = [&](const QImage& a, const QImage& b) {
        // Each column of device pixels is entered at most once, since the inner loop stops at the
        // first difference.
        QList<int> columns;
        for (int x = 0; x < a.width(); ++x) {
            for (int y = 0; y < a.height(); ++y) {
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    const int at = int(x / ratio);
                    // In a right-to-left line the leading edge is on the right, so the column is
                    // mirrored: in a width of 260, x = 250 becomes 9. One set of checks then
                    // serves both directions.
                    columns.append(direction == Qt::LeftToRight ? at : width - 1 - at);
                    break;
                }
            }
        }
        // Mirrored columns come in falling order; sorting makes first() and last() the two ends in
        // either direction.
        std::sort(columns.begin(), columns.end());
        return columns;
    };
    const QList<int> os = differing(lineImage(1), lineImage(2));
    const QList<int> nameAndAddress = differing(lineImage(0), lineImage(1));
    // An empty list would make first() and last() below invalid, and would mean that the text was
    // not drawn at all.
    QVERIFY(!os.isEmpty() && !nameAndAddress.isEmpty());
    const QString where = u"name and address %1 to %2, system %3 to %4 of %5"_s.arg(
        QString::number(nameAndAddress.first()), QString::number(nameAndAddress.last()),
        QString::number(os.first()), QString::number(os.last()), QString::number(width));
    // The system's name keeps to the trailing part of the line, inside its padding; the name
    // and the address are cut short before it, clear of the dot.
    QVERIFY2(os.first() > width / 2, qPrintable(where));
    // One column of tolerance is allowed at the inner edge of the padding.
    QVERIFY2(os.last() < width - DeviceRow::horizontalPadding + 1, qPrintable(where));
    QVERIFY2(nameAndAddress.first() >= DeviceRow::horizontalPadding + DeviceRow::dotSize,
             qPrintable(where));
    // At least three blank columns have to stay between the texts: if the address ends at 150, the
    // system's name may start at 154 at the earliest.
    QVERIFY2(nameAndAddress.last() + 4 <= os.first(), qPrintable(where));
}

// Checks what assistive technology is told: a plain line is a button, a line with a popover is a
// button that opens a popup, and the name of the Devices line includes its count.
void TestPanelLines::accessibleRoles()
{
    MenuButton button(u"Refresh"_s, u"arrow.clockwise"_s, [] {});
    DevicesSubmenu devices;
    devices.setDevices({device(1)});
    ProfilePickerRow picker(u"Switch network"_s, u"arrow.left.arrow.right"_s, threeProfiles, true,
                            {}, {});
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(plain);
    QCOMPARE(plain->role(), QAccessible::Button);
    QCOMPARE(plain->text(QAccessible::Name), u"Refresh"_s);
    // The two rows have different types, so the list names their common base explicitly; it could
    // not be deduced from the pointers.
    for (PopoverRow* row : std::initializer_list<PopoverRow*>{&devices, &picker}) {
        QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(row);
        QVERIFY(popup);
        QCOMPARE(popup->role(), QAccessible::ButtonMenu);
        QVERIFY(popup->state().hasPopup);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(&devices)->text(QAccessible::Name),
             u"Devices (1)"_s);
    QCOMPARE(QAccessible::queryAccessibleInterface(&picker)->text(QAccessible::Name),
             u"Switch network"_s);
}

void TestPanelLines::focusShowsWhereTheKeyboardIs_data()
{
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<bool>("ring");
    QTest::addRow("a key") << Qt::TabFocusReason << true;
    QTest::addRow("the window opening") << Qt::ActiveWindowFocusReason << true;
    QTest::addRow("a popover closing") << Qt::PopupFocusReason << true;
    QTest::addRow("set by the program") << Qt::OtherFocusReason << true;
    QTest::addRow("a click") << Qt::MouseFocusReason << false;
}

// Every line the keyboard rests on shows it, whatever brought the focus there but a click.
void TestPanelLines::focusShowsWhereTheKeyboardIs()
{
    QFETCH(Qt::FocusReason, reason);
    QFETCH(bool, ring);
    QWidget window;
    auto* button = new MenuButton(
        u"Refresh"_s, u"arrow.clockwise"_s, [] {}, &window);
    auto* value = new DetailValue(&window);
    value->setValue(u"workstation"_s);
    // The value line has to be made focusable first, or setFocus below would do nothing.
    value->setFocusable(true);
    value->move(0, 60);
    value->resize(value->sizeHint());
    auto* other = new MenuButton(
        u"Quit"_s, u"xmark.circle"_s, [] {}, &window);
    other->move(0, 100);
    window.resize(300, 140);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus is real only in an active window, and activation is up to the window system,
    // so it is waited for.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (QWidget* line : std::initializer_list<QWidget*>{button, value}) {
        // Parks the focus on a third line before each comparison. The first image is then taken
        // without focus, and setFocus with the reason from the table is a real change that the
        // line gets to see.
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        const QImage unfocused = line->grab().toImage();
        line->setFocus(reason);
        QTRY_VERIFY(line->hasFocus());
        const QImage focused = line->grab().toImage();
        // Equal images are expected after a click and different ones after any other reason; the
        // message names the class of the line that failed.
        QVERIFY2((focused != unfocused) == ring, line->metaObject()->className());
        if (ring) {
            // A ring on the line's edge, not a change inside it alone.
            const QPoint edge(focused.width() / 2, 1);
            QVERIFY(focused.pixelColor(edge) != unfocused.pixelColor(edge));
        }
    }
}

// Down walks the device lines with the current one marked; Return or the Menu key opens its
// copy menu with its first entry chosen; Escape closes the menu, then the popover.
void TestPanelLines::deviceLinesByKeyboard()
{
    DevicesSubmenu row;
    row.setDevices({device(1), device(2), device(3)});
    row.show();
    QApplication::setActiveWindow(&row);
    row.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&row, Qt::Key_Return);
    QTRY_VERIFY(row.popover()->isVisible());
    QListView* list = row.listView();
    QTRY_VERIFY(list->hasFocus());
    // The first line is current as soon as the list has the focus, so Return would work without
    // pressing an arrow key.
    QCOMPARE(list->currentIndex().row(), 0);
    // Grabs only the rectangle of one line, so a change in its neighbour cannot affect the
    // comparison.
    const auto lineImage = [&](int line) {
        const QRect rect = list->visualRect(list->model()->index(line, 0));
        return list->viewport()->grab(rect).toImage();
    };
    const QImage firstMarked = lineImage(0);
    const QImage secondPlain = lineImage(1);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    // Both lines have to change: the mark leaves the first and appears on the second.
    QVERIFY(lineImage(0) != firstMarked);
    QVERIFY(lineImage(1) != secondPlain);

    QGuiApplication::clipboard()->setText(u"before"_s);
    QTest::keyClick(list, Qt::Key_Return);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // The menu opens with an entry already chosen, so a second Return would be enough to copy.
    QVERIFY(menu->activeAction());
    menu->activeAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"100.64.0.2"_s);
    menu->close();
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(row.popover()));

    // The Menu key: the current line's menu, wherever the pointer is.
    QTest::keyClick(list, Qt::Key_Down);
    const QPoint at = list->visualRect(list->currentIndex()).center();
    // The event has the keyboard as its reason and goes to the list, as for a real Menu key. After
    // the second Down the current line is device-3, whose address is checked below.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
    QApplication::sendEvent(list, &key);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QVERIFY(menu->activeAction());
    menu->activeAction()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"100.64.0.3"_s);
    menu->close();
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(row.popover()));
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!row.isPopoverPresented());
}

// With the filter field, Down leads from it into the list and Up back; a filter that matches
// nothing says so.
void TestPanelLines::filterFieldAndNoMatches()
{
    DevicesSubmenu row;
    row.setDevices(twelveDevices());
    row.show();
    QApplication::setActiveWindow(&row);
    row.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&row, Qt::Key_Return);
    QTRY_VERIFY(row.popover()->isVisible());
    QLineEdit* field = row.filterField();
    QListView* list = row.listView();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Down);
    QTRY_VERIFY(list->hasFocus());
    QCOMPARE(list->currentIndex().row(), 0);
    // Up leaves the list only because the current line is the first one.
    QTest::keyClick(list, Qt::Key_Up);
    QTRY_VERIFY(field->hasFocus());

    QLabel* empty = row.emptyText();
    QVERIFY(!empty->isVisible());
    QTest::keyClicks(field, u"no-such-device"_s);
    QCOMPARE(shownNames(row), QStringList());
    QTRY_VERIFY(empty->isVisible());
    QCOMPARE(empty->text(), u"No matching devices"_s);
    // The same text is set as the list's description, because the label lies over the list and is
    // not where the focus is. It has to be cleared again once lines are back.
    QCOMPARE(list->accessibleDescription(), u"No matching devices"_s);
    // Over the list, inside the popover's unchanged size.
    QVERIFY(list->viewport()->rect().contains(empty->geometry()));
    // Down has no line to go to: the focus stays in the field.
    QTest::keyClick(field, Qt::Key_Down);
    QVERIFY(field->hasFocus());
    field->clear();
    QTRY_VERIFY(!empty->isVisible());
    QVERIFY(list->accessibleDescription().isEmpty());
    QCOMPARE(shownNames(row).size(), 12);
}

// Popovers and the copy menu are popups, which Qt leaves out of the application's tree: a
// reader must find them as windows of the application.
void TestPanelLines::popoversAreWindowsOfTheApplication()
{
    DevicesSubmenu row;
    row.setDevices({device(1), device(2)});
    row.show();
    // The interface of the application object is the root of the tree in which readers look for
    // windows.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    QVERIFY(application);
    // Reads the children afresh on each call, since popups enter and leave the tree as they open
    // and close.
    const auto children = [&] {
        QList<QObject*> objects;
        for (int i = 0; i < application->childCount(); ++i)
            objects.append(application->child(i)->object());
        return objects;
    };
    // A closed popover must not be listed, although the object already exists.
    QVERIFY(!children().contains(row.popover()));
    QTest::mouseClick(&row, Qt::LeftButton);
    QTRY_VERIFY(row.popover()->isVisible());
    QVERIFY(children().contains(row.popover()));
    QAccessibleInterface* popover = QAccessible::queryAccessibleInterface(row.popover());
    QCOMPARE(popover->role(), QAccessible::Window);
    QCOMPARE(popover->text(QAccessible::Name), u"Devices"_s);
    // Looking a child up by index and asking for its index have to agree, or a reader walking the
    // tree would lose its place.
    QCOMPARE(application->indexOfChild(popover), children().indexOf(row.popover()));
    QCOMPARE(popover->parent()->object(), qApp);
    // The focus as reported by the application follows the topmost popup: the popover here, and
    // the menu once it is open.
    QCOMPARE(application->focusChild(), popover);

    QMenu* menu = rightClick(row, 0);
    QVERIFY(menu);
    QVERIFY(children().contains(menu));
    QCOMPARE(application->focusChild()->object(), menu);
    menu->close();
    row.setPopoverPresented(false);
    // Closing takes the popover out of the tree again, so no reader is led to a window that is
    // gone.
    QTRY_VERIFY(!children().contains(row.popover()));
}

// In the first row the left edge is 1600 - 268 = 1332. An anchor from y = 100, 28 high, has its
// middle at 113, and the expected top of 85 is 28 above that.
void TestPanelLines::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<Qt::Edge>("arrow");

    // Screen 0,0 1920x1080; the popover is 268 x 200.
    QTest::addRow("room on the leading side")
        << QRect(1600, 100, 300, 28) << Qt::LeftToRight << QPoint(1332, 85) << Qt::RightEdge;
    // 100 - 268 would be off the screen, so the popover goes to the other side, at 100 + 300 =
    // 400, and its arrow to the left edge.
    QTest::addRow("no room on the left: other side")
        << QRect(100, 100, 300, 28) << Qt::LeftToRight << QPoint(400, 85) << Qt::LeftEdge;
    QTest::addRow("right to left: leading is right")
        << QRect(400, 100, 300, 28) << Qt::RightToLeft << QPoint(700, 85) << Qt::LeftEdge;
    // On the right it would reach 1610 + 300 + 268 = 2178, past 1920, so it goes to the left, at
    // 1610 - 268 = 1342.
    QTest::addRow("right to left at the right edge")
        << QRect(1610, 100, 300, 28) << Qt::RightToLeft << QPoint(1342, 85) << Qt::RightEdge;
    // The usual offset gives a top of 1035; with a height of 200 the lowest that fits is 1080 -
    // 200 = 880.
    QTest::addRow("near the bottom: pushed up")
        << QRect(1600, 1050, 300, 28) << Qt::LeftToRight << QPoint(1332, 880) << Qt::RightEdge;
    // The usual offset gives a top of -15, which is raised to 0.
    QTest::addRow("near the top: pushed down")
        << QRect(1600, 0, 300, 28) << Qt::LeftToRight << QPoint(1332, 0) << Qt::RightEdge;
}

void TestPanelLines::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QPoint, topLeft);
    QFETCH(Qt::Edge, arrow);
    const QSize size(268, 200);
    const QRect screen(0, 0, 1920, 1080);
    // The function gets everything as arguments, the screen included, so the results do not depend
    // on the machine the test runs on.
    const Popover::Placement placed = Popover::place(anchor, size, screen, direction);
    QCOMPARE(placed.topLeft, topLeft);
    QCOMPARE(placed.arrowEdge, arrow);
    QVERIFY(screen.contains(QRect(placed.topLeft, size)));
    // The arrow points at the line's middle whenever the popover can reach it.
    const int tip = placed.topLeft.y() + placed.arrowY;
    // The arrow keeps 16 away from the popover's ends. For the anchor at the top of the screen the
    // middle is at 13, so an arrow held at 16 misses it by 3 and is accepted as being at its
    // limit.
    QVERIFY(std::abs(tip - anchor.center().y()) <= 1 || placed.arrowY == 16 ||
            placed.arrowY == size.height() - 16);
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// meta-object code for the class, which is declared in this source and not in a header.
QTEST_MAIN(TestPanelLines)
#include "tst_panellines.moc"
