/*
 * Drives the corvane-network program in a private desktop session and checks what AT-SPI reports
 * about it. init() brings up the display and session bus, the accessibility bus, a tray and the
 * daemon simulator, in that order; the test function then calls startApp(), so the app finds them
 * all running. Keys and clicks go in through DesktopSession, while answers come from a script
 * whose JSON tree the helpers search. Each read is a new snapshot of another process, so the
 * checks after a key poll until the expected state appears.
 */
#include "DesktopSession.h"

#include "core/DaemonEnvironment.h"
#include "core/PlatformProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// These three paths are string macros that the build has to define.
const QString binDir = QStringLiteral(CORVANE_TEST_BIN);
const QString artifactsDir = QStringLiteral(CORVANE_A11Y_ARTIFACTS);
const QString treeScript = QStringLiteral(CORVANE_A11Y_TREE_SCRIPT);
// Two names for one app: appName selects its X windows in openPanel(), accessibleAppName is what
// the tree script gets to find it by.
const QString appName = QStringLiteral("corvane-network");
const QString accessibleAppName = QStringLiteral("Corvane Network");
// Upper limits in milliseconds, not fixed delays: the first for the app, its tray icon or a
// requested window to appear, the second for its reaction to a key.
constexpr int appearMs = 20000;
constexpr int settleMs = 5000;

// The stem carries its own trailing hyphen and the suffix depends on the machine, so
// "corvane-daemon-" and "corvane-" give the daemon and its command-line client for this
// architecture.
QString simulator(const QString& stem)
{
    return binDir + u'/' + stem +
           PlatformProfile::forThisSystem().architectureSuffix(
               DaemonEnvironment::machineHardwareName());
}

// The state must match exactly; a node without a states list has none of them.
bool has(const QJsonObject& node, const char* state)
{
    return node.value(QLatin1String("states")).toArray().contains(QLatin1String(state));
}

// A missing key reads as an empty string, the same as an empty value.
QString text(const QJsonObject& node, const char* key)
{
    return node.value(QLatin1String(key)).toString();
}

// Every node under `node` (itself included) that `match` accepts, depth first.
void collect(const QJsonObject& node, const std::function<bool(const QJsonObject&)>& match,
             QList<QJsonObject>& found)
{
    // A node is added before its children, so an ancestor always precedes its descendants in
    // found; focused() relies on this. Matches are appended, so the caller passes an empty list.
    if (match(node))
        found.append(node);
    for (const QJsonValue& child : node.value(QLatin1String("children")).toArray())
        collect(child.toObject(), match, found);
}

// One line per node, indented: what a failure prints.
QString outline(const QJsonObject& node, int depth = 0)
{
    // A focused list item "alpha" without a description, at depth 1, prints as two spaces and
    // then: list item "alpha" [focused].
    QString line =
        QString(depth * 2, u' ') + text(node, "role") + u" \""_s + text(node, "name") + u'"';
    if (!text(node, "description").isEmpty())
        line += u" ("_s + text(node, "description") + u')';
    const QJsonArray states = node.value(QLatin1String("states")).toArray();
    if (!states.isEmpty()) {
        QStringList names;
        for (const QJsonValue& state : states)
            names.append(state.toString());
        line += u" ["_s + names.join(u',') + u']';
    }
    line += u'\n';
    for (const QJsonValue& child : node.value(QLatin1String("children")).toArray())
        line += outline(child.toObject(), depth + 1);
    return line;
}

} // namespace

// What a screen reader gets of the app: the app on its own Xvfb with a tray, against the
// simulator, with an accessibility bus of its own; the tree read through AT-SPI as a reader
// reads it, and the panel, its Devices popover and a device's copy menu driven by keys alone.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these two around each test function, so no session is shared between tests.
    void init();
    void cleanup();

    void panelByKeyboardAndScreenReader();
    void authKeyWindowIsADialog();

private:
    void startApp();
    // The app's tree as AT-SPI gives it; an empty object while the app is not on the bus.
    QJsonObject tree() const;
    // The app's windows that are showing.
    QList<QJsonObject> shownWindows() const;
    // The deepest object with the focus, or none.
    std::optional<QJsonObject> focused() const;
    // Waits until the focused object's name matches; says what had the focus otherwise.
    bool waitForFocus(const QRegularExpression& name, QString* seen);
    // Clicks the tray icon and gives the panel's rectangle, or an invalid one when either does not
    // appear in time.
    QRect openPanel();
    QString shot(const QString& name) const { return m_session->screenshot(name); }

    std::unique_ptr<DesktopSession> m_session;
    // Comes from the session's spawn() and is not deleted here; cleanup() clears it together with
    // the session.
    QProcess* m_app = nullptr;
};

void TestAccessibility::init()
{
    m_session = std::make_unique<DesktopSession>();
    // One directory per test function, emptied first so that pictures of an earlier run do not mix
    // with these.
    const QString shots = artifactsDir + u'/' + QString::fromLatin1(QTest::currentTestFunction());
    QDir(shots).removeRecursively();
    m_session->setShotsDir(shots);
    // Qt's bridge whatever the desktop's setting, as with a reader running.
    m_session->setEnvironmentVariable(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                                      QStringLiteral("1"));
    // A value of 1 is the usual way to switch the accessibility bridge off, so 0 is set
    // explicitly.
    m_session->setEnvironmentVariable(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    QVERIFY2(m_session->start(), "Xvfb or dbus-daemon did not start");

    // The accessibility bus of this session alone, enabled as a reader enables it.
    m_session->spawn(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                     {QStringLiteral("--launch-immediately")});
    // The part both calls share. dbus-send expects the method after the object path and its
    // arguments after that, so each call appends its own.
    const QStringList busCall = {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                 QStringLiteral("--dest=org.a11y.Bus"),
                                 QStringLiteral("/org/a11y/bus")};
    // The launcher was started without waiting for it. An address in the reply shows that the bus
    // is up, which the call below needs.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_session
            ->run(QStringLiteral("dbus-send"),
                  busCall + QStringList{QStringLiteral("org.a11y.Bus.GetAddress")})
            .contains(QLatin1String("unix:")),
        10000);
    // Properties.Set takes the interface, the property and a variant, in this order.
    m_session->run(QStringLiteral("dbus-send"),
                   busCall + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                         QStringLiteral("string:org.a11y.Status"),
                                         QStringLiteral("string:IsEnabled"),
                                         QStringLiteral("variant:boolean:true")});

    // Supplies the tray that the app's icon embeds itself in; without one openPanel() would find
    // no embedded icon.
    m_session->spawn(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                      QStringLiteral("--tint"), QStringLiteral("0x303030"),
                      QStringLiteral("--transparent"), QStringLiteral("true"),
                      QStringLiteral("--alpha"), QStringLiteral("0")});
    // startApp() passes no socket path, so the simulator has to listen where the app looks by
    // itself, under the session's home. The directory must exist first, because binding a socket
    // does not create it.
    const QString socket = m_session->home() + QStringLiteral("/.corvane/corvane.sock");
    QDir().mkpath(QFileInfo(socket).path());
    m_session->spawn(simulator(QStringLiteral("corvane-daemon-")),
                     {QStringLiteral("--socket=") + socket,
                      QStringLiteral("--state=") + m_session->root() + "/state.json",
                      QStringLiteral("--demo-seed")});
    // Asks through the same socket the app will use, so the app is not started before the daemon
    // answers as running.
    QTRY_VERIFY_WITH_TIMEOUT(m_session
                                 ->run(simulator(QStringLiteral("corvane-")),
                                       {QStringLiteral("--socket=") + socket,
                                        QStringLiteral("status"), QStringLiteral("--json")})
                                 .contains(QLatin1String("\"Running\"")),
                             10000);
}

void TestAccessibility::cleanup()
{
    // The picture, the tree and the logs all come from the live session, so they are taken before
    // the reset below.
    if (QTest::currentTestFailed()) {
        shot(QStringLiteral("failed"));
        qInfo().noquote() << "Accessible tree:\n" << outline(tree());
        for (const QFileInfo& log :
             QDir(m_session->root()).entryInfoList({QStringLiteral("*.log")})) {
            QFile file(log.filePath());
            // Only the last 8192 bytes of each log, to keep the report readable.
            if (file.open(QIODevice::ReadOnly))
                qInfo().noquote() << "==" << log.fileName() << "\n" << file.readAll().right(8192);
        }
    }
    m_session.reset();
    m_app = nullptr;
}

void TestAccessibility::startApp()
{
    m_app = m_session->spawn(binDir + QStringLiteral("/corvane-network"), {});
    QVERIFY(m_app->state() == QProcess::Running);
    // A running process is not yet a readable one: the tree stays empty until the app is on the
    // accessibility bus.
    QTRY_VERIFY_WITH_TIMEOUT(!tree().isEmpty(), appearMs);
}

QJsonObject TestAccessibility::tree() const
{
    // Runs the script anew on each call, so two calls may see different states. Output that is not
    // a JSON object becomes an empty object, which lets callers simply poll.
    const QString out =
        m_session->run(QStringLiteral("/usr/bin/python3"), {treeScript, accessibleAppName});
    return QJsonDocument::fromJson(out.toUtf8()).object();
}

QList<QJsonObject> TestAccessibility::shownWindows() const
{
    QList<QJsonObject> windows;
    // Looks only at the app's direct children; a window that is in the tree but hidden lacks
    // "showing" and is left out.
    for (const QJsonValue& child : tree().value(QLatin1String("children")).toArray()) {
        if (has(child.toObject(), "showing"))
            windows.append(child.toObject());
    }
    return windows;
}

std::optional<QJsonObject> TestAccessibility::focused() const
{
    QList<QJsonObject> found;
    collect(
        tree(), [](const QJsonObject& node) { return has(node, "focused"); }, found);
    if (found.isEmpty())
        return std::nullopt;
    // With a focused window, list and item nested in each other, found holds them in that order
    // and the last is the item. Should two branches have the focus, the later one wins.
    return found.last();
}

bool TestAccessibility::waitForFocus(const QRegularExpression& name, QString* seen)
{
    return QTest::qWaitFor(
        [&] {
            // One snapshot serves both the report and the match, so seen describes exactly what
            // was tested. It is rewritten on each poll and holds the last focus after a time-out.
            // The match may hit part of a name, hence the ^ and $ in the callers' patterns.
            const auto node = focused();
            *seen = node ? text(*node, "role") + u" \""_s + text(*node, "name") + u"\" ("_s +
                               text(*node, "description") + u')'
                         : QStringLiteral("nothing");
            return node && name.match(text(*node, "name")).hasMatch();
        },
        settleMs);
}

QRect TestAccessibility::openPanel()
{
    std::optional<QRect> icon;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (const auto& window : m_session->windows(appName)) {
                // Width tells the icon from the panel: up to 64 pixels and embedded in the tray is
                // the icon, 65 or more is the panel.
                if (window.second.width() <= 64 && m_session->isEmbedded(window.first))
                    icon = window.second;
            }
            return icon.has_value();
        },
        appearMs);
    if (!shown)
        return {};
    QTest::qWait(1000); // the start-up refresh, so the panel opens connected
    m_session->click(icon->center());
    QRect panel;
    const bool opened = QTest::qWaitFor(
        [&] {
            for (const auto& window : m_session->windows(appName)) {
                // Any wide window of the app counts, so call this while no other one is open.
                if (window.second.width() > 64)
                    panel = window.second;
            }
            return panel.isValid();
        },
        10000);
    return opened ? panel : QRect();
}

void TestAccessibility::panelByKeyboardAndScreenReader()
{
    startApp();
    QVERIFY(openPanel().isValid());

    // The panel is a window, named with the state, so a reader says both as it opens.
    QList<QJsonObject> windows;
    // The assignment inside the condition keeps the very list whose size was checked; another call
    // could return a different one.
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 1, settleMs);
    const QJsonObject panel = windows.first();
    QVERIFY2(QStringList({u"frame"_s, u"window"_s, u"dialog"_s}).contains(text(panel, "role")),
             qPrintable(outline(panel)));
    QVERIFY2(text(panel, "name").contains(QLatin1String("Corvane Network")) &&
                 text(panel, "name").contains(QLatin1String("Connected")),
             qPrintable(text(panel, "name")));

    // Then the focused line: the address, its value in its description.
    QString seen;
    QVERIFY2(waitForFocus(QRegularExpression(u"^IP Address$"_s), &seen), qPrintable(seen));
    // Accepts any four-part address beginning with 100, so the test does not depend on which one
    // the simulator assigns.
    QVERIFY2(focused() && QRegularExpression(u"^100\\.\\d+\\.\\d+\\.\\d+$"_s)
                              .match(text(*focused(), "description"))
                              .hasMatch(),
             qPrintable(seen));
    shot(QStringLiteral("focus-at-opening"));

    // Down goes through the host name to Devices; Return opens its popover, a window of ours.
    m_session->key(QStringLiteral("Down"));
    // Waiting for the focus after each key keeps the next key from reaching the app before it has
    // moved.
    QVERIFY2(waitForFocus(QRegularExpression(u"^Hostname$"_s), &seen), qPrintable(seen));
    m_session->key(QStringLiteral("Down"));
    QVERIFY2(waitForFocus(QRegularExpression(u"^Devices \\(\\d+\\)$"_s), &seen), qPrintable(seen));
    m_session->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 2, settleMs);
    // The order of the windows in the tree is not assumed, so the popover is picked by name; the
    // comparison below fails if neither has it.
    const QJsonObject popover =
        text(windows.first(), "name") == u"Devices"_s ? windows.first() : windows.last();
    QVERIFY(QStringList({u"frame"_s, u"window"_s}).contains(text(popover, "role")));
    QCOMPARE(text(popover, "name"), u"Devices"_s);
    // Many devices: the filter field first, named.
    QVERIFY2(waitForFocus(QRegularExpression(u"^Filter devices$"_s), &seen), qPrintable(seen));

    // Down into the list: a named device line, then the next one.
    m_session->key(QStringLiteral("Down"));
    // Device names come from the simulator, so any visible character will do. The filter field's
    // name would match too; the role check is what identifies a device line.
    const QRegularExpression deviceLine(u"\\S"_s);
    QVERIFY2(waitForFocus(deviceLine, &seen), qPrintable(seen));
    const QJsonObject first = *focused();
    QCOMPARE(text(first, "role"), u"list item"_s);
    // The address, a single word and the state, separated by commas; a middle part with a space in
    // it would fail.
    QVERIFY2(QRegularExpression(u"^100\\.[\\d.]+, \\w+, (Online|Offline)$"_s)
                 .match(text(first, "description"))
                 .hasMatch(),
             qPrintable(text(first, "description")));
    m_session->key(QStringLiteral("Down"));
    // The move is recognised by a changed name, so the first two devices need different names.
    QTRY_VERIFY_WITH_TIMEOUT(focused() && text(*focused(), "name") != text(first, "name"),
                             settleMs);
    shot(QStringLiteral("focus-on-device-line"));

    // Return opens the line's copy menu, reachable too, its first entry chosen.
    m_session->key(QStringLiteral("Return"));
    // The window count serves as the depth of the stack: 1 is the panel, 2 adds the popover, 3
    // adds the menu.
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 3, settleMs);
    QList<QJsonObject> copyItems;
    // Search and failure report share this snapshot. The whole tree is searched, so it does not
    // matter under which window the menu hangs.
    const QJsonObject app = tree();
    collect(
        app,
        [](const QJsonObject& node) {
            return text(node, "role") == u"menu item"_s &&
                   text(node, "name").startsWith(u"Copy "_s);
        },
        copyItems);
    QVERIFY2(!copyItems.isEmpty() && has(copyItems.first(), "focused"), qPrintable(outline(app)));
    shot(QStringLiteral("copy-menu"));

    // Escape closes what is on top: the menu, then the popover, then the panel; also once an
    // entry of the menu has been chosen.
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 2, settleMs);
    // Return reopens the menu, which works only if the focus went back to the device line; the
    // second Return chooses the focused entry, and that closes the menu alone.
    m_session->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 3, settleMs);
    m_session->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 2, settleMs);
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 1, settleMs);
    // The focus has to return to the line that opened the popover, since the Return below opens it
    // again from there.
    QVERIFY2(waitForFocus(QRegularExpression(u"^Devices \\(\\d+\\)$"_s), &seen), qPrintable(seen));
    shot(QStringLiteral("focus-after-popover"));

    // The Menu key opens the copy menu as well; Escape after it still closes the popover.
    m_session->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 2, settleMs);
    // Tab is the second way from the filter field into the list; Down was used above.
    m_session->key(QStringLiteral("Tab"));
    QVERIFY2(waitForFocus(deviceLine, &seen) && text(*focused(), "role") == u"list item"_s,
             qPrintable(seen));
    m_session->key(QStringLiteral("Menu"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 3, settleMs);
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 2, settleMs);
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().size() == 1, settleMs);

    // End and Home: the last and the first line.
    m_session->key(QStringLiteral("End"));
    QVERIFY2(waitForFocus(QRegularExpression(u"^Quit Corvane Network$"_s), &seen),
             qPrintable(seen));
    m_session->key(QStringLiteral("Home"));
    QVERIFY2(waitForFocus(QRegularExpression(u"^IP Address$"_s), &seen), qPrintable(seen));
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindows().isEmpty(), settleMs);
}

void TestAccessibility::authKeyWindowIsADialog()
{
    startApp();
    QProcess launch;
    // The session's environment leads this second process to the same display and buses as the
    // running app.
    launch.setProcessEnvironment(m_session->environment());
    launch.start(binDir + QStringLiteral("/corvane-network"),
                 {QStringLiteral("--show-auth-key-window")});
    // The second process has to end by itself, so the window checked below belongs to the app that
    // startApp() left running.
    QVERIFY(launch.waitForFinished(10000));
    QList<QJsonObject> windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 1, appearMs);
    const QJsonObject form = windows.first();
    // Stricter than for the panel, where a frame or a window passes as well.
    QCOMPARE(text(form, "role"), u"dialog"_s);
    QCOMPARE(text(form, "name"), u"Connect to Network"_s);
    // Its fields keep their names.
    for (const char* name : {"Device Name", "Auth Key"}) {
        // Declared inside the loop because collect() only appends: a field found for the first
        // name must not count for the second.
        QList<QJsonObject> fields;
        collect(
            form,
            [&](const QJsonObject& node) { return text(node, "name") == QLatin1String(name); },
            fields);
        QVERIFY2(!fields.isEmpty(), qPrintable(outline(form)));
    }
}

// The test shows no window of its own and so needs no display; the one the app uses is started in
// init().
QTEST_GUILESS_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
