/*
 * Plays the host's side of a tray item: method calls go out on a second bus connection, and the
 * replies, signals and menu layouts that come back are decoded and compared. The bus, its address
 * and the icon theme are set up once, while the connection, watcher and world are new for each
 * test. A test sets the world's status and profiles, then calls startShell, which finds the
 * service name that later calls go to. Host and item share one thread, so a wait has to keep the
 * event loop running or the item could not answer.
 */
#include "FakeStatusNotifierWatcher.h"
#include "PanelWorld.h"
#include "PrivateBus.h"
#include "tray/DBusTrayTypes.h"
#include "tray/PanelPlacement.h"
#include "tray/TrayMenu.h"
#include "tray/TrayShell.h"
#include "ui/PanelActions.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString itemInterface = u"org.kde.StatusNotifierItem"_s;
const QString menuInterface = u"com.canonical.dbusmenu"_s;

// A trailing star marks the profile in use. The connected menu therefore offers only acme-corp
// under "Switch network".
const QByteArray twoProfiles = PanelWorld::profileList(
    {u"a1  home-lab   jo@example.com*"_s, u"b2  acme-corp  jo@acme.example"_s});
const QByteArray threeProfiles =
    PanelWorld::profileList({u"a1  home-lab   jo@example.com*"_s,
                             u"b2  acme-corp  jo@acme.example"_s, u"c3  lab_test   jo"_s});
const QByteArray onlyCurrent = PanelWorld::profileList({u"a1  home-lab  jo@example.com*"_s});

QList<PanelWorld::Peer> peers()
{
    // The three cover the label forms of the Devices submenu: two addresses (only the first is
    // shown), none (the name alone), and an offline device. web_01 stands before gamma here but
    // after it in the expected menu, so the order is tested too.
    return {{u"k1"_s, u"alpha"_s, {u"100.64.0.2"_s, u"fd7a::2"_s}, true, u"linux"_s},
            {u"k2"_s, u"web_01"_s, {}, true, u"linux"_s},
            {u"k3"_s, u"gamma"_s, {u"100.64.0.4"_s}, false, QString()}};
}

// Counts the signals a host would hear.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    int toolTips = 0;
    int icons = 0;
    // Keeps the values, not only a count, so that a test can compare them with the revision
    // GetLayout returns.
    QList<uint> layoutRevisions;
public Q_SLOTS:
    // These are connected through SLOT() strings, matched by name and parameter types at run time.
    // A changed signature still compiles, but then the connect call returns false.
    void newToolTip() { ++toolTips; }
    void newIcon() { ++icons; }
    void layoutUpdated(uint revision, int) { layoutRevisions.append(revision); }
};

// "label", "label>[child|child]", "---" for a separator, "(off)" for a disabled item and
// "(o)" for a radio mark, in menu order.
QStringList flattened(const DBusMenuLayoutItem& item)
{
    QStringList lines;
    for (const DBusMenuLayoutItem& child : item.children) {
        const QVariantMap& p = child.properties;
        // A separator has no label to print, so it is handled before the label is read.
        if (p.value(u"type"_s) == u"separator"_s) {
            lines.append(u"---"_s);
            continue;
        }
        QString line = p.value(u"label"_s).toString();
        // A missing "enabled" counts as enabled; only an explicit false adds the mark.
        if (p.contains(u"enabled"_s) && !p.value(u"enabled"_s).toBool())
            line += u" (off)"_s;
        if (p.value(u"toggle-type"_s) == u"radio"_s)
            line.prepend(u"(o) "_s);
        // Recurses for the children, so a whole submenu becomes one line: "Devices (3)" with two
        // children gives "Devices (3)>[first|second]".
        if (p.value(u"children-display"_s) == u"submenu"_s)
            line += u">["_s + flattened(child).join(u'|') + u']';
        lines.append(line);
    }
    return lines;
}

// The id of the top-level item with that label, or -1.
int idOf(const DBusMenuLayoutItem& root, const QString& label)
{
    // Looks at direct children only, and compares the label as sent, so an underscore in a name
    // would have to be given doubled.
    for (const DBusMenuLayoutItem& child : root.children) {
        if (child.properties.value(u"label"_s) == label)
            return child.id;
    }
    return -1;
}

} // namespace

// Our StatusNotifierItem and its exported menu, as a host sees them on a private session bus
// with a stand-in watcher, against a controller driven by the recording fake client.
class TestStatusNotifierItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase once, and init and cleanup around every test function and every
    // data row.
    void initTestCase();
    void init();
    void cleanup();

    void registersAndRegistersAgainWithANewWatcher();
    void activationOpensThePanelAtItsPoint_data();
    void activationOpensThePanelAtItsPoint();
    void openFromTheMenuGoesToTheHostsLastPoint();
    void toolTipAndIconFollowTheState_data();
    void toolTipAndIconFollowTheState();
    void menuLayoutOfEachCase_data();
    void menuLayoutOfEachCase();
    void menuIsRepublishedOnlyWhenItChanges();

private:
    // Starts the controller and the shell; true once the watcher holds the item.
    bool startShell();
    // A call to the item, waited for without blocking the item's own event loop.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});
    QVariant property(const QString& name);
    DBusMenuLayoutItem layout();

    // Members are destroyed in reverse order, so the bus, declared first, outlives everything that
    // talks over it.
    PrivateBus m_bus;
    QString m_busAddress;
    QTemporaryDir m_icons;
    // A pointer, because QDBusConnection has no default constructor and the address is known only
    // once the bus has started.
    std::unique_ptr<QDBusConnection> m_host;
    std::unique_ptr<FakeStatusNotifierWatcher> m_watcher;
    std::unique_ptr<PanelWorld> m_world;
    std::unique_ptr<PanelActions> m_actions;
    std::unique_ptr<TrayShell> m_shell;
    // Set by startShell from the watcher's record. call() sends to it, so call(), property() and
    // layout() need a successful startShell first.
    QString m_service;
};

void TestStatusNotifierItem::initTestCase()
{
    // The session bus is ours alone; CTest sets the real one to a dead address before this.
    QVERIFY(m_bus.start());
    m_busAddress = m_bus.address();
    // Qt reads the address when the shared session connection is first opened and then keeps that
    // connection, so this must come before sessionBus().
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toLatin1());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    registerDBusTrayTypes();

    // Both state icons findable by name, as the build lays them out.
    for (const char* name : {"corvane-network-symbolic", "corvane-network-offline-symbolic"})
        QVERIFY(TestSandbox::touch(m_icons.path() + "/hicolor/scalable/status/" + name + ".svg"));
    // Qt accepts a directory as an icon theme only if it has an index.theme, and searches only the
    // subdirectories listed there.
    QFile index(m_icons.path() + u"/hicolor/index.theme"_s);
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=hicolor\nDirectories=scalable/status\n\n[scalable/status]\n"
                "Size=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    // Closed here so that the buffered text is on disk before the theme is looked up.
    index.close();
    // Replaces the default search paths, so that icons installed on the machine do not take the
    // place of the two made above.
    QIcon::setThemeSearchPaths({m_icons.path()});
    QIcon::setThemeName(u"hicolor"_s);
}

void TestStatusNotifierItem::init()
{
    // A named connection to the address, separate from the shared session connection. Asking for a
    // name that is still open returns the old connection, which is why cleanup disconnects "host".
    m_host =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_busAddress, u"host"_s));
    QVERIFY(m_host->isConnected());
    m_watcher = std::make_unique<FakeStatusNotifierWatcher>(*m_host);
    // The watcher is up before any shell exists, so the item finds one as it starts.
    QVERIFY(m_watcher->start());
    m_world = std::make_unique<PanelWorld>();
    // A desktop whose host recolours named icons, unless a test names another.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
}

void TestStatusNotifierItem::cleanup()
{
    // The order follows who uses whom: the shell was given a menu built on the actions and the
    // manager, the actions use the world's manager, and the watcher uses the host connection. Each
    // goes before what it refers to.
    m_shell.reset();
    m_actions.reset();
    m_watcher.reset();
    m_world.reset();
    m_host.reset();
    // Dropping the QDBusConnection object does not close a named connection; Qt keeps it until it
    // is disconnected by name.
    QDBusConnection::disconnectFromBus(u"host"_s);
}

bool TestStatusNotifierItem::startShell()
{
    // Status and profiles belong in the world before this point, so that the menu starts from
    // them.
    if (!m_world->start())
        return false;
    m_actions = std::make_unique<PanelActions>(m_world->manager());
    TrayShell::Timings timings;
    timings.hostWait = std::chrono::minutes(1); // never the fallback window here
    auto* watcher = new TrayHostWatcher({true, false, std::chrono::seconds(1)});
    m_shell = std::make_unique<TrayShell>(new QLabel(u"panel"_s),
                                          new TrayMenu(m_world->manager(), m_actions.get()),
                                          timings, watcher);
    // The shell's constructor takes the watcher, so the watcher can get its parent only
    // afterwards. From here on it is deleted with the shell.
    watcher->setParent(m_shell.get());
    m_shell->start();
    // Registration travels over the bus, so the loop has to run until it arrives. The 10 seconds
    // stay well below the one-minute hostWait, so the fallback cannot come first.
    if (!QTest::qWaitFor([&] { return !m_watcher->itemAddresses().isEmpty(); }, 10000))
        return false;
    // An entry is a service name and an object path; only the name is needed, as the paths are
    // fixed.
    m_service = m_watcher->itemAddresses().last().first;
    return true;
}

QDBusMessage TestStatusNotifierItem::call(const QString& path, const QString& interface,
                                          const QString& method, const QVariantList& arguments)
{
    auto message = QDBusMessage::createMethodCall(m_service, path, interface, method);
    message.setArguments(arguments);
    // The call times out after 5 seconds and the wait after 6, so an unanswered call normally ends
    // as an error message from Qt. The empty message below is left for a wait that runs out.
    QDBusPendingCall pending = m_host->asyncCall(message, 5000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
        return {};
    return pending.reply();
}

QVariant TestStatusNotifierItem::property(const QString& name)
{
    const QDBusMessage reply = call(u"/StatusNotifierItem"_s, u"org.freedesktop.DBus.Properties"_s,
                                    u"Get"_s, {itemInterface, name});
    // Get wraps its result in a D-Bus variant, which is taken off here. After a failed call
    // value(0) holds no such variant, and the result is an invalid QVariant, so a comparison fails
    // rather than reading past the list.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

DBusMenuLayoutItem TestStatusNotifierItem::layout()
{
    // Asks from the root (0), to full depth (-1), with no filter on properties.
    const QDBusMessage reply =
        call(u"/MenuBar"_s, menuInterface, u"GetLayout"_s, {0, -1, QStringList()});
    DBusMenuLayoutItem root;
    // A good reply holds the revision and then the layout. Anything else leaves the root empty,
    // which flattened() turns into an empty list, so a retrying comparison simply tries again.
    if (reply.arguments().size() == 2)
        reply.arguments().at(1).value<QDBusArgument>() >> root;
    return root;
}

void TestStatusNotifierItem::registersAndRegistersAgainWithANewWatcher()
{
    m_world->setStatus(PanelWorld::connectedDocument({}));
    QVERIFY(startShell());
    QVERIFY(m_shell->hasTrayIcon());
    const auto [service, path] = m_watcher->itemAddresses().first();
    // The name carries this process's id and a number of the item's own, for example
    // org.kde.StatusNotifierItem-4321-1. The number is left open.
    QVERIFY2(QRegularExpression(u"^org\\.kde\\.StatusNotifierItem-%1-\\d+$"_s.arg(
                                    QCoreApplication::applicationPid()))
                 .match(service)
                 .hasMatch(),
             qPrintable(service));
    QCOMPARE(path, u"/StatusNotifierItem"_s);

    QCOMPARE(property(u"Category"_s).toString(), u"ApplicationStatus"_s);
    QCOMPARE(property(u"Title"_s).toString(), u"Corvane Network"_s);
    // GNOME's extension reads it after every NewIcon; an unknown property there is an error.
    QCOMPARE(property(u"IconAccessibleDesc"_s).toString(), u"Corvane Network"_s);
    QCOMPARE(property(u"Status"_s).toString(), u"Active"_s);
    QCOMPARE(property(u"ItemIsMenu"_s).toBool(), false);
    QCOMPARE(qdbus_cast<QDBusObjectPath>(property(u"Menu"_s)).path(), u"/MenuBar"_s);
    QVERIFY(property(u"IconThemePath"_s).toString().endsWith(u"/share/icons"_s));
    // Several sizes, each ARGB32 in network byte order: the glyph's opaque centre reads
    // alpha 0xff first, its clear corner 0.
    const auto pixmaps = qdbus_cast<DBusIconPixmapList>(property(u"IconPixmap"_s));
    QVERIFY(pixmaps.size() >= 3);
    for (const DBusIconPixmap& pixmap : pixmaps) {
        QCOMPARE(pixmap.argb.size(), pixmap.width * pixmap.height * 4);
        // Byte offset of the middle pixel, row by row at 4 bytes each. For 22 x 22 that is (11 *
        // 22 + 11) * 4 = 1012 of 1936 bytes.
        const int centre = (pixmap.height / 2 * pixmap.width + pixmap.width / 2) * 4;
        QCOMPARE(quint8(pixmap.argb.at(centre)), quint8(0xff));
        QCOMPARE(quint8(pixmap.argb.at(0)), quint8(0));
    }

    // A host restarts: the new watcher knows nothing until the item registers again.
    m_watcher.reset();
    m_watcher = std::make_unique<FakeStatusNotifierWatcher>(*m_host);
    // Checked before start(), so that the entry found later can only come from a new registration.
    QVERIFY(m_watcher->itemAddresses().isEmpty());
    QVERIFY(m_watcher->start());
    // Nothing here tells the shell to register; it has to notice the new watcher by itself. The
    // service name must stay the same.
    QTRY_COMPARE(m_watcher->itemAddresses().size(), 1);
    QCOMPARE(m_watcher->itemAddresses().first().first, service);
}

void TestStatusNotifierItem::activationOpensThePanelAtItsPoint_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QPoint>("point");
    // The points are taken from the real screen, so the rows hold for any size. With 800 x 600 the
    // top right corner is (799, 0) and the first point (779, 5), close enough to the edge that the
    // panel must be fitted in.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTest::addRow("left click, top right") << u"Activate"_s << screen.topRight() + QPoint(-20, 5);
    QTest::addRow("left click, bottom left")
        << u"Activate"_s << screen.bottomLeft() + QPoint(30, -5);
    QTest::addRow("middle click, left edge")
        << u"SecondaryActivate"_s << QPoint(screen.left() + 3, screen.center().y());
}

void TestStatusNotifierItem::activationOpensThePanelAtItsPoint()
{
    QFETCH(QString, method);
    QFETCH(QPoint, point);
    QVERIFY(startShell());
    PanelWindow* panel = m_shell->panel();
    QVERIFY(!panel->isVisible());

    // Sent twice at once, as waybar does for one click (GTK's press and double-press): one
    // click, one toggle.
    auto activation =
        QDBusMessage::createMethodCall(m_service, u"/StatusNotifierItem"_s, itemInterface, method);
    activation.setArguments({point.x(), point.y()});
    // Both calls are sent before the event loop runs again, so the item gets them back to back.
    QDBusPendingCall first = m_host->asyncCall(activation, 5000);
    QDBusPendingCall repeat = m_host->asyncCall(activation, 5000);
    QTRY_VERIFY(first.isFinished() && repeat.isFinished());
    QCOMPARE(first.reply().type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(panel->isVisible());
    QTest::qWait(50);
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->mode(), PanelWindow::Mode::Panel);
    // The expected place comes from the same placement function, fed with the panel's real size.
    // The test thus shows that the point in the call reached the placement, not that the
    // placement's arithmetic is right.
    PanelPlacement::Input placement;
    placement.panelSize = panel->size();
    placement.cursor = point;
    for (QScreen* screen : QGuiApplication::screens())
        placement.screens.append({screen->geometry(), screen->availableGeometry()});
    QCOMPARE(panel->pos(), PanelPlacement::topLeft(placement).value());

    // The same activation a moment later closes it.
    QTest::qWait(int(TrayShell::Timings().repeatedActivation.count()));
    // The wait above lasts as long as the default repeatedActivation, which startShell leaves
    // unchanged. Sent sooner, this call could be taken for a repeat of the click and ignored.
    call(u"/StatusNotifierItem"_s, itemInterface, method, {point.x(), point.y()});
    QTRY_VERIFY(!panel->isVisible());

    // ContextMenu shows the menu at the point.
    call(u"/StatusNotifierItem"_s, itemInterface, u"ContextMenu"_s, {point.x(), point.y()});
    QTRY_VERIFY(m_shell->contextMenu()->isVisible());
    // A corner at the point, wherever the screen edge makes it turn.
    QVERIFY(m_shell->contextMenu()->geometry().adjusted(-2, -2, 2, 2).contains(point));
    m_shell->contextMenu()->hide();
}

// "Open" in a menu the host drew itself comes with no point: the panel goes where the host's
// last call (a click, or the request for this very menu) said the icon is, not by a pointer
// that XWayland reports stale.
void TestStatusNotifierItem::openFromTheMenuGoesToTheHostsLastPoint()
{
    QVERIFY(startShell());
    PanelWindow* panel = m_shell->panel();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Uses the panel's size at the time of the call, so call it only once the panel is shown.
    const auto expectedAt = [&](QPoint point) {
        PanelPlacement::Input placement;
        placement.panelSize = panel->size();
        placement.cursor = point;
        for (QScreen* s : QGuiApplication::screens())
            placement.screens.append({s->geometry(), s->availableGeometry()});
        return PanelPlacement::topLeft(placement).value();
    };
    // Puts the pointer far from both points used below, so a panel placed by the pointer would
    // miss the expected position.
    QCursor::setPos(screen.center());

    const QPoint menuPoint = screen.topRight() + QPoint(-40, 6);
    call(u"/StatusNotifierItem"_s, itemInterface, u"ContextMenu"_s, {menuPoint.x(), menuPoint.y()});
    QTRY_VERIFY(m_shell->contextMenu()->isVisible());
    m_shell->contextMenu()->hide();
    // Stands for the choice in a menu the host drew: it names the entry and carries no
    // coordinates.
    m_shell->trayMenu()->trigger(u"open"_s);
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), expectedAt(menuPoint));
    panel->closePanel();

    // A click elsewhere later moves it there.
    const QPoint clickPoint = screen.bottomLeft() + QPoint(60, -6);
    call(u"/StatusNotifierItem"_s, itemInterface, u"Activate"_s, {clickPoint.x(), clickPoint.y()});
    QTRY_VERIFY(panel->isVisible());
    panel->closePanel();
    // The click is now the latest call with a point, so it must have replaced menuPoint.
    m_shell->trayMenu()->trigger(u"open"_s);
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(panel->pos(), expectedAt(clickPoint));
}

void TestStatusNotifierItem::toolTipAndIconFollowTheState_data()
{
    QTest::addColumn<QString>("currentDesktop");
    QTest::addColumn<bool>("named");
    QTest::addRow("a host that recolours the named icon") << u"KDE"_s << true;
    // Given a name, these draw the grey SVG as it is.
    QTest::addRow("a host that draws it as it is") << u"LXQt"_s << false;
}

void TestStatusNotifierItem::toolTipAndIconFollowTheState()
{
    QFETCH(QString, currentDesktop);
    QFETCH(bool, named);
    // Overrides the KDE value from init, and must do so before the shell starts.
    qputenv("XDG_CURRENT_DESKTOP", currentDesktop.toLatin1());
    // The expected name: unchanged for a host that gets names, empty for one that must draw the
    // pixmaps. For LXQt each icon name below is therefore compared with an empty string.
    const auto name = [named](const QString& themeName) { return named ? themeName : QString(); };
    m_world->setInstalled();
    m_world->setProfiles(twoProfiles);
    QVERIFY(startShell());
    SignalLog log;
    // The service name is known only after startShell, so signals sent during start-up are not
    // counted.
    QVERIFY(m_host->connect(m_service, u"/StatusNotifierItem"_s, itemInterface, u"NewToolTip"_s,
                            &log, SLOT(newToolTip())));
    QVERIFY(m_host->connect(m_service, u"/StatusNotifierItem"_s, itemInterface, u"NewIcon"_s, &log,
                            SLOT(newIcon())));
    // Structures arrive in the variant still undecoded, so the tool tip and the pixmaps need
    // qdbus_cast.
    const auto toolTip = [&] { return qdbus_cast<DBusToolTip>(property(u"ToolTip"_s)); };
    QCOMPARE(toolTip().title, u"Corvane Network"_s);
    QCOMPARE(toolTip().text, u"Stopped"_s);
    QCOMPARE(property(u"IconName"_s).toString(), name(u"corvane-network-offline-symbolic"_s));
    // The drawn glyph, not connected: slashed.
    const auto pixmapsNow = [&] {
        return qdbus_cast<DBusIconPixmapList>(property(u"IconPixmap"_s));
    };
    // Kept as the reference: the connected glyph must differ from it, and an unknown state must
    // bring it back.
    const DBusIconPixmapList offline = pixmapsNow();
    QVERIFY(!offline.isEmpty());

    m_world->setStatus(PanelWorld::connectedDocument(peers()));
    QVERIFY(m_world->refresh());
    QTRY_COMPARE(toolTip().text, u"Connected: 100.64.0.7 on home-lab"_s);
    QCOMPARE(property(u"IconName"_s).toString(), name(u"corvane-network-symbolic"_s));
    QCOMPARE(toolTip().iconName, name(u"corvane-network-symbolic"_s));
    QVERIFY(pixmapsNow() != offline);
    QCOMPARE(toolTip().pixmaps, pixmapsNow());
    // At least one of each, since the number of signals per change is not what is tested here.
    QTRY_VERIFY(log.toolTips >= 1 && log.icons >= 1);

    // A state the daemon names itself is outside text: hosts may read markup, so it is escaped.
    const int before = log.toolTips;
    // The raw name holds a tag and an ampersand. Each special character must be escaped exactly
    // once, so "&" gives "&amp;".
    m_world->setStatus(R"({"BackendState":"<b>Odd & new</b>"})");
    QVERIFY(m_world->refresh());
    QTRY_COMPARE(toolTip().text, u"&lt;b&gt;Odd &amp; new&lt;/b&gt;"_s);
    QCOMPARE(property(u"IconName"_s).toString(), name(u"corvane-network-offline-symbolic"_s));
    // A state that is not known counts as not connected, so the slashed glyph returns.
    QCOMPARE(pixmapsNow(), offline);
    QTRY_VERIFY(log.toolTips > before);

    // A daemon that does not answer says so under the state.
    m_world->setStatus("error: no corvane daemon answers on /x (connection refused)\n");
    QVERIFY(m_world->refresh());
    QTRY_COMPARE(toolTip().text, u"Stopped\nThe Corvane daemon is not running"_s);
}

void TestStatusNotifierItem::menuLayoutOfEachCase_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<QStringList>("lines");

    // The end that all cases share; the rows differ only in what stands before it.
    const QStringList tail = {u"---"_s,
                              u"Refresh"_s,
                              u"Check for Updates..."_s,
                              u"Website"_s,
                              u"---"_s,
                              u"Open Corvane Network"_s,
                              u"Quit Corvane Network"_s};
    // Brings its own separator. With a Connect submenu the line follows that entry under one
    // separator, so that row spells it out instead.
    const QStringList authKey = {u"---"_s, u"Use Auth Key..."_s};
    QTest::addRow("not installed, whatever the profiles")
        << false << PanelWorld::stoppedDocument() << threeProfiles
        << QStringList{u"Stopped (off)"_s} + authKey + tail;
    QTest::addRow("NeedsLogin with three profiles")
        << true << PanelWorld::needsLoginDocument() << threeProfiles
        << QStringList{u"Needs Login (off)"_s} + authKey + tail;
    // Underscores are doubled: a single one marks a mnemonic.
    QTest::addRow("installed, three profiles")
        << true << PanelWorld::stoppedDocument() << threeProfiles
        << QStringList{u"Stopped (off)"_s, u"---"_s,
                       u"Connect (3)>[(o) jo@example.com \u2014 home-lab|(o) jo@acme.example "
                       u"\u2014 "
                       u"acme-corp|(o) jo \u2014 lab__test]"_s,
                       u"Use Auth Key..."_s} +
               tail;
    QTest::addRow("installed, no profiles") << true << PanelWorld::stoppedDocument() << QByteArray()
                                            << QStringList{u"Stopped (off)"_s} + authKey + tail;
    // The current profile is missing from "Switch network", the address line can be clicked while
    // the hostname cannot, and a device without an address gets no dash.
    QTest::addRow("connected with devices and another profile")
        << true << PanelWorld::connectedDocument(peers()) << twoProfiles
        << QStringList{u"Connected (off)"_s,
                       u"IP Address: 100.64.0.7"_s,
                       u"Hostname: workstation (off)"_s,
                       u"Devices (3)>[All Devices...|---|alpha \u2014 100.64.0.2|gamma "
                       u"\u2014 100.64.0.4 (offline)|web__01]"_s,
                       u"---"_s,
                       u"Switch network>[(o) jo@acme.example \u2014 acme-corp]"_s,
                       u"Disconnect"_s} +
               tail;
    // Without devices or a second profile both submenus disappear, rather than showing up empty.
    QTest::addRow("connected, only the current profile, no devices")
        << true << PanelWorld::connectedDocument({}) << onlyCurrent
        << QStringList{u"Connected (off)"_s, u"IP Address: 100.64.0.7"_s,
                       u"Hostname: workstation (off)"_s, u"---"_s, u"Disconnect"_s} +
               tail;
}

void TestStatusNotifierItem::menuLayoutOfEachCase()
{
    QFETCH(bool, installed);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, profiles);
    QFETCH(QStringList, lines);
    // The world is new for each row and starts as not installed, so false needs no call.
    if (installed)
        m_world->setInstalled();
    m_world->setStatus(status);
    m_world->setProfiles(profiles);
    QVERIFY(startShell());
    // Each retry fetches the layout again, because status and profiles may reach the menu after
    // the item has registered.
    QTRY_COMPARE(flattened(layout()), lines);
}

void TestStatusNotifierItem::menuIsRepublishedOnlyWhenItChanges()
{
    m_world->setInstalled();
    m_world->setProfiles(twoProfiles);
    QVERIFY(startShell());
    SignalLog log;
    QVERIFY(m_host->connect(m_service, u"/MenuBar"_s, menuInterface, u"LayoutUpdated"_s, &log,
                            SLOT(layoutUpdated(uint, int))));
    const QDBusMessage version = call(u"/MenuBar"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s,
                                      {menuInterface, u"Version"_s});
    QCOMPARE(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 3u);
    const QDBusMessage first =
        call(u"/MenuBar"_s, menuInterface, u"GetLayout"_s, {0, -1, QStringList()});
    const uint revision = first.arguments().value(0).toUInt();

    // A poll that finds the same state publishes nothing.
    QVERIFY(m_world->refresh());
    // A signal that should not come cannot be waited for, so the loop runs briefly to let a wrong
    // one arrive.
    QTest::qWait(50);
    QCOMPARE(log.layoutRevisions, QList<uint>());

    // Connecting changes the menu once, with a new revision, and GetLayout tells the new one.
    m_world->setStatus(PanelWorld::connectedDocument(peers()));
    QVERIFY(m_world->refresh());
    QTRY_COMPARE(log.layoutRevisions.size(), 1);
    // The check above passes at the first signal; this pause gives a second one time to show up.
    QTest::qWait(50);
    QCOMPARE(log.layoutRevisions.size(), 1);
    QVERIFY(log.layoutRevisions.first() > revision);
    const QDBusMessage second =
        call(u"/MenuBar"_s, menuInterface, u"GetLayout"_s, {0, -1, QStringList()});
    // The revision announced and the one served must agree, or a host could not tell whether it
    // holds the current menu.
    QCOMPARE(second.arguments().value(0).toUInt(), log.layoutRevisions.first());
    const DBusMenuLayoutItem root = layout();
    QVERIFY(flattened(root).contains(u"Disconnect"_s));

    // Clicking a line runs the panel's command: Disconnect runs the client's "down".
    m_world->client().clearCalls();
    const int disconnect = idOf(root, u"Disconnect"_s);
    // Rules out both -1, for a label not found, and 0, the root's own id.
    QVERIFY(disconnect > 0);
    // The arguments are id, event, data and timestamp. The data must be wrapped in a QDBusVariant
    // to travel as a variant, and 0u keeps the timestamp unsigned.
    QCOMPARE(call(u"/MenuBar"_s, menuInterface, u"Event"_s,
                  {disconnect, u"clicked"_s, QVariant::fromValue(QDBusVariant(QString())), 0u})
                 .type(),
             QDBusMessage::ReplyMessage);
    // The reply only says that the event was accepted, so the command itself is waited for.
    // Earlier calls were cleared, which leaves "down" as the only action.
    QTRY_COMPARE(m_world->actionKinds(), QStringList{u"down"_s});

    // Open Corvane Network opens the panel; an id the menu does not hold is an error.
    QCOMPARE(call(u"/MenuBar"_s, menuInterface, u"Event"_s,
                  {idOf(root, u"Open Corvane Network"_s), u"clicked"_s,
                   QVariant::fromValue(QDBusVariant(QString())), 0u})
                 .type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY(m_shell->panel()->isVisible());
    QCOMPARE(call(u"/MenuBar"_s, menuInterface, u"Event"_s,
                  {9999, u"clicked"_s, QVariant::fromValue(QDBusVariant(QString())), 0u})
                 .type(),
             QDBusMessage::ErrorMessage);
}

// The Q_OBJECT classes are declared in this source file, so the moc output has to be included
// after them.
QTEST_MAIN(TestStatusNotifierItem)
#include "tst_statusnotifieritem.moc"
