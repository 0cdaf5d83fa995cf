#include "PanelWorld.h"
#include "PeakMemory.h"
#include "models/DeviceListModel.h"
#include "ui/AuthKeyView.h"
#include "ui/DevicesSubmenu.h"
#include "ui/MenuBarView.h"
#include "ui/PlainText.h"
#include "ui/Popover.h"
#include "ui/ProfileLine.h"
#include "ui/ProfilePickerRow.h"
#include "ui/UpdateDialog.h"
#include "ui/UpdateDialogSeam.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// Far more than any step here needs, far less than reading a device file takes (1.5 GB).
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds freed memory in quarantine (256 MiB by default): churn shows as growth.
constexpr double memoryBoundMiB = 320;
#else
constexpr double memoryBoundMiB = 64;
#endif

const QChar ellipsis(0x2026);

// Long enough that whatever follows it is cut short in its line.
const QString longPrefix = u"a-rather-long-device-name-given-by-someone-in-accounting "_s;

// A tooltip (or any text whose format Qt guesses) as Qt shows it: rich text when it might be.
QString shownAs(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// The text as a tooltip shows it: each line whole, or its first part and an ellipsis when it
// is longer than a tooltip line can be.
QString inToolTip(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.size() > PlainText::maximumToolTipLine)
            line = line.first(PlainText::maximumToolTipLine) + ellipsis;
    return lines.join(u'\n');
}

// Without the invisible marks that keep a text's direction to itself.
QString withoutIsolates(QString text)
{
    for (const char16_t mark : {u'\u2066', u'\u2067', u'\u2068', u'\u2069'})
        text.remove(QChar(mark));
    return text;
}

// What a tooltip request at a point shows; empty when it shows none.
QString toolTipAt(QWidget* widget, QPoint at)
{
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The tooltip window on screen, if any.
QWidget* shownToolTip()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            return window;
    return nullptr;
}

// Pixels of the probe picture in a widget as drawn: a rich text would draw the picture.
int probePixels(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.blue() > 200 && c.green() < 80;
        }
    }
    return count;
}

// What is wrong with a one-line label showing `text`: it must read it as plain text and show
// it whole, or cut short with an ellipsis inside its width and whole in its tooltip.
QString oneLineProblem(const QLabel* label, const QString& text)
{
    const QString name = label->objectName() + u": "_s;
    if (label->textFormat() != Qt::PlainText)
        return name + u"text format %1"_s.arg(label->textFormat());
    const QString shown = label->text();
    if (label->fontMetrics().horizontalAdvance(shown) > label->contentsRect().width())
        return name + u"wider than its line"_s;
    if (shown == text)
        return label->toolTip().isEmpty() ? QString() : name + u"a tooltip beside a whole text"_s;
    if (!shown.endsWith(ellipsis) || !text.startsWith(shown.chopped(1)))
        return name + u"shows "_s + shown.left(80);
    if (shownAs(label->toolTip()) != inToolTip(text))
        return name + u"tooltip shows "_s + shownAs(label->toolTip()).left(80);
    return {};
}

// Whether the characters [from, to) of a line of text stand left to right in their order.
bool readsInOrder(const QString& text, qsizetype from, qsizetype to)
{
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e7);
    layout.endLayout();
    for (qsizetype i = from; i < to; ++i) {
        if (!(line.cursorToX(int(i)) < line.cursorToX(int(i + 1))))
            return false;
    }
    return true;
}

QModelIndex rowWithId(const QAbstractItemModel* model, const QString& id)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(DeviceListModel::IdRole).toString() == id)
            return index;
    }
    return {};
}

ProfileLine* lineWithId(const ProfilePickerRow* picker, const QString& id)
{
    for (ProfileLine* line : picker->lines())
        if (line->profile().id == id)
            return line;
    return nullptr;
}

} // namespace

// Text from the daemon, peers and servers through every view that shows it: drawn as the
// text itself, never as markup or a picture, inside its own line, with memory flat. The
// controller is driven by the recording fake client.
class TestOutsideText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void toolTipsShowTheirText_data();
    void toolTipsShowTheirText();
    void panelShowsTheDaemonsText_data();
    void panelShowsTheDaemonsText();
    void deviceLinesShowThePeersText_data();
    void deviceLinesShowThePeersText();
    void profileLinesShowTheirText_data();
    void profileLinesShowTheirText();
    void updateDialogShowsTheServersText_data();
    void updateDialogShowsTheServersText();

private:
    // The hostile texts every place is tried with.
    void addHostileRows();

    QTemporaryDir m_dir;
    QString m_probe;
};

void TestOutsideText::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A picture a rich text would draw where the text should be: magenta, unmistakable.
    m_probe = m_dir.filePath(u"probe.png"_s);
    QImage probe(48, 48, QImage::Format_RGB32);
    probe.fill(QColor(255, 0, 255));
    QVERIFY(probe.save(m_probe));
}

void TestOutsideText::cleanup()
{
    QToolTip::hideText();
    QTRY_VERIFY(!shownToolTip());
}

void TestOutsideText::addHostileRows()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("bold markup") << u"<b>box</b>"_s;
    QTest::addRow("picture of a device file") << u"<img src=\"/dev/zero\">"_s;
    QTest::addRow("picture of a file") << u"<img src=\""_s + m_probe + u"\">"_s;
    QTest::addRow("link") << u"<a href=\"https://example.invalid/\">click</a>"_s;
    QTest::addRow("entities") << u"&amp;lt;b&amp;gt; &lt;i&gt;x&lt;/i&gt; &#65;"_s;
    QTest::addRow("right-to-left override") << u"abc\u202Edef.exe"_s;
    QTest::addRow("10,000 characters") << u"w"_s.repeated(10000);
}

void TestOutsideText::toolTipsShowTheirText_data()
{
    addHostileRows();
    // Qt looks for markup on the first line only; a later line must not slip through either.
    QTest::addRow("markup on a later line") << u"ok\n<b>box</b>"_s;
    QTest::addRow("an entity alone") << u"&lt;b&gt;"_s;
    QTest::addRow("runs of spaces and lines") << u"<b>  two  spaces\n\n  and lines</b>"_s;
    QTest::addRow("plain") << u"build-server"_s;
}

void TestOutsideText::toolTipsShowTheirText()
{
    QFETCH(QString, text);
    const QString tip = PlainText::toolTip(text);
    QCOMPARE(shownAs(tip), inToolTip(text));
    if (!text.contains(u'<') && !text.contains(u'&'))
        QCOMPARE(tip, inToolTip(text)); // nothing to escape: the desktop's plain tooltip
    // Under another text, as device and profile lines show theirs.
    QCOMPARE(withoutIsolates(shownAs(PlainText::toolTip(QStringList{u"build-server"_s, text}))),
             u"build-server\n"_s + inToolTip(text));

    const PeakMemory memory;
    QToolTip::showText(QPoint(100, 100), tip);
    QWidget* shown = shownToolTip();
    QVERIFY(shown);
    QCOMPARE(probePixels(shown), 0);
    QVERIFY2(memory.growthMiB() < memoryBoundMiB, qPrintable(QString::number(memory.growthMiB())));
}

void TestOutsideText::panelShowsTheDaemonsText_data()
{
    addHostileRows();
}

void TestOutsideText::panelShowsTheDaemonsText()
{
    QFETCH(QString, text);
    PanelWorld world;
    world.setInstalled();
    world.setProfiles(PanelWorld::profileList({u"a1  home  jo*"_s, u"b2  work  jo"_s}));
    world.setStatus(QJsonDocument(QJsonObject{{u"BackendState"_s, text}}).toJson());
    const PeakMemory memory;
    QVERIFY(world.start());
    MenuBarView view(world.manager());
    view.move(600, 40);
    view.show();
    AuthKeyView::Options options;
    options.machineInfoFile = m_dir.filePath(u"machine-info"_s);
    AuthKeyView form(world.manager(), {}, options);
    form.show();
    QApplication::processEvents();
    // What a widget draws in stays inside the panel's margins.
    const auto insideThePanel = [&](const QWidget* widget) {
        const QRect contents = widget->contentsRect();
        const QRect at(widget->mapTo(&view, contents.topLeft()), contents.size());
        return at.left() >= 16 && at.right() < view.width() - 16;
    };

    // A state word the panel does not know, in the header.
    auto* status = view.findChild<QLabel*>(u"status"_s);
    QString problem = oneLineProblem(status, text);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(insideThePanel(status));

    // This device's address and name.
    world.setStatus(PanelWorld::connectedDocument({}, text, text));
    QVERIFY(world.refresh());
    for (const char* name : {"ipAddress", "hostname"}) {
        auto* value = view.findChild<QLabel*>(QLatin1String(name));
        QVERIFY(value->isVisibleTo(&view));
        // Once the lines that came with the connection are laid out.
        QTRY_VERIFY2((problem = oneLineProblem(value, text)).isEmpty(), qPrintable(problem));
        QVERIFY2(insideThePanel(value), name);
        QCOMPARE(QAccessible::queryAccessibleInterface(value)->text(QAccessible::Description),
                 text);
        if (value->text() != text) {
            QVERIFY(!toolTipAt(value, value->rect().center()).isEmpty());
            QCOMPARE(probePixels(shownToolTip()), 0);
        }
    }

    // A failed removal: the client's output is the error, in the panel and the login form.
    const QString message = u"error: "_s + text;
    world.setOutput(u"remove"_s, message.toUtf8());
    world.manager()->removeProfile(u"b2"_s);
    auto* error = view.findChild<QLabel*>(u"error"_s);
    QTRY_VERIFY(error->isVisibleTo(&view));
    auto* formError = form.findChild<QLabel*>(u"error"_s);
    for (QLabel* label : {error, formError}) {
        QCOMPARE(label->text(), message);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QVERIFY(insideThePanel(error));
    QCOMPARE(QAccessible::queryAccessibleInterface(error)->text(QAccessible::Description), message);
    QCOMPARE(probePixels(&view), 0);
    QCOMPARE(probePixels(&form), 0);
    QVERIFY2(memory.growthMiB() < memoryBoundMiB, qPrintable(QString::number(memory.growthMiB())));
}

void TestOutsideText::deviceLinesShowThePeersText_data()
{
    addHostileRows();
}

void TestOutsideText::deviceLinesShowThePeersText()
{
    QFETCH(QString, text);
    PanelWorld world;
    world.setInstalled();
    // One peer whose name, address and system are the text; one whose long name ends with it.
    world.setStatus(PanelWorld::connectedDocument(
        {{u"k1"_s, text, {text}, true, text},
         {u"k2"_s, longPrefix + text, {u"100.64.0.3"_s}, true, u"linux"_s}}));
    const PeakMemory memory;
    QVERIFY(world.start());
    MenuBarView view(world.manager());
    view.move(600, 40);
    view.show();
    auto* devices = view.findChild<DevicesSubmenu*>(u"devices"_s);
    QTest::mouseClick(devices, Qt::LeftButton);
    QTRY_VERIFY(devices->popover()->isVisible());
    QListView* list = devices->listView();
    const QModelIndex peer = rowWithId(list->model(), u"k1"_s);
    const QModelIndex cutPeer = rowWithId(list->model(), u"k2"_s);
    QVERIFY(peer.isValid() && cutPeer.isValid());
    QCOMPARE(peer.data().toString(), text);
    QCOMPARE(peer.data(DeviceListModel::AddressRole).toString(), text);
    QCOMPARE(peer.data(DeviceListModel::OsRole).toString(), text);

    // A screen reader hears the texts as they are.
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->child(peer.row());
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), text);
    QVERIFY(cell->text(QAccessible::Description).startsWith(text + u", "_s + text));

    // What is cut short shows whole in the tooltip, under the name: here every line is the
    // text, and at 10,000 characters each of the three is cut.
    const QString tip =
        withoutIsolates(shownAs(toolTipAt(list->viewport(), list->visualRect(peer).center())));
    const QString whole = inToolTip(QStringList{text, text, text}.join(u'\n'));
    if (text.size() > 1000)
        QCOMPARE(tip, whole);
    if (!tip.isEmpty()) {
        const QStringList lines = tip.split(u'\n');
        QVERIFY(lines.size() <= 3);
        QCOMPARE(lines, QStringList(lines.size(), inToolTip(text)));
        QCOMPARE(probePixels(shownToolTip()), 0);
    }
    const QString cutTip = toolTipAt(list->viewport(), list->visualRect(cutPeer).center());
    QCOMPARE(withoutIsolates(shownAs(cutTip)), inToolTip(longPrefix + text));
    QVERIFY(shownToolTip());
    QCOMPARE(probePixels(shownToolTip()), 0);
    QCOMPARE(probePixels(devices->popover()), 0);
    QVERIFY2(memory.growthMiB() < memoryBoundMiB, qPrintable(QString::number(memory.growthMiB())));
}

void TestOutsideText::profileLinesShowTheirText_data()
{
    addHostileRows();
}

void TestOutsideText::profileLinesShowTheirText()
{
    QFETCH(QString, text);
    PanelWorld world;
    world.setInstalled();
    world.setStatus(PanelWorld::stoppedDocument());
    // The account is the line's title; the network its subtitle.
    world.setProfiles(PanelWorld::profileList(
        {u"p1  net-one  "_s + text, u"p2  net-two  "_s + longPrefix + text}));
    const PeakMemory memory;
    QVERIFY(world.start());
    MenuBarView view(world.manager());
    view.move(600, 40);
    view.show();
    auto* picker = view.findChild<ProfilePickerRow*>(u"connect"_s);
    QVERIFY(picker->isVisibleTo(&view));
    QTest::mouseClick(picker, Qt::LeftButton);
    QTRY_VERIFY(picker->popover()->isVisible());
    ProfileLine* line = lineWithId(picker, u"p1"_s);
    ProfileLine* cutLine = lineWithId(picker, u"p2"_s);
    QVERIFY(line && cutLine);
    QCOMPARE(line->profile().loginName, text);

    QAbstractButton* pick = line->pickButton();
    QCOMPARE(QAccessible::queryAccessibleInterface(pick)->text(QAccessible::Name), text);
    // The tooltip names the network and the account, whole, as typed.
    const QString tip = withoutIsolates(shownAs(toolTipAt(pick, pick->rect().center())));
    QCOMPARE(tip, inToolTip(u"Network: net-one\nAccount: "_s + text));
    QCOMPARE(probePixels(shownToolTip()), 0);
    QAbstractButton* cutPick = cutLine->pickButton();
    QCOMPARE(withoutIsolates(shownAs(toolTipAt(cutPick, cutPick->rect().center()))),
             inToolTip(u"Network: net-two\nAccount: "_s + longPrefix + text));
    QVERIFY(shownToolTip());
    QCOMPARE(probePixels(shownToolTip()), 0);
    QCOMPARE(probePixels(picker->popover()), 0);
    QVERIFY2(memory.growthMiB() < memoryBoundMiB, qPrintable(QString::number(memory.growthMiB())));
}

void TestOutsideText::updateDialogShowsTheServersText_data()
{
    addHostileRows();
    // A closing isolate of its own would end the one that holds the text in its place.
    QTest::addRow("isolate closed early") << u"1.0\u2069\u202Eelbaliava"_s;
    QTest::addRow("right-to-left version") << u"\u05D2\u05E8\u05E1\u05D4 2"_s;
}

void TestOutsideText::updateDialogShowsTheServersText()
{
    QFETCH(QString, text);
    UpdateDialogSeam seam;
    const PeakMemory memory;
    UpdateDialog::show(UpdateCheck::Outdated{u"1.4.0"_s, text});
    UpdateDialog::show(UpdateCheck::Error{text});
    QCOMPARE(seam.shownBoxes().size(), 2);
    const QString tail = u" is available. You have 1.4.0."_s;
    const QStringList expected = {u"Version "_s + text + tail,
                                  u"Couldn't check for updates: "_s + text};
    for (qsizetype i = 0; i < 2; ++i) {
        const UpdateDialogSeam::ShownBox& box = seam.shownBoxes().at(i);
        QCOMPARE(box.informativeTextFormat, Qt::PlainText);
        QCOMPARE(withoutIsolates(box.informativeText), withoutIsolates(expected.at(i)));
    }
    // The sentence around the version reads as written, whatever the version holds.
    const QString sentence = seam.shownBoxes().at(0).informativeText;
    QVERIFY(sentence.endsWith(tail));
    QVERIFY(readsInOrder(sentence, sentence.size() - tail.size(), sentence.size() - 1));
    QVERIFY2(memory.growthMiB() < memoryBoundMiB, qPrintable(QString::number(memory.growthMiB())));
}

QTEST_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
