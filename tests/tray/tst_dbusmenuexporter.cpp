/*
 * Plays the part of desktop hosts that call an exported tray menu over D-Bus, and checks the
 * answers and signals they get. Both sides run on one thread but on separate connections to a
 * private bus, so waiting for a reply has to keep the event loop turning. For each test row init()
 * opens the connections and builds the world, startMenu() puts the menu, its exporter and the tray
 * item on top, and cleanup() takes them down from the top. Tests find lines by label through
 * idOf() and layout(), since ids are the exporter's own choice.
 */
#include "FakeStatusNotifierWatcher.h"
#include "PanelWorld.h"
#include "PrivateBus.h"
#include "tray/DBusMenuExporter.h"
#include "tray/DBusTrayTypes.h"
#include "tray/StatusNotifierItem.h"
#include "tray/TrayMenu.h"
#include "ui/PanelActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString menuInterface = u"com.canonical.dbusmenu"_s;
// The tray item is told this same path through setMenuPath(), and the hosts below call the menu
// there.
const QString menuPath = u"/MenuBar"_s;

// The entry that ends in an asterisk does not show up among the "Switch network" lines expected
// further down; the acme-corp one alone does.
const QByteArray twoProfiles = PanelWorld::profileList(
    {u"a1  home-lab   jo@example.com*"_s, u"b2  acme-corp  jo@acme.example"_s});

// One device is online and one is not, so the Devices submenu has both forms of line: beta's label
// ends in "(offline)" and alpha's does not.
QList<PanelWorld::Peer> peers()
{
    return {{u"k1"_s, u"alpha"_s, {u"100.64.0.2"_s}, true, u"linux"_s},
            {u"k2"_s, u"beta"_s, {u"100.64.0.3"_s}, false, u"linux"_s}};
}

// "label{name=value,...}" per line, children in brackets, in menu order: every property a line
// carries, so a host's copy and the app's menu compare as text.
QString describe(int id, const QHash<int, QVariantMap>& properties,
                 const QHash<int, QList<int>>& children)
{
    // Ids stay out of the text, so two copies compare equal when properties and order agree. A
    // disabled state line, for example, comes out as {enabled=false,label=Connected}. The
    // recursion ends because the children form a tree.
    QStringList parts;
    const QVariantMap& p = properties.value(id);
    // QVariantMap iterates in key order, so equal properties give equal text whatever order they
    // arrived in.
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        parts.append(it.key() + u'=' + it.value().toString());
    QString line = u'{' + parts.join(u',') + u'}';
    QStringList nested;
    for (int child : children.value(id))
        nested.append(describe(child, properties, children));
    if (!nested.isEmpty())
        line += u'[' + nested.join(u'|') + u']';
    return line;
}

// Flattens the tree into two maps keyed by line id, which is the form a host can update piece by
// piece.
void collect(const DBusMenuLayoutItem& item, QHash<int, QVariantMap>& properties,
             QHash<int, QList<int>>& children)
{
    properties.insert(item.id, item.properties);
    QList<int> ids;
    for (const DBusMenuLayoutItem& child : item.children) {
        ids.append(child.id);
        collect(child, properties, children);
    }
    // A line without children gets an empty list too, so the keys of this map are exactly the ids
    // in the layout. fetch() relies on that when it drops the lines that left.
    children.insert(item.id, ids);
}

// "label" per line, "label>[child|child]" for a submenu's, "---" for a separator, from a layout.
QStringList labels(const DBusMenuLayoutItem& item)
{
    // The item passed in does not show up itself, only the lines below it. A line whose answer
    // carries neither type nor label becomes an empty string.
    QStringList lines;
    for (const DBusMenuLayoutItem& child : item.children) {
        QString line = child.properties.value(u"type"_s) == u"separator"_s
                           ? u"---"_s
                           : child.properties.value(u"label"_s).toString();
        if (!child.children.isEmpty())
            line += u">["_s + labels(child).join(u'|') + u']';
        lines.append(line);
    }
    return lines;
}

} // namespace

// A host that caches the menu as GNOME's indicator extension does: the layout (with only the
// type properties) on LayoutUpdated, the properties of lines it has not seen once, and after
// that only what ItemsPropertiesUpdated tells. It shows a new layout as the extension does too:
// a new line goes in at its index among the lines still shown, the lines that left go only
// after, and a line that stays is never moved.
class CachingHost : public QObject
{
    Q_OBJECT
public:
    // The slots take the tray's own D-Bus types, so initTestCase() has to register those before a
    // host is made. Signals are matched by the service name given here.
    CachingHost(QDBusConnection bus, QString service) : m_bus(bus), m_service(std::move(service))
    {
        m_bus.connect(m_service, menuPath, menuInterface, u"LayoutUpdated"_s, this,
                      SLOT(layoutUpdated(uint, int)));
        m_bus.connect(m_service, menuPath, menuInterface, u"ItemsPropertiesUpdated"_s, this,
                      SLOT(propertiesUpdated(DBusMenuItemList, DBusMenuItemKeysList)));
    }

    // Brings the cache up to date with the layout the app has now. False means a call failed:
    // after the first call the cache is untouched, after the second the new layout is already
    // merged but the new lines lack their properties.
    bool fetch()
    {
        auto message =
            QDBusMessage::createMethodCall(m_service, menuPath, menuInterface, u"GetLayout"_s);
        // Starts at the root, 0, and takes every level, -1. Labels are not asked for, so a label
        // that changed without a signal stays stale here and shows up in the comparison with a
        // fresh host.
        message.setArguments({0, -1, QStringList{u"type"_s, u"children-display"_s}});
        // BlockWithGui runs an event loop while it waits. The exporter answers on this same
        // thread, so a plain blocking call would sit out its 5000 ms without a reply.
        const QDBusMessage reply = m_bus.call(message, QDBus::BlockWithGui, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        DBusMenuLayoutItem root;
        // Argument 0 is the layout's revision, argument 1 the tree.
        reply.arguments().at(1).value<QDBusArgument>() >> root;
        QHash<int, QVariantMap> layoutProperties;
        QHash<int, QList<int>> layoutChildren;
        collect(root, layoutProperties, layoutChildren);
        for (auto it = layoutChildren.cbegin(); it != layoutChildren.cend(); ++it) {
            const auto shown = m_children.constFind(it.key());
            // The right side is evaluated before m_children[...] on the left can insert a key, so
            // the iterator "shown" still holds when it is read. An id seen for the first time
            // takes its children in the order sent.
            m_children[it.key()] = shown == m_children.cend() ? it.value() : placed(*shown, *it);
        }
        // erase() returns the position after the one removed, so the loop has no step of its own.
        for (auto it = m_children.begin(); it != m_children.end();)
            it = layoutChildren.contains(it.key()) ? std::next(it) : m_children.erase(it);
        QList<int> unseen;
        for (auto it = layoutProperties.cbegin(); it != layoutProperties.cend(); ++it) {
            // This has to come before the values are merged: m_properties[...] creates the entry,
            // and the line would then no longer count as new.
            if (!m_properties.contains(it.key()))
                unseen.append(it.key());
            // What a layout carries replaces the cached value; the rest stays as it was.
            for (auto p = it.value().cbegin(); p != it.value().cend(); ++p)
                m_properties[it.key()].insert(p.key(), p.value());
        }
        // An id that leaves is forgotten, so if it comes back it counts as unseen and its
        // properties are asked for again.
        for (auto it = m_properties.begin(); it != m_properties.end();) {
            if (layoutProperties.contains(it.key()))
                ++it;
            else
                it = m_properties.erase(it);
        }
        // An empty list would ask for every line: the extension asks only when a line is new.
        if (unseen.isEmpty())
            return true;
        auto group = QDBusMessage::createMethodCall(m_service, menuPath, menuInterface,
                                                    u"GetGroupProperties"_s);
        // fromValue() keeps the ids a QList<int>, which goes out as an array of 32-bit integers.
        // The empty name list asks for every property.
        group.setArguments({QVariant::fromValue(unseen), QStringList()});
        const QDBusMessage properties = m_bus.call(group, QDBus::BlockWithGui, 5000);
        if (properties.type() != QDBusMessage::ReplyMessage)
            return false;
        // Merges into what the layout just gave; where both carry a name, the value from this
        // reply wins.
        for (const DBusMenuItem& item : qdbus_cast<DBusMenuItemList>(properties.arguments().at(0)))
            m_properties[item.id].insert(item.properties);
        return true;
    }

    QString menu() const { return describe(0, m_properties, m_children); }
    int layoutSignals = 0;
    int propertySignals = 0;

public Q_SLOTS:
    // Both arguments, the revision and the parent, are ignored: the layout is fetched again from
    // the root.
    void layoutUpdated(uint, int)
    {
        // Counted before the fetch, which runs an event loop, so a test that sees the count rise
        // may still find the old menu. Tests compare the menu with a retry for that reason.
        ++layoutSignals;
        fetch();
    }
    // Changes for an id not in the cache are dropped, because a new line gets its full properties
    // when the layout that brings it is fetched. A removed name goes from the cache, which stands
    // for the protocol's default value.
    void propertiesUpdated(const DBusMenuItemList& updated, const DBusMenuItemKeysList& removed)
    {
        ++propertySignals;
        for (const DBusMenuItem& item : updated) {
            if (m_properties.contains(item.id))
                m_properties[item.id].insert(item.properties);
        }
        for (const DBusMenuItemKeys& keys : removed) {
            if (m_properties.contains(keys.id)) {
                for (const QString& name : keys.properties)
                    m_properties[keys.id].remove(name);
            }
        }
    }

private:
    // The order can differ from the one the app sent. With shown {1,2,3,4} and now {1,2,4,5}, 5
    // goes in at index 3, giving {1,2,3,5,4}, and dropping 3 leaves {1,2,5,4}. A host would show
    // those two lines swapped, which the comparison with a fresh copy catches.
    static QList<int> placed(const QList<int>& shown, const QList<int>& now)
    {
        QList<int> order = shown;
        for (qsizetype i = 0; i < now.size(); ++i)
            if (!shown.contains(now[i]))
                order.insert(std::min(i, order.size()), now[i]);
        // Done after the inserts, since lines about to leave still take up places and so decide
        // where the new ones land.
        order.removeIf([&](int id) { return !now.contains(id); });
        return order;
    }

    // A QDBusConnection is a handle, so this copy shares the test's connection.
    QDBusConnection m_bus;
    QString m_service;
    // Keyed by line id, with 0 for the root. After a fetch the ids here are those of the latest
    // layout, and the signals change values without adding ids.
    QHash<int, QVariantMap> m_properties;
    QHash<int, QList<int>> m_children;
};

// The exported menu as hosts call it, on a private bus: the app's side on one connection, the
// host's on another.
class TestDBusMenuExporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row, not once per test function, so no
    // row sees the menu another row left behind.
    void init();
    void cleanup();

    void hostsCacheStaysTrueToTheMenu_data();
    void hostsCacheStaysTrueToTheMenu();
    void layoutHonoursDepthAndNames_data();
    void layoutHonoursDepthAndNames();
    void getProperty_data();
    void getProperty();
    void groupPropertiesOncePerLineOfTheMenu_data();
    void groupPropertiesOncePerLineOfTheMenu();
    void eventsRunOncePerLine();
    void openingTheMenuIsToldOnlyForItsRoot_data();
    void openingTheMenuIsToldOnlyForItsRoot();
    void unknownIdsAreReportedBounded_data();
    void unknownIdsAreReportedBounded();
    void answersAfterAHugeMessage_data();
    void answersAfterAHugeMessage();
    void rejoinsWhenTheBusDropsIt();
    void hostHearsOfTheItemOnceItsMenuAnswers();

private:
    void startMenu(const QByteArray& status);
    QDBusMessage call(const QString& method, const QVariantList& arguments, int timeout = 5000);
    // The defaults ask for the whole menu: from the root, all levels, all properties.
    DBusMenuLayoutItem layout(int parent = 0, int depth = -1, const QStringList& names = {});
    int idOf(const QString& label, int parent = 0);

    PrivateBus m_bus;
    QString m_busAddress;
    // A session bus that drops a connection sending more than 1 MiB in one message.
    PrivateBus m_strictBus{1048576};
    QString m_strictAddress;
    // Two connections, because a call from a connection to its own name is handled inside Qt and
    // would not pass through the bus.
    std::unique_ptr<QDBusConnection> m_app;
    std::unique_ptr<QDBusConnection> m_host;
    // From here on each object may use those above it: the actions and the menu work on the
    // world's manager, the exporter on the menu. cleanup() therefore resets them from the bottom
    // up.
    std::unique_ptr<PanelWorld> m_world;
    std::unique_ptr<PanelActions> m_actions;
    std::unique_ptr<TrayMenu> m_menu;
    std::unique_ptr<DBusMenuExporter> m_exporter;
    std::unique_ptr<StatusNotifierItem> m_item;
};

void TestDBusMenuExporter::initTestCase()
{
    // The bus is ours alone; CTest sets the real one to a dead address before this.
    QVERIFY(m_bus.start());
    m_busAddress = m_bus.address();
    // Has to run before the first call or signal connection that carries the menu's own types, or
    // Qt D-Bus could not read or write them.
    registerDBusTrayTypes();

    QVERIFY(m_strictBus.start());
    m_strictAddress = m_strictBus.address();
    // Where an item joins again once its connection is lost.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_strictAddress.toLatin1());
}

void TestDBusMenuExporter::init()
{
    // connectToBus() hands back an existing connection if the name is taken, so a fresh one per
    // row depends on cleanup() having released "app" and "host".
    m_app =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_busAddress, u"app"_s));
    m_host =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_busAddress, u"host"_s));
    QVERIFY(m_app->isConnected() && m_host->isConnected());
    m_world = std::make_unique<PanelWorld>();
    m_world->setInstalled();
    m_world->setProfiles(twoProfiles);
}

void TestDBusMenuExporter::cleanup()
{
    // The item and the exporter go first, while the menu and the connection they use still exist.
    // Resetting a null pointer does nothing, so this also works after a row that failed halfway or
    // reset them itself.
    m_item.reset();
    m_exporter.reset();
    m_menu.reset();
    m_actions.reset();
    m_world.reset();
    m_app.reset();
    m_host.reset();
    // A connection stays open as long as a handle to it is left, so the names are given up after
    // the objects and handles above are gone.
    QDBusConnection::disconnectFromBus(u"app"_s);
    QDBusConnection::disconnectFromBus(u"host"_s);
}

void TestDBusMenuExporter::startMenu(const QByteArray& status)
{
    m_world->setStatus(status);
    QVERIFY(m_world->start());
    m_actions = std::make_unique<PanelActions>(m_world->manager());
    m_menu = std::make_unique<TrayMenu>(m_world->manager(), m_actions.get());
    // The first value is start at login, here off, and the second is notifications, here on. The
    // rows that switch one of them change it from this state.
    m_menu->setSettings(TrayMenuModel::Settings{false, true});
    // Waits until the settings have reached the menu's entries, so the first layout a test fetches
    // already has those lines.
    QTRY_VERIFY(TrayMenuModel::find(m_menu->entries(), u"start-at-login"_s));
    m_exporter = std::make_unique<DBusMenuExporter>(m_menu.get(), *m_app);
    QVERIFY(m_exporter->publish());
    // The app's item on the same connection, as the app has it.
    m_item = std::make_unique<StatusNotifierItem>(*m_app);
    // The item gets its path but is not published here. Tests about registration drop it and make
    // their own.
    m_item->setMenuPath(menuPath);
}

QDBusMessage TestDBusMenuExporter::call(const QString& method, const QVariantList& arguments,
                                        int timeout)
{
    auto message =
        QDBusMessage::createMethodCall(m_app->baseService(), menuPath, menuInterface, method);
    message.setArguments(arguments);
    // Waited for without blocking the app's side, which answers on this thread.
    QDBusPendingCall pending = m_host->asyncCall(message, timeout);
    // Waits a second longer than the call's own timeout, so a call that times out comes back as an
    // error reply. The empty message is left for the case where not even that arrives.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, timeout + 1000))
        return {};
    return pending.reply();
}

DBusMenuLayoutItem TestDBusMenuExporter::layout(int parent, int depth, const QStringList& names)
{
    const QDBusMessage reply = call(u"GetLayout"_s, {parent, depth, names});
    DBusMenuLayoutItem root;
    // An error reply does not have the two arguments, and the caller then gets a default item
    // without children.
    if (reply.arguments().size() == 2)
        reply.arguments().at(1).value<QDBusArgument>() >> root;
    return root;
}

// Looks at direct children and matches the start of the label, so "Devices" finds "Devices (2)".
// The first match wins, and -1 means there is none. Each call fetches the layout anew, so an id
// does not outlast a change of the menu.
int TestDBusMenuExporter::idOf(const QString& label, int parent)
{
    for (const DBusMenuLayoutItem& child : layout(parent, 1).children) {
        if (child.properties.value(u"label"_s).toString().startsWith(label))
            return child.id;
    }
    return -1;
}

void TestDBusMenuExporter::hostsCacheStaysTrueToTheMenu_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // An empty optional leaves the settings alone, and the change then comes from the status
    // document. The rows that carry settings use the same document before and after.
    QTest::addColumn<std::optional<TrayMenuModel::Settings>>("settings");
    // False is a firm claim as well: the row fails if a single LayoutUpdated arrives.
    QTest::addColumn<bool>("layoutChanges");

    const QByteArray connected = PanelWorld::connectedDocument(peers());
    // The state line reads "Stopped" where it read "Connected", and the lines that came with
    // the connection go.
    QTest::addRow("disconnected") << connected << PanelWorld::stoppedDocument()
                                  << std::optional<TrayMenuModel::Settings>() << true;
    QTest::addRow("connected again") << PanelWorld::stoppedDocument() << connected
                                     << std::optional<TrayMenuModel::Settings>() << true;
    // One device left the network and another joined it, after the one that stays.
    QTest::addRow("a device for another")
        << connected
        << PanelWorld::connectedDocument({{u"k2"_s, u"beta"_s, {u"100.64.0.3"_s}, false, {}},
                                          {u"k3"_s, u"gamma"_s, {u"100.64.0.4"_s}, true, {}}})
        << std::optional<TrayMenuModel::Settings>() << true;
    QTest::addRow("start at login on")
        << connected << connected << std::optional(TrayMenuModel::Settings{true, true}) << false;
    QTest::addRow("notifications off")
        << connected << connected << std::optional(TrayMenuModel::Settings{false, false}) << false;
    // Same lines; a new address and a device that came online.
    QTest::addRow("new address, a device online")
        << connected
        << PanelWorld::connectedDocument({{u"k1"_s, u"alpha"_s, {u"100.64.0.2"_s}, true, {}},
                                          {u"k2"_s, u"beta"_s, {u"100.64.0.3"_s}, true, {}}},
                                         u"100.64.0.9"_s)
        << std::optional<TrayMenuModel::Settings>() << false;
}

void TestDBusMenuExporter::hostsCacheStaysTrueToTheMenu()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(std::optional<TrayMenuModel::Settings>, settings);
    QFETCH(bool, layoutChanges);
    startMenu(before);
    CachingHost host(*m_host, m_app->baseService());
    // Has to be done before the change, since updates for lines the host has not cached are
    // ignored.
    QVERIFY(host.fetch());
    // Its cache is empty until its first fetch, which takes the children in the order the app
    // sends them. That gives the right order to hold the other host's menu against.
    CachingHost fresh(*m_host, m_app->baseService());
    const QString shownBefore = host.menu();

    if (settings)
        m_menu->setSettings(settings);
    m_world->setStatus(after);
    QVERIFY(m_world->refresh());
    QTRY_VERIFY(host.propertySignals + host.layoutSignals > 0);
    // The host's copy, kept by the signals alone, is the menu a host would fetch afresh.
    QVERIFY(fresh.fetch());
    // Retried because a signal is counted before its fetch has finished, and more signals may
    // follow the first.
    QTRY_COMPARE(host.menu(), fresh.menu());
    // Without this the row would also pass if the change had reached neither copy.
    QVERIFY(host.menu() != shownBefore);
    // A change of properties alone is no new layout.
    QCOMPARE(host.layoutSignals > 0, layoutChanges);
}

void TestDBusMenuExporter::layoutHonoursDepthAndNames_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QStringList>("names");
    // As labels() reads the answer: a line without a label (not asked for) is empty.
    QTest::addColumn<QStringList>("lines");
    // The property names lines of the answer carry: exactly these when names were asked
    // for, at least these when all were.
    QTest::addColumn<QStringList>("carried");

    // There are 18 lines at the top level, 4 under Devices and 1 under Switch network, so 23
    // without the root. The item counts checked later rest on these numbers.
    const QStringList all = {u"Connected"_s,
                             u"IP Address: 100.64.0.7"_s,
                             u"Hostname: workstation"_s,
                             u"Devices (2)>[All Devices...|---|alpha \u2014 100.64.0.2|beta "
                             u"\u2014 100.64.0.3 (offline)]"_s,
                             u"---"_s,
                             u"Switch network>[jo@acme.example \u2014 acme-corp]"_s,
                             u"Disconnect"_s,
                             u"---"_s,
                             u"Refresh"_s,
                             u"Check for Updates..."_s,
                             u"Website"_s,
                             u"---"_s,
                             u"Start at Login"_s,
                             u"Notifications"_s,
                             u"About Corvane Network"_s,
                             u"---"_s,
                             u"Open Corvane Network"_s,
                             u"Quit Corvane Network"_s};
    // Cuts each text at the first ">[", so "Devices (2)>[All Devices...|...]" becomes "Devices
    // (2)". Text without that mark stays whole.
    QStringList topLevel = all;
    for (QString& line : topLevel)
        line = line.section(u">["_s, 0, 0);
    const QStringList everyName = {
        u"children-display"_s, u"enabled"_s,     u"icon-name"_s, u"label"_s,
        u"toggle-state"_s,     u"toggle-type"_s, u"type"_s};
    // Even at depth 0 a submenu still says that it has children, though the children themselves
    // are left out of the answer.
    const QStringList submenuNames = {u"children-display"_s, u"label"_s};
    QTest::addRow("the whole menu") << QString() << -1 << QStringList() << all << everyName;
    QTest::addRow("any negative depth is every level")
        << QString() << -7 << QStringList() << all << everyName;
    QTest::addRow("depth 0: the root alone")
        << QString() << 0 << QStringList() << QStringList() << QStringList{u"children-display"_s};
    QTest::addRow("depth 1: no submenu's lines")
        << QString() << 1 << QStringList() << topLevel << everyName;
    QTest::addRow("a submenu") << u"Devices"_s << -1 << QStringList()
                               << QStringList{u"All Devices..."_s, u"---"_s,
                                              u"alpha \u2014 100.64.0.2"_s,
                                              u"beta \u2014 100.64.0.3 (offline)"_s}
                               << QStringList{u"label"_s, u"type"_s};
    QTest::addRow("a submenu, depth 0")
        << u"Devices"_s << 0 << QStringList() << QStringList() << submenuNames;
    // What GNOME's extension asks for.
    QTest::addRow("type and children-display")
        << QString() << -1 << QStringList{u"type"_s, u"children-display"_s} << QStringList()
        << QStringList{u"children-display"_s, u"type"_s};
    // This makes 300000 names with 102 different ones among them: two the menu knows and a hundred
    // it does not.
    QStringList repeated;
    for (int i = 0; i < 100000; ++i)
        repeated << u"label"_s << u"type"_s << u"no-such-property-%1"_s.arg(i % 100);
    QTest::addRow("names repeated, unknown names left out")
        << QString() << -1 << repeated << all << QStringList{u"label"_s, u"type"_s};
    QTest::addRow("only unknown names: no properties")
        << QString() << 1 << QStringList{u"x-unknown"_s} << QStringList() << QStringList();
}

void TestDBusMenuExporter::layoutHonoursDepthAndNames()
{
    QFETCH(QString, parent);
    QFETCH(int, depth);
    QFETCH(QStringList, names);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, carried);
    startMenu(PanelWorld::connectedDocument(peers()));
    const int parentId = parent.isEmpty() ? 0 : idOf(parent);
    // idOf() gives -1 for a label it cannot find, which would otherwise be sent as a parent id.
    QVERIFY(parentId >= 0);
    const DBusMenuLayoutItem root = layout(parentId, depth, names);
    QCOMPARE(root.id, parentId);

    QSet<QString> seen;
    int items = 0;
    int deepest = 0;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const DBusMenuLayoutItem&, int)> walk = [&](const DBusMenuLayoutItem& item,
                                                                   int level) {
        ++items;
        deepest = std::max(deepest, level);
        for (auto it = item.properties.cbegin(); it != item.properties.cend(); ++it)
            seen.insert(it.key());
        for (const DBusMenuLayoutItem& child : item.children)
            walk(child, level + 1);
    };
    walk(root, 0);
    // A QSet has no fixed order. Rows that ask for certain names must therefore list the expected
    // ones alphabetically.
    QStringList sorted = seen.values();
    sorted.sort();
    if (!names.isEmpty())
        QCOMPARE(sorted, carried);
    for (const QString& name : carried)
        QVERIFY2(seen.contains(name), qPrintable(name));
    // Some rows leave the lines empty, as they ask for no labels or for no children. For them the
    // text is not compared, and the other checks carry the row.
    if (!lines.isEmpty())
        QCOMPARE(labels(root), lines);
    if (depth >= 0)
        QVERIFY(deepest <= depth);
    // From the root, depth 1 gives 19 items (18 lines and the root) and full depth 24, both above
    // 15. The Devices submenu gives 5, its 4 lines and itself, which is above 3.
    if (depth != 0)
        QVERIFY(items > (parent.isEmpty() ? 15 : 3));
    else
        QCOMPARE(items, 1);
}

void TestDBusMenuExporter::getProperty_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value"); // invalid: an error reply

    QTest::addRow("label") << u"Refresh"_s << u"label"_s << QVariant(u"Refresh"_s);
    // startMenu() turns notifications on, so the mark is set. It travels as the integer 1, not as
    // a boolean.
    QTest::addRow("a check mark") << u"Notifications"_s << u"toggle-state"_s << QVariant(1);
    QTest::addRow("disabled") << u"Connected"_s << u"enabled"_s << QVariant(false);
    // Left out: the protocol's default holds, and the answer says it is not set.
    QTest::addRow("unset: enabled") << u"Refresh"_s << u"enabled"_s << QVariant();
    QTest::addRow("unset: icon-name") << u"Notifications"_s << u"icon-name"_s << QVariant();
    QTest::addRow("no such property") << u"Refresh"_s << u"x-what"_s << QVariant();
    // The empty label stands for id 9999, which the test sends as a line that does not exist.
    QTest::addRow("no such line") << QString() << u"label"_s << QVariant();
}

void TestDBusMenuExporter::getProperty()
{
    QFETCH(QString, line);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    startMenu(PanelWorld::connectedDocument(peers()));
    const int id = line.isEmpty() ? 9999 : idOf(line);
    QVERIFY(id > 0);
    const QDBusMessage reply = call(u"GetProperty"_s, {id, name});
    if (value.isValid()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // The reply wraps the value in a D-Bus variant, so it is unwrapped before the comparison,
        // which then covers the type as well as the value.
        QCOMPARE(reply.arguments().value(0).value<QDBusVariant>().variant(), value);
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), u"org.freedesktop.DBus.Error.InvalidArgs"_s);
    }
}

void TestDBusMenuExporter::groupPropertiesOncePerLineOfTheMenu_data()
{
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("nameRepeats");

    QTest::addRow("each once") << 1 << 1;
    // Once a 4 MB request that answered a million copies and got the app dropped.
    QTest::addRow("one id a million times") << 1000000 << 1;
    // That is 30000 ids and 300000 names, so work done per pair of them would run into billions of
    // steps.
    QTest::addRow("ten thousand times, names a hundred thousand times") << 10000 << 100000;
}

void TestDBusMenuExporter::groupPropertiesOncePerLineOfTheMenu()
{
    QFETCH(int, repeats);
    QFETCH(int, nameRepeats);
    startMenu(PanelWorld::connectedDocument(peers()));
    const int refresh = idOf(u"Refresh"_s);
    const int notifications = idOf(u"Notifications"_s);
    QList<int> ids;
    ids.reserve(qsizetype(repeats) * 3);
    // 4242 is an id the menu does not have. Placed between the two known ids, it shows that an
    // unknown one neither ends the answer nor leaves a gap in it. A million rounds make 3000000
    // ids, about 12 MB in the message.
    for (int i = 0; i < repeats; ++i)
        ids << refresh << 4242 << notifications;
    QStringList names;
    for (int i = 0; i < nameRepeats; ++i)
        names << u"label"_s << u"toggle-state"_s << u"x-%1"_s.arg(i % 50);

    QElapsedTimer clock;
    clock.start();
    const QDBusMessage reply =
        call(u"GetGroupProperties"_s, {QVariant::fromValue(ids), names}, 20000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const auto items = qdbus_cast<DBusMenuItemList>(reply.arguments().value(0));
    // Each line of the menu once, in the order asked; the unknown id is left out.
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).id, refresh);
    // Refresh has no toggle state, so although that name was asked for, the answer holds the label
    // alone and no filled-in default.
    QCOMPARE(items.at(0).properties, (QVariantMap{{u"label"_s, u"Refresh"_s}}));
    QCOMPARE(items.at(1).id, notifications);
    QCOMPARE(items.at(1).properties,
             (QVariantMap{{u"label"_s, u"Notifications"_s}, {u"toggle-state"_s, 1}}));
    qInfo("%lld ids, %lld names answered in %lld ms", qlonglong(ids.size()),
          qlonglong(names.size()), clock.elapsed());

    // No ids: every line, each with all it carries.
    const QDBusMessage everything =
        call(u"GetGroupProperties"_s, {QVariant::fromValue(QList<int>()), QStringList()});
    const auto all = qdbus_cast<DBusMenuItemList>(everything.arguments().value(0));
    // The menu has 23 lines below the root, so more than 20 means the submenus' lines are in the
    // answer too.
    QVERIFY(all.size() > 20);
    QSet<int> distinct;
    for (const DBusMenuItem& item : all)
        distinct.insert(item.id);
    // Equal counts mean no id came twice.
    QCOMPARE(distinct.size(), all.size());
    // And the app still answers.
    QCOMPARE(labels(layout()).value(0), u"Connected"_s);
}

void TestDBusMenuExporter::eventsRunOncePerLine()
{
    startMenu(PanelWorld::connectedDocument(peers()));
    QSignalSpy opened(m_menu.get(), &TrayMenu::openPanelRequested);
    const int open = idOf(u"Open Corvane Network"_s);
    DBusMenuEventList events;
    // 2000 clicks on one line in a single group must open the panel once, and the hover added
    // after them must not count.
    for (int i = 0; i < 2000; ++i)
        events.append({open, u"clicked"_s, QDBusVariant(0), 0u});
    events.append({open, u"hovered"_s, QDBusVariant(0), 0u});
    const QDBusMessage reply = call(u"EventGroup"_s, {QVariant::fromValue(events)});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // This list names the ids the menu did not know, and all the events are for a line it has.
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>());
    QTRY_COMPARE(opened.count(), 1);
    // Whatever was queued with the reply has run by the time the next call is answered.
    QCOMPARE(labels(layout()).value(0), u"Connected"_s);
    QCOMPARE(opened.count(), 1);

    // A single Event still runs its line, and a hover none.
    QCOMPARE(
        call(u"Event"_s, {open, u"hovered"_s, QVariant::fromValue(QDBusVariant(0)), 0u}).type(),
        QDBusMessage::ReplyMessage);
    QCOMPARE(
        call(u"Event"_s, {open, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u}).type(),
        QDBusMessage::ReplyMessage);
    // The count goes from 1 to 2, so clicks are merged within one group but not across separate
    // calls.
    QTRY_COMPARE(opened.count(), 2);
}

// Where the pointer is when the menu opens tells where the icon is: a submenu opening later,
// with the pointer on the menu's line, must not count.
void TestDBusMenuExporter::openingTheMenuIsToldOnlyForItsRoot_data()
{
    QTest::addColumn<QString>("method");
    // Words separated by spaces, which the test turns into ids once the menu is up; the ids are
    // not known when the rows are made.
    QTest::addColumn<QString>("ids");
    QTest::addColumn<int>("told");
    QTest::addRow("the root") << u"AboutToShow"_s << u"root"_s << 1;
    QTest::addRow("the Devices submenu") << u"AboutToShow"_s << u"devices"_s << 0;
    QTest::addRow("an unknown id") << u"AboutToShow"_s << u"unknown"_s << 0;
    QTest::addRow("a group with the root") << u"AboutToShowGroup"_s << u"devices root"_s << 1;
    QTest::addRow("a group without it") << u"AboutToShowGroup"_s << u"devices unknown"_s << 0;
}

void TestDBusMenuExporter::openingTheMenuIsToldOnlyForItsRoot()
{
    QFETCH(QString, method);
    QFETCH(QString, ids);
    QFETCH(int, told);
    startMenu(PanelWorld::connectedDocument(peers()));
    QSignalSpy opening(m_exporter.get(), &DBusMenuExporter::menuOpening);
    const QHash<QString, int> known{
        {u"root"_s, 0}, {u"devices"_s, idOf(u"Devices"_s)}, {u"unknown"_s, 99999}};
    // If the Devices line were missing, -1 would be sent as one more unknown id, and the row would
    // pass without having tested a submenu.
    QVERIFY(known[u"devices"_s] > 0);
    QList<int> asked;
    for (const QString& name : ids.split(u' '))
        asked.append(known[name]);
    // AboutToShow takes a single id and AboutToShowGroup a list, so the rows for the first name
    // just one.
    if (method == u"AboutToShow"_s)
        call(method, {asked.first()});
    else
        call(method, {QVariant::fromValue(asked)});
    // Signals go out before the reply.
    QCOMPARE(opening.count(), told);
}

void TestDBusMenuExporter::unknownIdsAreReportedBounded_data()
{
    QTest::addColumn<QString>("method");
    QTest::addRow("EventGroup") << u"EventGroup"_s;
    QTest::addRow("AboutToShowGroup") << u"AboutToShowGroup"_s;
}

void TestDBusMenuExporter::unknownIdsAreReportedBounded()
{
    QFETCH(QString, method);
    startMenu(PanelWorld::connectedDocument(peers()));
    const int refresh = idOf(u"Refresh"_s);
    // A hundred thousand distinct unknown ids, each twice, and a known one between them.
    QList<int> ids;
    // i / 2 gives each unknown id twice: i = 0 and 1 make 100000, and i = 199999 makes 199999.
    // With the known id after each, the list has 400000 entries.
    for (int i = 0; i < 200000; ++i)
        ids << 100000 + i / 2 << refresh;
    QVariant argument;
    if (method == u"EventGroup"_s) {
        DBusMenuEventList events;
        for (int id : ids)
            events.append({id, u"hovered"_s, QDBusVariant(0), 0u});
        argument = QVariant::fromValue(events);
    } else {
        argument = QVariant::fromValue(ids);
    }
    const QDBusMessage reply = call(method, {argument}, 20000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // EventGroup answers with the unknown ids alone. AboutToShowGroup first lists the lines that
    // need an update, so its unknown ids are the second argument.
    const auto errors =
        qdbus_cast<QList<int>>(reply.arguments().value(method == u"EventGroup"_s ? 0 : 1));
    QCOMPARE(errors.size(), DBusMenuExporter::maxReportedIds);
    // The first two reported are neighbours, not 100000 twice, so repeats are folded and the order
    // asked is kept even where the list is cut short.
    QCOMPARE(errors.first(), 100000);
    QCOMPARE(errors.at(1), 100001);
    QVERIFY(!errors.contains(refresh));
    if (method == u"AboutToShowGroup"_s)
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>());
}

void TestDBusMenuExporter::answersAfterAHugeMessage_data()
{
    QTest::addColumn<QString>("method");
    QTest::addRow("GetGroupProperties") << u"GetGroupProperties"_s;
    QTest::addRow("a method nobody has") << u"NoSuchMethod"_s;
}

void TestDBusMenuExporter::answersAfterAHugeMessage()
{
    QFETCH(QString, method);
    startMenu(PanelWorld::connectedDocument(peers()));
    // 64 MiB in one message: more than libdbus keeps in flight for a connection by default.
    const QList<int> ids(16 * 1024 * 1024, idOf(u"Refresh"_s));
    auto message =
        QDBusMessage::createMethodCall(m_app->baseService(), menuPath, menuInterface, method);
    message.setArguments({QVariant::fromValue(ids), QStringList()});
    QElapsedTimer clock;
    clock.start();
    QDBusPendingCall huge = m_host->asyncCall(message, 60000);
    QVERIFY(QTest::qWaitFor([&] { return huge.isFinished(); }, 61000));
    // The reply itself is logged and not judged, since one of the rows calls a method that does
    // not exist. What counts is that the menu still answers afterwards.
    qInfo("answered %s in %lld ms", qPrintable(huge.reply().errorName()), clock.elapsed());
    QCOMPARE(labels(layout()).value(0), u"Connected"_s);
    // Asked a second time, so that a connection which answers once and then falls silent is
    // noticed.
    QCOMPARE(labels(layout()).value(0), u"Connected"_s);
}

void TestDBusMenuExporter::rejoinsWhenTheBusDropsIt()
{
    startMenu(PanelWorld::connectedDocument(peers()));
    // These two belong to the ordinary bus. The menu stays and is exported again on the strict
    // one.
    m_item.reset();
    m_exporter.reset();
    QDBusConnection app = QDBusConnection::connectToBus(m_strictAddress, u"strict-app"_s);
    QDBusConnection host = QDBusConnection::connectToBus(m_strictAddress, u"strict-host"_s);
    QVERIFY(app.isConnected() && host.isConnected());
    FakeStatusNotifierWatcher watcher(host);
    QVERIFY(watcher.start());
    DBusMenuExporter exporter(m_menu.get(), app);
    StatusNotifierItem item(app);
    item.setMenuPath(menuPath);
    QVERIFY(exporter.publish() && item.publish());
    QTRY_COMPARE(watcher.itemAddresses().size(), 1);
    QSignalSpy rejoined(&item, &StatusNotifierItem::rejoined);

    // Too large for this bus: it drops the sender.
    QDBusMessage flood = QDBusMessage::createSignal(u"/Flood"_s, u"com.corvane.Flood"_s, u"Big"_s);
    // 2 MiB, twice the limit of 1048576 bytes that m_strictBus was given.
    flood << QByteArray(2 * 1024 * 1024, 'x');
    app.send(flood);
    QTRY_VERIFY(!app.isConnected());
    // The watcher keeps the first registration in its list, so coming back shows as a second
    // entry.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.itemAddresses().size(), 2, 10000);
    QCOMPARE(rejoined.count(), 1);

    // The same item's name on the new connection, its menu with it, and both answer.
    const QString service = watcher.itemAddresses().last().first;
    // A bus does not hand out a unique name again, so equal names mean the item took its own
    // well-known name once more on the new connection.
    QCOMPARE(service, watcher.itemAddresses().first().first);
    auto get = QDBusMessage::createMethodCall(service, u"/StatusNotifierItem"_s,
                                              u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({u"org.kde.StatusNotifierItem"_s, u"Menu"_s});
    QDBusPendingCall menu = host.asyncCall(get, 5000);
    QTRY_VERIFY(menu.isFinished());
    // Get wraps the property in a variant, and inside that the menu's path is a D-Bus object path,
    // not a string.
    QCOMPARE(qdbus_cast<QDBusObjectPath>(
                 menu.reply().arguments().value(0).value<QDBusVariant>().variant())
                 .path(),
             menuPath);
    auto layoutCall =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, u"GetLayout"_s);
    layoutCall.setArguments({0, -1, QStringList()});
    QDBusPendingCall layoutReply = host.asyncCall(layoutCall, 5000);
    QTRY_VERIFY(layoutReply.isFinished());
    QCOMPARE(layoutReply.reply().type(), QDBusMessage::ReplyMessage);
    DBusMenuLayoutItem root;
    layoutReply.reply().arguments().at(1).value<QDBusArgument>() >> root;
    QCOMPARE(labels(root).value(0), u"Connected"_s);

    // Changes of the menu reach hosts from the new connection.
    CachingHost caching(host, service);
    // The line has to be in the cache first. The setting switched next changes a property and not
    // the layout, so one property signal is expected.
    QVERIFY(caching.fetch());
    m_menu->setSettings(TrayMenuModel::Settings{true, true});
    QTRY_COMPARE(caching.propertySignals, 1);
    // Frees the names in Qt's list. The local handles keep the connections themselves until the
    // item, the exporter and the watcher declared after them are gone.
    QDBusConnection::disconnectFromBus(u"strict-app"_s);
    QDBusConnection::disconnectFromBus(u"strict-host"_s);
}

void TestDBusMenuExporter::hostHearsOfTheItemOnceItsMenuAnswers()
{
    startMenu(PanelWorld::connectedDocument(peers()));
    m_item.reset();
    m_exporter.reset();
    // As GNOME's extension does: the layout is fetched once, as soon as the item registers;
    // after an error the host's menu stays empty.
    FakeStatusNotifierWatcher watcher(*m_host);
    QVERIFY(watcher.start());
    // A QDBusPendingCall cannot be made empty, so the optional stands for "not asked yet" until
    // the item registers.
    std::optional<QDBusPendingCall> firstFetch;
    connect(&watcher, &FakeStatusNotifierWatcher::StatusNotifierItemRegistered, this, [&] {
        auto fetch = QDBusMessage::createMethodCall(watcher.itemAddresses().last().first, menuPath,
                                                    menuInterface, u"GetLayout"_s);
        fetch.setArguments({0, -1, QStringList{u"type"_s, u"children-display"_s}});
        // Sent from within the registration signal, the earliest moment a host could ask. It is
        // not repeated, so an error here would be the final answer.
        firstFetch = m_host->asyncCall(fetch, 5000);
    });
    // The item is published before its menu is exported, the menu a moment later.
    StatusNotifierItem item(*m_app);
    item.setMenuPath(menuPath);
    QVERIFY(item.publish());
    DBusMenuExporter exporter(m_menu.get(), *m_app);
    // For these 300 ms the item is published while its menu cannot answer yet. A registration in
    // that time would make the fetch above fail. With the exporter as context, the timer is
    // dropped if the exporter goes first.
    QTimer::singleShot(std::chrono::milliseconds(300), &exporter,
                       [&] { QVERIFY(exporter.publish()); });
    QTRY_VERIFY(firstFetch && firstFetch->isFinished());
    // A reply that is no error has an empty error message, and comparing the text shows the reason
    // when the check fails.
    QCOMPARE(firstFetch->reply().errorMessage(), QString());
    DBusMenuLayoutItem root;
    firstFetch->reply().arguments().at(1).value<QDBusArgument>() >> root;
    QVERIFY(root.children.size() > 15);
    // The wait for the menu must not lead to a second registration either.
    QCOMPARE(watcher.itemAddresses().size(), 1);
}

// Supplies main() with an application object, whose event loop the waits above need. The moc file
// follows because the Q_OBJECT classes are declared in this source and not in a header.
QTEST_MAIN(TestDBusMenuExporter)
#include "tst_dbusmenuexporter.moc"
