/*
 * Shows a MenuBarView over a PanelWorld, whose fake client answers with documents the test picks,
 * and checks the panel's lines, sizes, focus and dialogs and the client runs that clicks cause. A
 * test first sets the installed client, status and profiles it needs, then starts the world and
 * shows the view; later states come from a new setStatus followed by refresh. Results are read
 * back from widgets found by object name, from signal spies or from the recorded client calls.
 * Each data row gets a PanelWorld of its own, but the application palette and the URL handler
 * belong to the whole process, so the tests that change them put them back.
 */
#include "ManifestServer.h"
#include "PanelWorld.h"
#include "models/DeviceListModel.h"
#include "models/TrayMenuModel.h"
#include "tray/PanelWindow.h"
#include "ui/AuthKeyWindow.h"
#include "ui/DevicesSubmenu.h"
#include "ui/MenuBarView.h"
#include "ui/PanelActions.h"
#include "ui/PlainText.h"
#include "ui/Popover.h"
#include "ui/ProfileLine.h"
#include "ui/ProfilePickerRow.h"
#include "ui/TextStyles.h"
#include "ui/UpdateDialogSeam.h"
#include "update/UpdateService.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The star marks the current profile, a1. Connect offers all three, while Switch network leaves
// the current one out and offers b2 and c3.
const QByteArray threeProfiles =
    PanelWorld::profileList({u"a1  home-lab   jo@example.com*"_s,
                             u"b2  acme-corp  jo@acme.example"_s, u"c3  lab-test   jo"_s});
// With no profile besides the current one there is nothing to switch to, so a connected panel has
// no Switch network line.
const QByteArray onlyCurrent = PanelWorld::profileList({u"a1  home-lab  jo@example.com*"_s});

// Three differing shapes: alpha with several addresses, beta with none, gamma offline and without
// an OS. The order matters, since tests read the model by row and cut the list with mid(1).
QList<PanelWorld::Peer> threePeers()
{
    return {{u"k1"_s, u"alpha"_s, {u"100.64.0.2"_s, u"fd7a::2"_s, u"10.1.1.1"_s}, true, u"linux"_s},
            {u"k2"_s, u"beta"_s, {}, true, u"macOS"_s},
            {u"k3"_s, u"gamma"_s, {u"100.64.0.4"_s}, false, QString()}};
}

// Records every URL the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In the order of opening, so a test can check both how many URLs were opened and which.
    QList<QUrl> opened;
public Q_SLOTS:
    // Must stay a slot of this name: QDesktopServices finds it through the meta object from the
    // string "open" given to setUrlHandler.
    void open(const QUrl& url) { opened.append(url); }
};

// Counts what would move the panel's widgets on screen.
class MoveCounter : public QObject
{
public:
    // A sum over all the widgets the filter is installed on; a panel that stays still leaves it at
    // 0.
    int events = 0;
    // Watches without interfering: the base class answer lets the event go on to its widget, so
    // counting does not change the layout being measured.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        // A layout request counts even if the geometry ends up the same, so needless relayouts are
        // found as well as visible jumps.
        case QEvent::LayoutRequest:
            ++events;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The main menu against a controller driven by the recording fake client: which lines each
// state shows, in which order and with which titles, and which client run each click makes.
class TestMenuBarView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls private slots by name: init and cleanup run around each test row, and a slot
    // ending in _data fills the table for the test of the same name.
    void init();
    void cleanup();

    void linesOfEachState_data();
    void linesOfEachState();
    void clicksRunTheirCommands_data();
    void clicksRunTheirCommands();
    void errorLineShowsTheMessage_data();
    void errorLineShowsTheMessage();
    void statusProblemLine_data();
    void statusProblemLine();
    void heightFollowsChangesWhileHidden_data();
    void heightFollowsChangesWhileHidden();
    void devicesRowFollowsTheConnection();
    void oneDeviceListPerStatus();
    void unchangedPollsMoveNothing();
    void websiteOpensTheSetAddress_data();
    void websiteOpensTheSetAddress();
    void escapeClosesThePopoverThenThePanel();
    void detailValues_data();
    void detailValues();
    void coloursFollowThePalette();
    void useAuthKeyOpensTheWindow();
    void oneUpdateCheckAtATime();
    void homeAndEndGoToTheFirstAndLastLine();
    void panelWindowTellsReadersTheState();
    void firstLaunchWithoutClientSaysWhatToDo();

private:
    // Null when the world does not start, so callers check the result before using it. Anything
    // the first status should reflect has to be set on m_world beforehand.
    std::unique_ptr<MenuBarView> startView();
    // Object names of the shown lines, top to bottom, with their titles.
    static QStringList shownLines(MenuBarView& view);

    // Holds the manager that the views point to. The views from startView are locals of the tests,
    // so they are gone before cleanup resets this.
    std::unique_ptr<PanelWorld> m_world;
};

// Runs again for every data row, so installed clients, outputs, delays and recorded calls do not
// leak from one row into the next.
void TestMenuBarView::init()
{
    m_world = std::make_unique<PanelWorld>();
}

// Qt Test calls this after a failed test too, so the world is taken down whatever the outcome.
void TestMenuBarView::cleanup()
{
    m_world.reset();
}

std::unique_ptr<MenuBarView> TestMenuBarView::startView()
{
    // The world starts before the view is built, so the view's first layout already has a manager
    // with a state to show.
    if (!m_world->start())
        return {};
    auto view = std::make_unique<MenuBarView>(m_world->manager());
    view->move(600, 40);
    view->show();
    // Handles the events that showing has posted, layout requests among them, so callers can read
    // positions and sizes at once.
    QApplication::processEvents();
    return view;
}

QStringList TestMenuBarView::shownLines(MenuBarView& view)
{
    // Found by object name, kept if shown, then sorted by position: the result is the order on
    // screen, not the order in which the widgets were created.
    QList<QWidget*> shown;
    // The order of this list has no effect on the result. A new line in the panel needs its object
    // name here, or the comparisons will not see it.
    const QStringList names = {
        u"header"_s,          u"statusProblem"_s, u"details"_s, u"devices"_s,       u"error"_s,
        u"switchNetwork"_s,   u"disconnect"_s,    u"connect"_s, u"useAuthKey"_s,    u"refresh"_s,
        u"checkForUpdates"_s, u"website"_s,       u"quit"_s,    u"downloadClient"_s};
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        // Asks whether the widget would show along with the view, so a line hidden by its state
        // drops out even though the widget still exists.
        if (names.contains(widget->objectName()) && widget->isVisibleTo(&view))
            shown.append(widget);
    }
    // Positions are mapped to the view because y() is relative to the parent, and the lines need
    // not share one.
    std::sort(shown.begin(), shown.end(), [&](QWidget* a, QWidget* b) {
        return a->mapTo(&view, QPoint()).y() < b->mapTo(&view, QPoint()).y();
    });
    QStringList result;
    for (QWidget* widget : shown) {
        // Buttons give their title and other widgets their bracketed name, because a label's text
        // varies with the state. A stopped panel with three profiles begins "[header]", "Connect
        // (3)", "Use Auth Key...".
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            result.append(button->text());
        else
            result.append(u'[' + widget->objectName() + u']');
    }
    return result;
}

void TestMenuBarView::linesOfEachState_data()
{
    // The first three columns are what the world is given, the other four what the panel must make
    // of it. pickerIds stays empty where neither picker is shown.
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<QString>("headerIcon");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("pickerIds");

    // These four lines close the panel in every row below, whatever the connection or the
    // installation.
    const QStringList tail = {u"Refresh"_s, u"Check for Updates..."_s, u"Website"_s,
                              u"Quit Corvane Network"_s};
    const QString slash = u"network.slash"_s;
    // The profiles are there to be ignored: without an installed client the Connect line must not
    // appear, even with three of them listed.
    QTest::addRow("not installed, whatever the profiles")
        << false << PanelWorld::stoppedDocument() << threeProfiles << slash << u"Stopped"_s
        << QStringList{u"[header]"_s, u"Use Auth Key..."_s} + tail << QStringList{};
    // Differs from the next row in its status: while a login is needed, the same three profiles
    // bring no Connect line.
    QTest::addRow("NeedsLogin with three profiles")
        << true << PanelWorld::needsLoginDocument() << threeProfiles << slash << u"Needs Login"_s
        << QStringList{u"[header]"_s, u"Use Auth Key..."_s} + tail << QStringList{};
    // The number in the title counts the current profile as well, so a1, b2 and c3 make "Connect
    // (3)".
    QTest::addRow("installed, three profiles one current")
        << true << PanelWorld::stoppedDocument() << threeProfiles << slash << u"Stopped"_s
        << QStringList{u"[header]"_s, u"Connect (3)"_s, u"Use Auth Key..."_s} + tail
        << QStringList{u"a1"_s, u"b2"_s, u"c3"_s};
    QTest::addRow("installed, no profiles")
        << true << PanelWorld::stoppedDocument() << QByteArray() << slash << u"Stopped"_s
        << QStringList{u"[header]"_s, u"Use Auth Key..."_s} + tail << QStringList{};
    // Once connected, Disconnect takes the place of Use Auth Key, and the picker holds two of the
    // three profiles because a1 is already in use.
    QTest::addRow("connected with devices and other profiles")
        << true << PanelWorld::connectedDocument(threePeers()) << threeProfiles << u"network"_s
        << u"Connected"_s
        << QStringList{u"[header]"_s, u"[details]"_s, u"Devices"_s, u"Switch network"_s,
                       u"Disconnect"_s} +
               tail
        << QStringList{u"b2"_s, u"c3"_s};
    // Two lines fall away compared with the row above: no peers means no Devices, and no other
    // profile means no Switch network.
    QTest::addRow("connected, only the current profile, no devices")
        << true << PanelWorld::connectedDocument({}) << onlyCurrent << u"network"_s
        << u"Connected"_s << QStringList{u"[header]"_s, u"[details]"_s, u"Disconnect"_s} + tail
        << QStringList{};
    // Running alone does not count as connected: the header keeps its slashed icon, and neither
    // details nor Disconnect appear.
    QTest::addRow("running without a connection")
        << true << QByteArray(R"({"BackendState":"Running"})") << QByteArray() << slash
        << u"Connecting..."_s << QStringList{u"[header]"_s, u"Use Auth Key..."_s} + tail
        << QStringList{};
}

void TestMenuBarView::linesOfEachState()
{
    QFETCH(bool, installed);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, profiles);
    QFETCH(QString, headerIcon);
    QFETCH(QString, statusText);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, pickerIds);
    // Set before startView, like the status and the profiles, so that the very first state of the
    // view is the one under test.
    if (installed)
        m_world->setInstalled();
    m_world->setStatus(status);
    m_world->setProfiles(profiles);
    auto view = startView();
    QVERIFY(view);

    QCOMPARE(shownLines(*view), lines);
    QCOMPARE(view->findChild<QLabel*>(u"title"_s)->text(), u"Corvane Network"_s);
    QCOMPARE(view->findChild<QLabel*>(u"status"_s)->text(), statusText);
    // The icon is compared by the name kept in the label's "symbol" property, which spares the
    // test from comparing pixels.
    QCOMPARE(view->findChild<QLabel*>(u"headerIcon"_s)->property("symbol").toString(), headerIcon);
    QCOMPARE(view->width(), 300);

    // Where neither picker is expected, this finds the hidden Connect row; the visibility check
    // below then leaves ids empty, as such rows expect.
    auto* picker = view->findChild<ProfilePickerRow*>(
        lines.contains(u"Switch network"_s) ? u"switchNetwork"_s : u"connect"_s);
    QStringList ids;
    if (picker->isVisibleTo(view.get())) {
        for (ProfileLine* line : picker->lines())
            ids.append(line->profile().id);
    }
    QCOMPARE(ids, pickerIds);

    // The tray's native menu offers the same commands, in the same order, with the same titles.
    QStringList commands = lines;
    // Drops what is not compared with the native menu: the bracketed lines, which are not buttons,
    // and Devices.
    commands.removeIf(
        [](const QString& line) { return line.startsWith(u'[') || line == u"Devices"; });
    QStringList menuCommands;
    // Built from the same manager as the view, so a difference between the two lists comes from
    // their own rules and not from a different state.
    const TrayMenuModel::State state = TrayMenuModel::State::of(*m_world->manager());
    for (const TrayMenuModel::Entry& entry : TrayMenuModel::entries(state)) {
        // The two pickers are let in by key and the other lines by their Panel command. For a
        // stopped client with three profiles that gives six labels: "Connect (3)", "Use Auth
        // Key..." and the four of the tail.
        if (entry.command == TrayMenuModel::Command::Panel || entry.key == u"switchNetwork"_s ||
            entry.key == u"connect"_s)
            menuCommands.append(entry.label);
    }
    QCOMPARE(menuCommands, commands);
    // The height follows the lines: nothing clipped, nothing left over.
    QTRY_COMPARE(view->height(), view->layout()->totalSizeHint().height());
}

void TestMenuBarView::clicksRunTheirCommands_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("profileLine"); // -1: the line itself
    QTest::addColumn<bool>("remove");
    // The actions expected after the click, in order. An empty list means that no action may run.
    QTest::addColumn<QStringList>("runs");
    // Compared with the last argument of the first run; a null string skips that check.
    QTest::addColumn<QString>("argument");

    const QByteArray connected = PanelWorld::connectedDocument(threePeers());
    const QByteArray stopped = PanelWorld::stoppedDocument();
    QTest::addRow("Disconnect") << connected << u"disconnect"_s << -1 << false
                                << QStringList{u"down"_s} << QString();
    // Index 1 counts within this picker, which leaves out the current a1: b2 is 0 and c3 is 1. A
    // pick selects the profile first and then connects.
    QTest::addRow("Switch network: pick") << connected << u"switchNetwork"_s << 1 << false
                                          << QStringList{u"switch"_s, u"up"_s} << u"c3"_s;
    // Index 0 is b2 here, again because a1 is missing from the list. Its id ends the path given to
    // the client.
    QTest::addRow("Switch network: remove") << connected << u"switchNetwork"_s << 0 << true
                                            << QStringList{u"remove"_s} << u"/api/v0/profiles/b2"_s;
    // The Connect picker includes the current profile, so index 0 is a1. It is still switched to
    // before going up.
    QTest::addRow("Connect: pick the current one")
        << stopped << u"connect"_s << 0 << false << QStringList{u"switch"_s, u"up"_s} << u"a1"_s;
    // Index 2 exists in this picker alone, as Switch network has two lines for the same profiles.
    QTest::addRow("Connect: remove") << stopped << u"connect"_s << 2 << true
                                     << QStringList{u"remove"_s} << u"/api/v0/profiles/c3"_s;
    QTest::addRow("Refresh, profiles not due")
        << stopped << u"refresh"_s << -1 << false << QStringList{} << QString();
}

void TestMenuBarView::clicksRunTheirCommands()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, line);
    QFETCH(int, profileLine);
    QFETCH(bool, remove);
    QFETCH(QStringList, runs);
    QFETCH(QString, argument);
    m_world->setInstalled();
    m_world->setStatus(status);
    m_world->setProfiles(threeProfiles);
    auto view = startView();
    QVERIFY(view);
    // Forgets the runs made while starting, so call 0 below is the first one the click caused.
    m_world->client().clearCalls();

    auto* target = view->findChild<QAbstractButton*>(line);
    QVERIFY(target && target->isVisibleTo(view.get()));
    QTest::mouseClick(target, Qt::LeftButton);
    if (profileLine >= 0) {
        // The line clicked so far opened a popover; the choice itself is made on one of the
        // profile lines inside it.
        auto* picker = qobject_cast<ProfilePickerRow*>(target);
        QVERIFY(picker->isPopoverPresented());
        ProfileLine* chosen = picker->lines().at(profileLine);
        // Each profile line has two buttons, one to pick the profile and one to remove it, and the
        // remove column chooses between them.
        QTest::mouseClick(remove ? chosen->removeButton() : chosen->pickButton(), Qt::LeftButton);
        // Checked without waiting: the popover has to close within the click, not when the
        // client's run is done.
        QVERIFY(!picker->isPopoverPresented());
    }
    // Every action ends with a refresh; Refresh is one, without the profile list.
    QTRY_VERIFY(m_world->client().kinds().contains(u"status"_s));
    // actionKinds leaves out the status reads: after Disconnect the client has also run "status",
    // but the list compared here is just "down".
    QTRY_COMPARE(m_world->actionKinds(), runs);
    if (!argument.isEmpty()) {
        // For a pick this is the switch run, whose last argument is the profile id; the up run
        // that follows is not looked at.
        const QStringList arguments = m_world->client().calls().at(0).arguments;
        QCOMPARE(arguments.last(), argument);
    }
    // Compares all kinds, not just actions: one status read and nothing else, so the profile list
    // was not fetched again.
    if (line == u"refresh"_s)
        QCOMPARE(m_world->client().kinds(), QStringList{u"status"_s});
}

void TestMenuBarView::errorLineShowsTheMessage_data()
{
    // True sends the text through a failing client run, false sets it on the manager directly.
    // Both ways have to end in the same line.
    QTest::addColumn<bool>("fromAction");
    QTest::addColumn<QString>("message");
    QTest::addRow("a failed removal") << true << u"Response status 404: no such profile"_s;
    // What the auth key window may set; an empty text still counts as a message.
    QTest::addRow("empty text") << false << QString(u""_s);
    // A word wider than the line breaks inside it rather than running off the panel.
    QTest::addRow("a word wider than the line")
        << false
        << u"error: no profile 3kD9xQ2mW7rT4vN8bL3pZ6yH1cF5gJ0sA4eU7iO2wR9tYq7rT4vN8bL3pZ6yH1c"
           u"F5gJ0sA4eU7iO2wR9tYq; see the-daemon-log-at-/var/log/corvane-daemon.log"_s;
}

void TestMenuBarView::errorLineShowsTheMessage()
{
    QFETCH(bool, fromAction);
    QFETCH(QString, message);
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument({}));
    m_world->setProfiles(threeProfiles);
    auto view = startView();
    QVERIFY(view);
    auto* error = view->findChild<QLabel*>(u"error"_s);
    QVERIFY(!error->isVisibleTo(view.get()));
    // Taken while the error line is hidden, so the growth measured later is that of the line
    // alone.
    const int before = view->height();
    if (fromAction) {
        // The removal prints this text instead of succeeding, and the manager is expected to pass
        // it on unchanged as its error message.
        m_world->setOutput(u"remove"_s, message.toUtf8());
        m_world->manager()->removeProfile(u"b2"_s);
    } else {
        m_world->manager()->setErrorMessage(message);
    }
    QTRY_VERIFY(error->isVisibleTo(view.get()));
    QCOMPARE(error->text(), message);
    // The whole message is offered to screen readers too, whatever the wrapping does to it on
    // screen.
    QCOMPARE(QAccessible::queryAccessibleInterface(error)->text(QAccessible::Description), message);
    QCOMPARE(shownLines(*view).mid(0, 3),
             (QStringList{u"[header]"_s, u"[details]"_s, u"[error]"_s}));
    // A padded line and its divider.
    QVERIFY(error->height() >= 16);
    QTRY_VERIFY(view->height() > before + 16);

    // The whole text shows, inside its padding: as much red ink as the text drawn on one
    // long line, and none in the margins.
    const auto isInk = [](const QColor& c) { return c.red() - c.green() >= 60; };
    const QImage image = error->grab().toImage();
    // The grabbed image is in device pixels while the margins below are in widget units. At a
    // ratio of 2, pixel 31 lies at unit 15.
    const qreal ratio = image.devicePixelRatio();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isInk(image.pixelColor(x, y)))
                continue;
            ++inked;
            const QPoint at(int(x / ratio), int(y / ratio));
            // Ink has to stay 7 units clear of the top and bottom edges and 15 clear of the right
            // one, where a word that did not break would run out.
            QVERIFY2(at.y() >= 7 && at.y() < error->height() - 7 && at.x() < error->width() - 15,
                     qPrintable(u"ink at %1,%2"_s.arg(at.x()).arg(at.y())));
        }
    }
    // Wide enough to hold the message without wrapping, and scaled by the same ratio so that the
    // glyphs are drawn at the same size as in the label.
    QImage reference(QSize(4000, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
    reference.setDevicePixelRatio(ratio);
    // Filled with the label's own background, so antialiased edges blend towards the same colour
    // and pass or miss the ink test in the same way.
    reference.fill(image.pixelColor(0, 0));
    {
        // The inner braces end the painter before the pixels of the image are read.
        QPainter painter(&reference);
        painter.setFont(error->font());
        painter.setPen(error->palette().color(QPalette::WindowText));
        painter.drawText(QPoint(4, 30), message);
    }
    int expected = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            expected += isInk(reference.pixelColor(x, y));
    // A tenth of slack covers edge pixels that come out differently once the text is wrapped: 1000
    // expected pixels need at least 900. A cut off line of text would lose more. An empty message
    // compares 0 with 0 and passes.
    QVERIFY2(inked >= expected * 0.9, qPrintable(u"%1 of %2"_s.arg(inked).arg(expected)));
}

void TestMenuBarView::statusProblemLine_data()
{
    const QString clientMissing = u"The Corvane client is missing. Install the Corvane daemon "
                                  u"and its client from the download page."_s;
    // Output, delay and clientGone describe how the status read goes wrong; the two text columns
    // say how the panel words it.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<double>("delay");
    QTest::addColumn<bool>("clientGone");
    QTest::addColumn<QString>("hint");
    // The tooltip's text; null: what the runner itself reported, whatever its words.
    QTest::addColumn<QString>("clientText");
    // The client's output ends in a newline and the expected text does not, so the trimming is
    // checked as well.
    QTest::addRow("daemon not running")
        << QByteArray("dial unix /var/run/corvane.sock: connect: connection refused\n") << 0.0
        << false << u"The Corvane daemon is not running"_s
        << u"dial unix /var/run/corvane.sock: connect: connection refused"_s;
    QTest::addRow("client missing") << QByteArray() << 0.0 << true << clientMissing << QString();
    // The document itself is good. The delay of 2 seconds against the timeout of 500 milliseconds
    // set in the test is what makes the read fail.
    QTest::addRow("timed out") << PanelWorld::stoppedDocument() << 2.0 << false
                               << u"The daemon did not answer in time"_s << QString();
    // The client's words are outside text: shown as typed.
    QTest::addRow("unreadable, with markup")
        << QByteArray("<b>panic</b>: <img src=\"/dev/zero\"> & more") << 0.0 << false
        << u"The daemon's answer could not be read"_s
        << u"<b>panic</b>: <img src=\"/dev/zero\"> & more"_s;
}

void TestMenuBarView::statusProblemLine()
{
    QFETCH(QByteArray, output);
    QFETCH(double, delay);
    QFETCH(bool, clientGone);
    QFETCH(QString, hint);
    QFETCH(QString, clientText);
    // Shortened before the world starts, so that the delayed row runs into its timeout quickly.
    m_world->environment().timings.commandTimeout = std::chrono::milliseconds(500);
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    m_world->setProfiles(threeProfiles);
    auto view = startView();
    QVERIFY(view);
    auto* line = view->findChild<QLabel*>(u"statusProblem"_s);
    QVERIFY(line);
    QVERIFY(!line->isVisibleTo(view.get()));

    // The panel of a plain "Stopped", for the lines around the hint.
    m_world->setStatus(PanelWorld::stoppedDocument());
    // False leaves the profile list alone, so the status is the one thing that changes between the
    // two sets of lines.
    QVERIFY(m_world->refresh(false));
    // The baseline for the comparison below: a failed read must give these same lines plus the
    // hint.
    const QStringList stopped = shownLines(*view);
    QVERIFY(!line->isVisibleTo(view.get()));

    m_world->setStatus(output);
    m_world->client().setDelay(u"status"_s, delay);
    const QString client = m_world->manager()->cliPath();
    // Moving the client file away makes the run itself impossible, unlike the other rows, where
    // the client starts and answers badly or late.
    if (clientGone)
        QVERIFY(QFile::rename(client, client + u".gone"_s));
    QVERIFY(m_world->refresh(false));
    QVERIFY(m_world->manager()->statusProblem());
    // Rows without a fixed text take the runner's own words, as these may differ between systems.
    // The check below still demands that there are some.
    if (clientText.isNull())
        clientText = m_world->manager()->statusProblem()->clientText;
    QVERIFY(!clientText.isEmpty());

    // One line more, right under the header; every other line, the header's "Stopped" and
    // its colour as they were.
    QTRY_VERIFY(line->isVisibleTo(view.get()));
    QCOMPARE(line->text(), hint);
    // Qt shows a tooltip as rich text if it looks like markup, so the text goes through PlainText
    // there. The accessible description holds the raw words.
    QCOMPARE(line->toolTip(), PlainText::toolTip(clientText));
    QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Description),
             clientText);
    QStringList expected = stopped;
    // Index 1 is right below the header, index 2 below the hint. With the client gone, the list
    // starts "[header]", "[statusProblem]", "Open the Download Page", "Connect (3)".
    expected.insert(1, u"[statusProblem]"_s);
    // Where the client is missing, the way to get it comes right after.
    if (clientGone)
        expected.insert(2, u"Open the Download Page"_s);
    QCOMPARE(shownLines(*view), expected);
    QCOMPARE(m_world->manager()->statusLabel(), u"Stopped"_s);
    // A failed status read has its own line and must not fill the error line, which carries the
    // messages set on the manager.
    QVERIFY(!view->findChild<QLabel*>(u"error"_s)->isVisibleTo(view.get()));
    // A warning, not the error line's red.
    const QColor ink = line->palette().color(QPalette::WindowText);
    QVERIFY(ink != TextStyles::red(view->palette()));
    QVERIFY(ink != view->palette().color(QPalette::WindowText));

    // The next good status takes it away.
    if (clientGone)
        QVERIFY(QFile::rename(client + u".gone"_s, client));
    m_world->client().setDelay(u"status"_s, 0);
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    QVERIFY(m_world->refresh(false));
    QVERIFY(!line->isVisibleTo(view.get()));
    QCOMPARE(shownLines(*view).mid(0, 3),
             (QStringList{u"[header]"_s, u"[details]"_s, u"Devices"_s}));
}

void TestMenuBarView::heightFollowsChangesWhileHidden_data()
{
    // Applied one after another while the panel is hidden. An entry without a value clears the
    // error line, which differs from an empty text.
    QTest::addColumn<QList<std::optional<QString>>>("errors");
    QTest::addColumn<bool>("disconnects");

    const QString shortText = u"Not logged in"_s;
    const QString longText = u"Response status 401: the auth key has expired or was revoked on "
                             "the dashboard, so log in again with a new one"_s;
    // A wrong key in the auth key window: Connect clears the line, the failure sets it.
    QTest::addRow("error cleared, then set")
        << QList<std::optional<QString>>{{}, shortText} << false;
    QTest::addRow("error set, then cleared")
        << QList<std::optional<QString>>{shortText, {}} << false;
    QTest::addRow("error set, then longer")
        << QList<std::optional<QString>>{shortText, longText} << false;
    // The last change here comes from the status and not from the error, and it takes away several
    // connected lines at once.
    QTest::addRow("error set, then disconnected")
        << QList<std::optional<QString>>{shortText} << true;
}

// The panel is measured when it is shown: every change made while it was closed counts, not
// only the first one, and it is placed with that height.
void TestMenuBarView::heightFollowsChangesWhileHidden()
{
    QFETCH(QList<std::optional<QString>>, errors);
    QFETCH(bool, disconnects);
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    m_world->setProfiles(threeProfiles);
    QVERIFY(m_world->start());
    auto* view = new MenuBarView(m_world->manager());
    PanelWindow panel(view);
    PanelPlacement::Input placement;
    // The cursor is inside the bottom bar: the available area ends at 770 and the cursor is at
    // 790.
    placement.cursor = QPoint(700, 790);
    const QRect screen(0, 0, 1280, 800);
    placement.screens = {{screen, screen.adjusted(0, 0, 0, -30)}}; // a bottom bar
    // Used for both showings, so they differ only in what happened to the state in between.
    const auto showPanel = [&] {
        panel.showPlaced(placement);
        return QTest::qWaitForWindowExposed(&panel);
    };
    QVERIFY(showPanel());
    // Gives the first showing a height of its own. If the second one reused it, the comparison
    // with the fresh view would fail.
    m_world->manager()->setErrorMessage(u"An earlier error that takes two lines of the panel "
                                        "to show in full"_s);
    QTRY_VERIFY(view->findChild<QLabel*>(u"error"_s)->isVisibleTo(view));
    panel.hide();

    for (const auto& error : errors) {
        m_world->manager()->setErrorMessage(error);
        // Events run after each change so that the hidden view deals with them one at a time, not
        // just with the last.
        QApplication::processEvents();
    }
    if (disconnects) {
        m_world->setStatus(PanelWorld::stoppedDocument());
        QVERIFY(m_world->refresh());
    }
    QApplication::processEvents();

    // A fresh view of the same state has the height the panel must have.
    MenuBarView fresh(m_world->manager());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QApplication::processEvents();
    const int expected = fresh.height();

    QVERIFY(showPanel());
    // Read right after showing and compared again once events have run: the height must be right
    // from the start, with no later correction that would make the open panel jump.
    const QRect placed = panel.geometry();
    QCOMPARE(placed.height(), expected);
    QApplication::processEvents();
    QCOMPARE(panel.geometry(), placed);
}

void TestMenuBarView::devicesRowFollowsTheConnection()
{
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    auto view = startView();
    QVERIFY(view);
    auto* devices = view->findChild<DevicesSubmenu*>(u"devices"_s);
    QCOMPARE(devices->accessibleName(), u"Devices (3)"_s);
    // Sorted by the controller; the first address and the OS as given.
    DeviceListModel* model = devices->model();
    // Rows follow threePeers: alpha shows the first of its three addresses, beta has none and
    // gives an empty text, gamma is offline.
    QCOMPARE(model->index(0).data().toString(), u"alpha"_s);
    QCOMPARE(model->index(0).data(DeviceListModel::AddressRole).toString(), u"100.64.0.2"_s);
    QCOMPARE(model->index(0).data(DeviceListModel::OsRole).toString(), u"linux"_s);
    QCOMPARE(model->index(1).data(DeviceListModel::AddressRole).toString(), QString());
    QCOMPARE(model->index(2).data(DeviceListModel::OnlineRole).toBool(), false);

    // Open, then a poll brings one more device: same row, popover still open, new count.
    QTest::mouseClick(devices, Qt::LeftButton);
    QTRY_VERIFY(devices->popover()->isVisible());
    m_world->setStatus(PanelWorld::connectedDocument(
        threePeers() + QList<PanelWorld::Peer>{{u"k4"_s, u"delta"_s, {}, true, u"linux"_s}}));
    QVERIFY(m_world->refresh(false));
    // The same widget has to survive the poll. A rebuilt row would take the open popover and its
    // state with it.
    QCOMPARE(view->findChild<DevicesSubmenu*>(u"devices"_s), devices);
    QVERIFY(devices->isPopoverPresented());
    QCOMPARE(devices->accessibleName(), u"Devices (4)"_s);

    // The connection drops: the row leaves with its state; when it returns, it is closed.
    m_world->setStatus(PanelWorld::stoppedDocument());
    QVERIFY(m_world->refresh(false));
    QVERIFY(!devices->isVisibleTo(view.get()));
    // Both the row's own state and the popover widget are checked, as either could be left over
    // when the row is hidden.
    QVERIFY(!devices->isPopoverPresented());
    QVERIFY(!devices->popover()->isVisible());
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    QVERIFY(m_world->refresh(false));
    QVERIFY(devices->isVisibleTo(view.get()));
    QVERIFY(!devices->isPopoverPresented());
    // The earlier click put the pointer on the row; the highlight must not come back with it.
    QVERIFY(!devices->isHovering());
}

void TestMenuBarView::oneDeviceListPerStatus()
{
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    m_world->setProfiles(threeProfiles);
    auto view = startView();
    QVERIFY(view);
    auto* devices = view->findChild<DevicesSubmenu*>(u"devices"_s);
    // Made after the view has started, so the list handed over at the start is not counted.
    QSignalSpy handed(devices, &DevicesSubmenu::devicesChanged);
    // Covers an equal list, a shorter one, none at all, the full list again and an answer that is
    // not a status document.
    const QList<QByteArray> statuses = {
        PanelWorld::connectedDocument(threePeers()), // the same again
        PanelWorld::connectedDocument(threePeers().mid(1)), PanelWorld::stoppedDocument(),
        PanelWorld::connectedDocument(threePeers()),        "connection refused",
    };
    int applied = 0;
    for (const QByteArray& status : statuses) {
        m_world->setStatus(status);
        // The profile list is read on the first, third and fifth pass. A refresh that also reads
        // profiles must still hand over just one device list.
        QVERIFY(m_world->refresh(applied % 2 == 0));
        ++applied;
        // One signal per refresh, even for an equal list or a failed read: after the fifth status
        // the count is 5.
        QCOMPARE(handed.count(), applied);
        QCOMPARE(devices->devices(), m_world->manager()->devices());
    }
}

void TestMenuBarView::unchangedPollsMoveNothing()
{
    QList<PanelWorld::Peer> peers;
    // Every third host, starting with number 0, is offline, so the rows do not all look alike.
    for (int i = 0; i < 50; ++i)
        peers.append({u"k"_s + QString::number(i),
                      u"host"_s + QString::number(i),
                      {u"100.64.1."_s + QString::number(i)},
                      i % 3 != 0,
                      u"linux"_s});
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument(peers));
    m_world->setProfiles(threeProfiles);
    auto view = startView();
    QVERIFY(view);
    // The layout has to be settled before the filter goes on, or the last events of showing the
    // view would be counted as moves.
    QTRY_COMPARE(view->height(), view->layout()->totalSizeHint().height());
    QApplication::processEvents();

    MoveCounter counter;
    QList<QWidget*> watched = view->findChildren<QWidget*>();
    // findChildren leaves out the view itself, whose own resize matters most here.
    watched.append(view.get());
    for (QWidget* widget : watched)
        widget->installEventFilter(&counter);
    DeviceListModel* model = view->findChild<DevicesSubmenu*>(u"devices"_s)->model();
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    // Shows that the polls really arrived. Without this count, the zeros below would also hold for
    // a manager that did nothing.
    QSignalSpy devicesNotified(m_world->manager(), &DaemonManager::devicesChanged);

    const int polls = 1000;
    // With one in ten reading the profiles as well, 100 of the 1000 polls also go through the
    // pickers' data.
    for (int i = 0; i < polls; ++i)
        QVERIFY(m_world->refresh(i % 10 == 0)); // the profile list re-read now and then
    // Layout requests are posted, not sent, so they must be delivered before the counter is read.
    QApplication::processEvents();
    QCOMPARE(devicesNotified.count(), polls);
    QCOMPARE(counter.events, 0);
    QCOMPARE(reset.count() + changed.count() + layout.count(), 0);
}

void TestMenuBarView::websiteOpensTheSetAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing opens
    QTest::addRow("default") << QString() << PanelActions::defaultWebsiteAddress();
    QTest::addRow("set") << u"https://www.example.org"_s << u"https://www.example.org"_s;
    // The space makes the host invalid, so there is no URL to hand to the desktop.
    QTest::addRow("not a URL") << u"https://exa mple .org"_s << QString();
    QTest::addRow("empty") << u""_s << QString();
}

void TestMenuBarView::websiteOpensTheSetAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    QVERIFY(PanelActions::defaultWebsiteAddress().startsWith(u"https://"_s));
    // The .example domain is reserved and belongs to no real site, so this default cannot lead
    // anywhere by accident.
    QVERIFY(QUrl(PanelActions::defaultWebsiteAddress()).host().endsWith(u".example"_s));
    auto view = startView();
    QVERIFY(view);
    // The setter is skipped in the default row alone, which has to show the address used when
    // nobody sets one. The empty row does call it.
    if (!address.isNull() || QTest::currentDataTag() != QByteArray("default"))
        view->actions()->setWebsiteAddress(address);
    UrlRecorder recorder;
    // Takes over https for the whole process; without it the click would open a browser on the
    // machine running the test.
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
    QTest::mouseClick(view->findChild<QAbstractButton*>(u"website"_s), Qt::LeftButton);
    // Removed before the checks, since a failing check leaves the function at once and the
    // recorder goes with it.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QCOMPARE(recorder.opened.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(recorder.opened.at(0), QUrl(opened));
}

void TestMenuBarView::escapeClosesThePopoverThenThePanel()
{
    m_world->setInstalled();
    m_world->setProfiles(threeProfiles);
    auto view = startView();
    QVERIFY(view);
    // Counts the view's requests to be closed; here nothing acts on them, so the view stays for
    // the next key.
    QSignalSpy close(view.get(), &MenuBarView::closeRequested);
    auto* picker = view->findChild<ProfilePickerRow*>(u"connect"_s);
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    QVERIFY(picker->isPopoverPresented());
    QTRY_VERIFY(picker->popover()->isVisible());
    // The keyboard follows into the popover and moves along its lines.
    QWidget* firstPick = picker->lines().at(0)->pickButton();
    QTRY_VERIFY(firstPick->hasFocus());
    // The remove button is the next stop after the pick button of the same line, so Down does not
    // jump to the next profile.
    QTest::keyClick(firstPick, Qt::Key_Down);
    QTRY_VERIFY(picker->lines().at(0)->removeButton()->hasFocus());
    // Sent to whatever has the focus inside the popover. It must close the popover and go no
    // further, which the count of 0 below confirms.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!picker->isPopoverPresented());
    QCOMPARE(close.count(), 0);
    // With the popover gone, the same key now asks for the panel to be closed, and does so once.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QCOMPARE(close.count(), 1);
}

void TestMenuBarView::detailValues_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("host");
    QTest::addRow("short") << u"100.64.0.42"_s << u"my-box"_s;
    // As long as a device name may be: cut short inside the panel, never clipped.
    QTest::addRow("long host name")
        << u"100.64.123.234"_s << u"workstation-of-the-infrastructure-team-in-building-seven"_s;
}

void TestMenuBarView::detailValues()
{
    QFETCH(QString, ip);
    QFETCH(QString, host);
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument({}, ip, host));
    auto view = startView();
    QVERIFY(view);
    auto* address = view->findChild<QLabel*>(u"ipAddress"_s);
    auto* hostLabel = view->findChild<QLabel*>(u"hostname"_s);
    // The address has to appear whole in both rows. The host name is not compared here because it
    // may be shortened.
    QCOMPARE(address->text(), ip);
    QVERIFY(address->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(hostLabel->textInteractionFlags() & Qt::TextSelectableByMouse, 0);

    // The panel is 300 wide with 16 of padding, so the line ends at 284. right() is the last pixel
    // inside the label, hence the strict comparison: 283 still fits.
    const int lineEnd = view->width() - 16;
    for (QLabel* value : {address, hostLabel}) {
        const QRect shown = QRect(value->mapTo(view.get(), QPoint()), value->size());
        QVERIFY2(shown.right() < lineEnd, qPrintable(value->objectName()));
        // Measures the text as displayed, after any shortening, so a label that merely clips a
        // long name fails here.
        const int textWidth = value->fontMetrics().horizontalAdvance(value->text());
        QVERIFY2(textWidth <= value->contentsRect().width(), qPrintable(value->text()));
        // A screen reader hears the label and the whole value.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(value);
        QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
        QCOMPARE(accessible->text(QAccessible::Description), value == address ? ip : host);
    }
    // The short name is shown as it is and needs no tooltip. The long one ends in an ellipsis, and
    // its tooltip gives the full name.
    const bool fits = hostLabel->text() == host;
    QCOMPARE(hostLabel->toolTip(), fits ? QString() : host);
    if (!fits)
        QVERIFY(hostLabel->text().endsWith(QChar(0x2026)));
    // The arrow keys go on from the selectable address as from any line, through the host
    // name, which takes the focus without being selectable.
    QApplication::setActiveWindow(view.get());
    address->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(address->hasFocus());
    QTest::keyClick(address, Qt::Key_Down);
    QTRY_VERIFY(hostLabel->hasFocus());
    QTest::keyClick(hostLabel, Qt::Key_Down);
    // The status has no peers, so there is no Devices line in between and Disconnect is the next
    // stop.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), u"disconnect"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTRY_VERIFY(hostLabel->hasFocus());
    QTest::keyClick(hostLabel, Qt::Key_Up);
    QTRY_VERIFY(address->hasFocus());
    QSignalSpy close(view.get(), &MenuBarView::closeRequested);
    // A label with selectable text handles keys itself; Escape has to get past it and reach the
    // panel.
    QTest::keyClick(address, Qt::Key_Escape);
    QCOMPARE(close.count(), 1);

    // The names keep their whole text beside a long value.
    for (const char* name : {"IP Address", "Hostname"}) {
        QLabel* label = nullptr;
        for (QLabel* candidate : view->findChildren<QLabel*>())
            if (candidate->text() == QLatin1String(name))
                label = candidate;
        QVERIFY2(label, name);
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
}

void TestMenuBarView::coloursFollowThePalette()
{
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument({}));
    auto view = startView();
    QVERIFY(view);
    auto* status = view->findChild<QLabel*>(u"status"_s);
    // Kept to compare against and to put back at the end.
    const QPalette light = view->palette();
    QCOMPARE(status->palette().color(QPalette::WindowText), TextStyles::green(light));

    // The user switches to a dark theme while the panel exists.
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
    // Checks the test's own premise: a palette not taken for dark, or a green that is the same in
    // both, would let the comparison below pass without proving anything.
    QVERIFY(TextStyles::isDark(dark));
    QVERIFY(TextStyles::green(dark) != TextStyles::green(light));
    // Set on the application, as a theme change would be, so the view has to pick it up through
    // its own palette change.
    QApplication::setPalette(dark);
    QApplication::processEvents();
    QCOMPARE(status->palette().color(QPalette::WindowText), TextStyles::green(dark));
    auto* ipLabel = view->findChild<QLabel*>(u"ipAddress"_s);
    // The selectable address label must take the new window colour too, or it would stand out as a
    // light box on the dark panel.
    QCOMPARE(ipLabel->palette().color(QPalette::Window), dark.color(QPalette::Window));
    // The palette belongs to the application, so the tests that follow would otherwise start in
    // the dark one.
    QApplication::setPalette(light);
}

void TestMenuBarView::useAuthKeyOpensTheWindow()
{
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::stoppedDocument());
    auto view = startView();
    QVERIFY(view);
    // Looks at top level windows by title. Hidden ones are skipped, so a closed window still
    // waiting to be deleted does not count as a second one.
    auto authKeyWindows = [] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += window->isVisible() && window->windowTitle() == AuthKeyWindow::title();
        return count;
    };
    QCOMPARE(authKeyWindows(), 0);
    QTest::mouseClick(view->findChild<QAbstractButton*>(u"useAuthKey"_s), Qt::LeftButton);
    QTRY_COMPARE(authKeyWindows(), 1);
    // A second click replaces the window rather than adding one.
    QTest::mouseClick(view->findChild<QAbstractButton*>(u"useAuthKey"_s), Qt::LeftButton);
    // Retried because the old window may take a turn of the event loop to go. What matters is that
    // the count settles at 1.
    QTRY_COMPARE(authKeyWindows(), 1);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() != AuthKeyWindow::title())
            continue;
        // A dialog to screen readers, named by its title, not a plain container.
        QAccessibleInterface* form = QAccessible::queryAccessibleInterface(window);
        QCOMPARE(form->role(), QAccessible::Dialog);
        QCOMPARE(form->text(QAccessible::Name), AuthKeyWindow::title());
        // Closed here so that no window stays open into the next test.
        window->close();
    }
}

void TestMenuBarView::homeAndEndGoToTheFirstAndLastLine()
{
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument(threePeers()));
    m_world->setProfiles(threeProfiles);
    QVERIFY(m_world->start());
    // Uses a PanelWindow rather than startView, so the keys are tried in the window that holds the
    // panel.
    auto* view = new MenuBarView(m_world->manager());
    PanelWindow panel(view);
    panel.showAt(QPoint(600, 40));
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // hasFocus is false in an inactive window, so this has to come before the focus checks.
    QApplication::setActiveWindow(&panel);
    auto* devices = view->findChild<DevicesSubmenu*>(u"devices"_s);
    devices->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(devices->hasFocus());
    QTest::keyClick(devices, Qt::Key_End);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), u"quit"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    // The first stop is the IP address, not the header: of the lines at the top it is the first to
    // take the focus.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), u"ipAddress"_s);
    // From a value as from a line.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), u"quit"_s);

    // In a popover, its own first and last line.
    auto* picker = view->findChild<ProfilePickerRow*>(u"switchNetwork"_s);
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Return);
    QTRY_VERIFY(picker->popover()->isVisible());
    const QList<ProfileLine*> lines = picker->lines();
    // With a single line, first and last would be the same and the two checks below would say
    // less. Here the lines are b2 and c3.
    QVERIFY(lines.size() >= 2);
    QTRY_VERIFY(lines.first()->pickButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    // The last stop is the remove button of the last line, because each line has a pick button
    // followed by a remove button. Home returns to the pick button of the first.
    QTRY_COMPARE(QApplication::focusWidget(), lines.last()->removeButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QTRY_COMPARE(QApplication::focusWidget(), lines.first()->pickButton());
    // Closes the popover before the panel that it belongs to is destroyed.
    picker->setPopoverPresented(false);
}

void TestMenuBarView::panelWindowTellsReadersTheState()
{
    m_world->setInstalled();
    m_world->setStatus(PanelWorld::connectedDocument({}));
    QVERIFY(m_world->start());
    PanelWindow panel(new MenuBarView(m_world->manager()));
    // A window, not a plain container, named with the state a reader says as it opens.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&panel);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), u"Corvane Network, Connected"_s);
    m_world->setStatus(PanelWorld::stoppedDocument());
    QVERIFY(m_world->refresh());
    QCOMPARE(window->text(QAccessible::Name), u"Corvane Network, Stopped"_s);
}

void TestMenuBarView::oneUpdateCheckAtATime()
{
    ManifestServer server;
    QVERIFY(server.isListening());
    // Version 99.0 is what the dialogs' text is searched for below, which ties each dialog to this
    // server's answer.
    server.respond(u"/api/public/version"_s, {200, R"({"current":"99.0"})", {}, false});
    QNetworkAccessManager network;
    const UpdateService updates(&network, server.url(u"/api/public/version"_s),
                                QUrl(u"https://corvane.example/download"_s));
    UpdateDialogSeam seam;
    // One key for each dialog the test expects. Both are queued beforehand, as a dialog may block
    // the code that opened it.
    seam.pressNext(Qt::Key_Escape);
    seam.pressNext(Qt::Key_Escape);

    m_world->setInstalled();
    m_world->setStatus(PanelWorld::stoppedDocument());
    // Declared after the server, the network manager and the service, so the view is destroyed
    // first and does not outlive the service it points to.
    auto view = startView();
    QVERIFY(view);
    view->setUpdateService(&updates);
    auto* line = view->findChild<QAbstractButton*>(u"checkForUpdates"_s);
    // A second click while the check runs starts none of its own; the line stays enabled.
    QTest::mouseClick(line, Qt::LeftButton);
    // The line is not disabled during a check, so it is the view that has to ignore the second
    // click.
    QVERIFY(line->isEnabled());
    QTest::mouseClick(line, Qt::LeftButton);
    QTRY_COMPARE(seam.shownBoxes().size(), 1);
    // Counted once the dialog is up, when a request from the second click would have been sent as
    // well.
    QCOMPARE(server.requests().size(), 1);
    // Once its dialog is dismissed, a click is a new check.
    QTest::mouseClick(line, Qt::LeftButton);
    QTRY_COMPARE(seam.shownBoxes().size(), 2);
    QCOMPARE(server.requests().size(), 2);
    for (const auto& box : seam.shownBoxes())
        QVERIFY2(box.informativeText.contains(u"99.0"_s), qPrintable(box.informativeText));
    // Dismissing with Escape must not count as agreeing to the download.
    QVERIFY(seam.openedURLs().isEmpty());
}

// Nothing installed, and no client where the app looks: the panel says what to install, opens
// the download page the update dialog opens, and shows a login's failure to start the client
// in those words rather than the path it tried.
void TestMenuBarView::firstLaunchWithoutClientSaysWhatToDo()
{
    QTemporaryDir nothingHere;
    // Points the app at an empty directory before the world starts, so no client that happens to
    // lie beside the test program is found.
    m_world->environment().applicationDir = nothingHere.path();
    auto view = startView();
    QVERIFY(view);
    // Confirms the premise: if a client existed at that path, the hint below would have no reason
    // to appear.
    QVERIFY(!QFile::exists(m_world->manager()->cliPath()));
    const QString words = u"The Corvane client is missing. Install the Corvane daemon and its "
                          u"client from the download page."_s;
    QCOMPARE(view->findChild<QLabel*>(u"statusProblem"_s)->text(), words);
    QCOMPARE(shownLines(*view).mid(0, 4),
             QStringList({u"[header]"_s, u"[statusProblem]"_s, u"Open the Download Page"_s,
                          u"Use Auth Key..."_s}));

    QNetworkAccessManager network;
    const UpdateService service(&network, UpdateService::defaultManifestURL(),
                                QUrl(u"https://downloads.example/client/linux"_s));
    // The first pass has no update service and must open the default page; the second has one and
    // must open that service's page. The cast gives both entries the same type, as the list needs.
    for (const UpdateService* with : {static_cast<const UpdateService*>(nullptr), &service}) {
        view->setUpdateService(with);
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
        QTest::mouseClick(view->findChild<QAbstractButton*>(u"downloadClient"_s), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(recorder.opened, QList<QUrl>{with ? with->downloadPageURL()
                                                   : UpdateService::defaultDownloadPageURL()});
    }

    // A login that could not start the client: the line above says it all already.
    auto* error = view->findChild<QLabel*>(u"error"_s);
    // Built from the manager's current path, since the view recognises a failed start by the
    // message and the path named in it.
    const QString launchFailure =
        u"error: cannot run "_s + m_world->manager()->cliPath() + u": No such file or directory"_s;
    m_world->manager()->setErrorMessage(launchFailure);
    // Hidden even though the manager holds an error: the status line already says that the client
    // is missing, and twice would be noise.
    QVERIFY(!error->isVisibleTo(view.get()));
    // Any other error as it came.
    m_world->manager()->setErrorMessage(u"error: something else"_s);
    QVERIFY(error->isVisibleTo(view.get()));
    QCOMPARE(error->text(), u"error: something else"_s);

    // Once the client is there, the same failure (a client gone since) reads as missing too.
    const QString client = m_world->manager()->cliPath();
    QVERIFY(QDir().mkpath(QFileInfo(client).path()));
    // Copying the fake client to the path the app looks at stands for the user installing it.
    QVERIFY(QFile::copy(m_world->client().path(), client));
    QVERIFY(m_world->refresh());
    QVERIFY(!m_world->manager()->statusProblem());
    QVERIFY(!view->findChild<QWidget*>(u"downloadClient"_s)->isVisibleTo(view.get()));
    // The same message as before, but now there is no status problem to speak for it, so the error
    // line must show.
    m_world->manager()->setErrorMessage(launchFailure);
    QVERIFY(error->isVisibleTo(view.get()));
    QCOMPARE(error->text(), words);
    // The friendly words replace the raw path on the line, and the tooltip keeps the path for
    // whoever needs to find the cause.
    QVERIFY(error->toolTip().contains(m_world->manager()->cliPath()));
}

// Widgets need a QApplication, which this macro creates before running the slots. The moc file is
// included below because the classes with Q_OBJECT are defined in this source and not in a header.
QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
