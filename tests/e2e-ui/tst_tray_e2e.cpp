#include "DesktopSession.h"
#include "FakeStatusNotifierWatcher.h"

#include "SimulatorProgram.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString binDir = QStringLiteral(CORVANE_TEST_BIN);
const QString artifactsDir = QStringLiteral(CORVANE_E2E_ARTIFACTS);
const QString appClass = QStringLiteral("corvane-network");
constexpr int appearMs = 20000;
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
// How far from the click the panel may open, in logical pixels.
constexpr int PanelReach = 24;

bool looksLikeTrayIcon(const QRect& r)
{
    return r.width() <= 64 && r.height() <= 64;
}

// How far a point is from a rectangle's nearest edge, along the farther axis.
int distanceTo(const QRect& rect, QPoint point)
{
    const int dx = std::max({rect.left() - point.x(), 0, point.x() - rect.right()});
    const int dy = std::max({rect.top() - point.y(), 0, point.y() - rect.bottom()});
    return std::max(dx, dy);
}

// The id of the exported menu's line with that label in a GetLayout answer, or -1.
int lineWithLabel(const QDBusArgument& item, const QString& label)
{
    int id = -1;
    QVariantMap properties;
    item.beginStructure();
    item >> id >> properties;
    int found = properties.value(u"label"_s).toString() == label ? id : -1;
    item.beginArray();
    while (!item.atEnd()) {
        QDBusVariant child;
        item >> child;
        const int inChild = lineWithLabel(child.variant().value<QDBusArgument>(), label);
        if (found < 0)
            found = inChild;
    }
    item.endArray();
    item.endStructure();
    return found;
}

} // namespace

// The app as a user meets it: under Xvfb with an XEmbed tray (trayer) or a StatusNotifierItem
// host on a private bus, driven with xdotool. Screenshots land in the build folder.
class TestTrayE2E : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void xembedIconOpensThePanelUnderIt();
    void xembedTrayWithoutASessionBus();
    void bottomTrayPanelGrowsUpwards();
    void withoutHostAWindowUntilATrayAppears();
    void statusNotifierHostFiveSecondsLate();
    void statusNotifierHostBesideAnXEmbedTray_data();
    void statusNotifierHostBesideAnXEmbedTray();
    void panelByTheHostsPointOnScaledScreens_data();
    void panelByTheHostsPointOnScaledScreens();
    void panelBesideABarOnTheSecondMonitor();
    void openFromTheHostsMenuGoesByTheIcon();
    void logInThroughTheAuthKeyWindow_data();
    void logInThroughTheAuthKeyWindow();
    void panelShowsDevicesSwitchesAndDisconnects_data();
    void panelShowsDevicesSwitchesAndDisconnects();

private:
    void startDaemon();
    void startApp();
    void startTrayer(const QString& edge = QStringLiteral("top"));
    QString client(const QStringList& arguments) const;
    QString issueKey(const QString& network) const;
    // The auth key form's window, or nothing when none is shown.
    QString authKeyForm() const;
    // Through the form, opened by a second launch with --show-auth-key-window.
    void logIn(const QString& key);
    bool isCurrentProfile(const QString& network) const;
    // Clicks the icon; the panel's geometry, or an empty one when it did not open.
    QRect openPanel();
    // The panel once shown with its size and place, after a screenshot; an empty rectangle
    // when none showed within 10 s.
    QRect placedPanel();
    std::optional<QPair<QString, QRect>> trayIcon() const;
    // The app's windows that are not its tray icon.
    QList<QPair<QString, QRect>> appWindows() const;
    // Processes other than the daemon still running with this session's socket.
    QStringList clientsLeft() const;

    std::unique_ptr<DesktopSession> m_session;
    QProcess* m_daemon = nullptr;
    QProcess* m_app = nullptr;
};

void TestTrayE2E::init()
{
    m_session = std::make_unique<DesktopSession>();
    // Only this run's pictures: a stale one from a failed run would mislead.
    const QString shots = artifactsDir + u'/' + QString::fromLatin1(QTest::currentTestFunction());
    QDir(shots).removeRecursively();
    m_session->setShotsDir(shots);
    QVERIFY2(m_session->start(), "Xvfb or dbus-daemon did not start");
}

void TestTrayE2E::cleanup()
{
    if (QTest::currentTestFailed()) {
        m_session->screenshot(QStringLiteral("failed"));
        // What the X server held, and the programs' standard error, printed and kept beside
        // the screenshots.
        qInfo().noquote() << "X window tree:\n"
                          << m_session->run(QStringLiteral("xwininfo"),
                                            {QStringLiteral("-root"), QStringLiteral("-tree")});
        for (const QFileInfo& log :
             QDir(m_session->root()).entryInfoList({QStringLiteral("*.log")})) {
            QFile file(log.filePath());
            if (file.open(QIODevice::ReadOnly))
                qInfo().noquote() << "==" << log.fileName() << "\n" << file.readAll().right(8192);
            QFile::copy(log.filePath(), m_session->shotsDir() + u'/' + log.fileName());
        }
    }
    m_session.reset();
    m_daemon = m_app = nullptr;
    // A test that failed half-way leaves its connection to a bus that is gone now.
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-session"));
}

void TestTrayE2E::startDaemon()
{
    const QString socket = m_session->home() + QStringLiteral("/.corvane/corvane.sock");
    QDir().mkpath(QFileInfo(socket).path());
    m_daemon = m_session->spawn(simulatorProgram(QStringLiteral("corvane-daemon-")),
                                {QStringLiteral("--socket=") + socket,
                                 QStringLiteral("--state=") + m_session->root() + "/state.json",
                                 QStringLiteral("--demo-seed")});
    QTRY_VERIFY_WITH_TIMEOUT(m_session
                                 ->run(simulatorProgram(QStringLiteral("corvane-")),
                                       {QStringLiteral("--socket=") + socket,
                                        QStringLiteral("status"), QStringLiteral("--json")})
                                 .contains(QLatin1String("BackendState")),
                             10000);
}

void TestTrayE2E::startApp()
{
    m_app = m_session->spawn(binDir + QStringLiteral("/corvane-network"), {});
    QVERIFY(m_app->state() == QProcess::Running);
}

void TestTrayE2E::startTrayer(const QString& edge)
{
    m_session->spawn(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), edge, QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                      QStringLiteral("--tint"), QStringLiteral("0x303030"),
                      QStringLiteral("--transparent"), QStringLiteral("true"),
                      QStringLiteral("--alpha"), QStringLiteral("0")});
}

QString TestTrayE2E::client(const QStringList& arguments) const
{
    return m_session->run(simulatorProgram(QStringLiteral("corvane-")),
                          QStringList{QStringLiteral("--socket=") + m_session->home() +
                                      QStringLiteral("/.corvane/corvane.sock")} +
                              arguments);
}

std::optional<QPair<QString, QRect>> TestTrayE2E::trayIcon() const
{
    // Mapped is not enough: the icon is there once the tray has taken it into its own window
    // (before that it stands at the root, where a click reaches nothing).
    for (const auto& window : m_session->windows(appClass)) {
        if (looksLikeTrayIcon(window.second) && m_session->isEmbedded(window.first))
            return window;
    }
    return std::nullopt;
}

QList<QPair<QString, QRect>> TestTrayE2E::appWindows() const
{
    QList<QPair<QString, QRect>> found;
    for (const auto& window : m_session->windows(appClass)) {
        // Not the clear cover over the whole screen that hears clicks outside the panel.
        if (!looksLikeTrayIcon(window.second) &&
            window.second != QRect(QPoint(0, 0), DesktopSession::screenSize))
            found.append(window);
    }
    return found;
}

QStringList TestTrayE2E::clientsLeft() const
{
    QStringList left;
    const QByteArray marker = m_session->home().toUtf8();
    const QString daemonPid = QString::number(m_daemon ? m_daemon->processId() : -1);
    QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
        const QString pid = QFileInfo(procs.next()).fileName();
        if (pid.toInt() <= 0 || pid == daemonPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray text = cmdline.readAll();
            if (text.contains(marker))
                left << pid + u' ' + QString::fromLocal8Bit(text).replace(QChar(0), u' ');
        }
    }
    return left;
}

// A session without a bus (a bare window manager and a tray): the XEmbed tray is all there
// is, so no answer from the bus is waited for.
void TestTrayE2E::xembedTrayWithoutASessionBus()
{
    startTrayer();
    startDaemon();
    m_session->setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                      QStringLiteral("disabled:"));
    startApp();
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), appearMs);
    // Past the shell's wait for a host: still the icon, and no stand-in window.
    QTest::qWait(4000);
    QVERIFY(trayIcon().has_value());
    QVERIFY(appWindows().isEmpty());
}

void TestTrayE2E::xembedIconOpensThePanelUnderIt()
{
    startTrayer();
    startDaemon();
    startApp();
    std::optional<QPair<QString, QRect>> icon;
    QTRY_VERIFY_WITH_TIMEOUT((icon = trayIcon()).has_value(), appearMs);
    QVERIFY(appWindows().isEmpty()); // no fallback window with a tray there
    m_session->screenshot(QStringLiteral("icon"));
    QFile iconBefore(m_session->screenshot(QStringLiteral("icon-connected"), icon->first));
    QVERIFY(iconBefore.open(QIODevice::ReadOnly));

    // A click opens the panel under the icon, inside the screen.
    m_session->click(icon->second.center());
    QList<QPair<QString, QRect>> panels;
    QTRY_VERIFY_WITH_TIMEOUT(!(panels = appWindows()).isEmpty(), 10000);
    const QRect panel = panels.first().second;
    QVERIFY2(QRect(QPoint(0, 0), DesktopSession::screenSize).contains(panel),
             qPrintable(QStringLiteral("panel at %1,%2 %3x%4")
                            .arg(panel.x())
                            .arg(panel.y())
                            .arg(panel.width())
                            .arg(panel.height())));
    QVERIFY(panel.top() > icon->second.bottom());
    QVERIFY(panel.left() <= icon->second.center().x() &&
            icon->second.center().x() <= panel.right());
    m_session->screenshot(QStringLiteral("panel"));
    // Never a task bar or pager entry.
    const QString state =
        m_session->run(QStringLiteral("xprop"), {QStringLiteral("-id"), panels.first().first,
                                                 QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
                 state.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER")),
             qPrintable(state));
    // Tied to the desktop entry, so a shell shows its name and icon for the app's windows:
    // the entry names the windows' class.
    QFile entry(QStringLiteral(CORVANE_TEST_FIXTURES) +
                QStringLiteral("/../../src/app/desktop/com.corvane.network.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString wmClass = QString::fromUtf8(entry.readAll())
                                .section(QStringLiteral("StartupWMClass="), 1)
                                .section(u'\n', 0, 0);
    QVERIFY(!wmClass.isEmpty());
    const QString classes =
        m_session->run(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), panels.first().first, QStringLiteral("WM_CLASS")});
    QVERIFY2(classes.contains(u'"' + wmClass + u'"'), qPrintable(classes));

    // A click on the empty desktop, which takes no focus here, closes it as well.
    m_session->click(
        QPoint(DesktopSession::screenSize.width() / 2, DesktopSession::screenSize.height() - 100));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);
    QTest::qWait(500); // past the click debounce
    m_session->click(icon->second.center());
    QTRY_VERIFY_WITH_TIMEOUT(!appWindows().isEmpty(), 5000);

    // A second click closes it; Escape closes it too.
    m_session->click(icon->second.center());
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);
    QTest::qWait(500); // past the click debounce
    m_session->click(icon->second.center());
    QTRY_VERIFY_WITH_TIMEOUT(!appWindows().isEmpty(), 5000);
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);

    // A second launch opens the running one's panel and exits.
    QProcess second;
    second.setProcessEnvironment(m_session->environment());
    second.start(binDir + QStringLiteral("/corvane-network"), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!appWindows().isEmpty(), 5000);
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);

    // The icon may follow the connection now (a distinct offline glyph): both are kept to see.
    m_session->run(simulatorProgram(QStringLiteral("corvane-")),
                   {QStringLiteral("--socket=") + m_session->home() + "/.corvane/corvane.sock",
                    QStringLiteral("down")});
    QTest::qWait(6500); // one 5-second poll
    QFile iconAfter(m_session->screenshot(QStringLiteral("icon-disconnected"), icon->first));
    QVERIFY(iconAfter.open(QIODevice::ReadOnly));

    // Quit from the context menu ends the app with no client run left behind.
    m_session->click(icon->second.center(), 3);
    QList<QPair<QString, QRect>> menus;
    QTRY_VERIFY_WITH_TIMEOUT(!(menus = appWindows()).isEmpty(), 5000);
    m_session->screenshot(QStringLiteral("context-menu"));
    const QRect menu = menus.first().second;
    m_session->click(QPoint(menu.center().x(), menu.bottom() - 8)); // the last item: Quit
    QVERIFY(m_app->waitForFinished(15000));
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    QCOMPARE(clientsLeft(), QStringList());
}

void TestTrayE2E::bottomTrayPanelGrowsUpwards()
{
    startTrayer(QStringLiteral("bottom"));
    startDaemon();
    client({QStringLiteral("down")});
    startApp();
    std::optional<QPair<QString, QRect>> icon;
    QTRY_VERIFY_WITH_TIMEOUT((icon = trayIcon()).has_value(), appearMs);
    QTest::qWait(1000); // the start-up refresh, so the panel opens disconnected
    const QRect before = openPanel();
    QVERIFY(before.isValid());
    const QRect screen(QPoint(0, 0), DesktopSession::screenSize);
    QVERIFY(screen.contains(before));
    QVERIFY(before.bottom() < icon->second.top());
    m_session->screenshot(QStringLiteral("panel-disconnected"));

    // Connecting while it is open adds the address lines and Devices: it grows upwards.
    client({QStringLiteral("up")});
    QRect after;
    QTRY_VERIFY_WITH_TIMEOUT(!appWindows().isEmpty() &&
                                 (after = appWindows().first().second).height() > before.height(),
                             15000);
    QTRY_COMPARE_WITH_TIMEOUT((after = appWindows().first().second).bottom(), before.bottom(),
                              5000);
    QVERIFY(screen.contains(after));
    m_session->screenshot(QStringLiteral("panel-connected"));
}

void TestTrayE2E::withoutHostAWindowUntilATrayAppears()
{
    startDaemon();
    startApp();
    QList<QPair<QString, QRect>> windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = appWindows()).isEmpty(), appearMs);
    QCOMPARE(m_session->windowName(windows.first().first), QStringLiteral("Corvane Network"));
    QVERIFY(!trayIcon());
    m_session->screenshot(QStringLiteral("window"));

    startTrayer();
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), appearMs);
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);
    m_session->screenshot(QStringLiteral("moved-into-tray"));
}

void TestTrayE2E::statusNotifierHostFiveSecondsLate()
{
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_session->busAddress(), QStringLiteral("e2e-session"));
    QVERIFY(bus.isConnected());
    FakeStatusNotifierWatcher watcher(bus);
    startDaemon();
    startApp();
    QTest::qWait(5000); // the host comes five seconds after the app
    // Meanwhile the window stands in (a loaded machine may take a while to show it).
    QTRY_VERIFY_WITH_TIMEOUT(!appWindows().isEmpty(), appearMs);
    QVERIFY(watcher.start());

    QTRY_VERIFY_WITH_TIMEOUT(!watcher.itemAddresses().isEmpty(), appearMs);
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), appearMs);
    const auto [service, path] = watcher.itemAddresses().first();

    // The item is our own, with its exported menu.
    auto menuProperty = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    menuProperty << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menu = bus.call(menuProperty, QDBus::Block, 5000);
    QCOMPARE(
        menu.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path(),
        QStringLiteral("/MenuBar"));

    // Hosts report no icon geometry but the click's point: the panel comes up there, inside the
    // screen, wherever the pointer is by now (XWayland reports it stale over the shell's bar).
    const QPoint click(DesktopSession::screenSize.width() - 5, 3);
    m_session->moveMouse(QPoint(20, DesktopSession::screenSize.height() - 20));
    const auto activate = [&](const char* method) {
        auto call = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.kde.StatusNotifierItem"), QLatin1String(method));
        call << click.x() << click.y();
        return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };
    QVERIFY(activate("Activate"));
    QList<QPair<QString, QRect>> panels;
    QTRY_VERIFY_WITH_TIMEOUT(!(panels = appWindows()).isEmpty(), 10000);
    const QRect panel = panels.first().second;
    QVERIFY(QRect(QPoint(0, 0), DesktopSession::screenSize).contains(panel));
    QVERIFY(panel.top() < 50 && panel.right() >= DesktopSession::screenSize.width() - 10);
    m_session->screenshot(QStringLiteral("panel"));

    // Middle click (SecondaryActivate) toggles it as well.
    QVERIFY(activate("SecondaryActivate"));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);

    // A logout's SIGTERM ends it through the same quit path as the menu.
    m_app->terminate();
    QVERIFY(m_app->waitForFinished(15000));
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    QCOMPARE(clientsLeft(), QStringList());
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-session"));
}

void TestTrayE2E::statusNotifierHostBesideAnXEmbedTray_data()
{
    QTest::addColumn<bool>("watcherLate");
    // GNOME's indicator extension on XWayland: a watcher and an XEmbed tray from the start.
    QTest::newRow("both at start") << false;
    // A D-Bus host that comes while the icon sits in an XEmbed tray.
    QTest::newRow("watcher after the XEmbed icon") << true;
}

void TestTrayE2E::statusNotifierHostBesideAnXEmbedTray()
{
    QFETCH(bool, watcherLate);
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_session->busAddress(), QStringLiteral("e2e-session"));
    QVERIFY(bus.isConnected());
    FakeStatusNotifierWatcher watcher(bus);
    if (!watcherLate)
        QVERIFY(watcher.start());
    startTrayer();
    startDaemon();
    startApp();
    if (watcherLate) {
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), appearMs);
        QVERIFY(watcher.start());
    }

    // Our own item, not the one Qt makes of an XEmbed icon: only ours names its icon folder.
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.itemAddresses().isEmpty(), appearMs);
    const auto [service, path] = watcher.itemAddresses().last();
    auto get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconThemePath");
    const QDBusMessage themePath = bus.call(get, QDBus::Block, 5000);
    QVERIFY2(themePath.arguments().value(0).value<QDBusVariant>().variant().toString().endsWith(
                 QLatin1String("/share/icons")),
             qPrintable(service + QStringLiteral(": ") + themePath.errorMessage()));
    // One icon in the bar: the XEmbed one is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!trayIcon().has_value(), 5000);
    m_session->screenshot(QStringLiteral("item-only"));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-session"));
}

void TestTrayE2E::panelByTheHostsPointOnScaledScreens_data()
{
    QTest::addColumn<int>("monitors");
    QTest::addColumn<QString>("scaleFactors");
    QTest::addColumn<int>("dpi");
    // Where the host's bar is clicked, in device pixels, and how many device pixels make one
    // of the host's (GTK's window scaling).
    QTest::addColumn<QPoint>("click");
    QTest::addColumn<int>("hostScale");
    // Device pixels per logical one on the clicked monitor.
    QTest::addColumn<int>("ratio");

    const int w = DesktopSession::screenSize.width();
    const int h = DesktopSession::screenSize.height();
    QTest::addRow("scale 1") << 1 << QString() << 96 << QPoint(w - 40, 12) << 1 << 1;
    QTest::addRow("scale 2, bottom bar, tray mid-bar")
        << 1 << u"2"_s << 96 << QPoint(w / 2, h - 22) << 1 << 2;
    QTest::addRow("DPI 192") << 1 << QString() << 192 << QPoint(w - 40, 12) << 1 << 2;
    QTest::addRow("two monitors at scale 2, icon on the left one")
        << 2 << u"m0=2;m1=2"_s << 96 << QPoint(w - 60, h - 20) << 1 << 2;
    QTest::addRow("two monitors at scale 2, top bar on the right one")
        << 2 << u"m0=2;m1=2"_s << 96 << QPoint(2 * w - 200, 24) << 1 << 2;
    QTest::addRow("two monitors, the right one at scale 2")
        << 2 << u"m0=1;m1=2"_s << 96 << QPoint(w + 300, 20) << 1 << 2;
    QTest::addRow("GTK scaling 2 and DPI 192, bar on the right-hand monitor")
        << 2 << QString() << 192 << QPoint(2 * w - 100, h - 20) << 2 << 2;
}

// A host's Activate(x, y) on screens Qt scales: the panel opens on the clicked monitor, beside
// the bar, within 24 logical pixels of the click.
void TestTrayE2E::panelByTheHostsPointOnScaledScreens()
{
    QFETCH(int, monitors);
    QFETCH(QString, scaleFactors);
    QFETCH(int, dpi);
    QFETCH(QPoint, click);
    QFETCH(int, hostScale);
    QFETCH(int, ratio);

    // Started again with the monitors this row asks for.
    m_session = std::make_unique<DesktopSession>();
    m_session->setShotsDir(artifactsDir + u'/' + QString::fromLatin1(QTest::currentTestFunction()) +
                           u'/' + QString::fromLatin1(QTest::currentDataTag()));
    m_session->setMonitorCount(monitors);
    if (!scaleFactors.isEmpty())
        m_session->setEnvironmentVariable(u"QT_SCREEN_SCALE_FACTORS"_s, scaleFactors);
    QVERIFY(m_session->start());
    if (dpi != 96) {
        QProcess xrdb;
        xrdb.setProcessEnvironment(m_session->environment());
        xrdb.start(u"xrdb"_s, {u"-merge"_s});
        QVERIFY(xrdb.waitForStarted());
        xrdb.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1());
        xrdb.closeWriteChannel();
        QVERIFY(xrdb.waitForFinished());
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_session->busAddress(), QStringLiteral("e2e-session"));
    FakeStatusNotifierWatcher watcher(bus);
    QVERIFY(watcher.start());
    startDaemon();
    startApp();
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.itemAddresses().isEmpty(), appearMs);
    const auto [service, path] = watcher.itemAddresses().first();

    // The pointer is where the click was, as after a real one.
    m_session->moveMouse(click);
    QTest::qWait(200);
    auto activate = QDBusMessage::createMethodCall(service, path, itemInterface, u"Activate"_s);
    activate << click.x() / hostScale << click.y() / hostScale;
    QCOMPARE(bus.call(activate, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    const QRect panel = placedPanel();
    QVERIFY(panel.isValid());

    const int monitor = click.x() / DesktopSession::screenSize.width();
    const QRect clicked = m_session->monitor(monitor);
    const int distance = distanceTo(panel, click);
    qInfo().noquote() << QStringLiteral("%1: click %2,%3, panel %4,%5 %6x%7: %8 device px")
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(click.x())
                             .arg(click.y())
                             .arg(panel.x())
                             .arg(panel.y())
                             .arg(panel.width())
                             .arg(panel.height())
                             .arg(distance);
    QVERIFY2(clicked.contains(panel), "the panel is not on the clicked monitor");
    QVERIFY2(!panel.contains(click), "the panel covers the click");
    QVERIFY2(distance <= PanelReach * ratio,
             qPrintable(QStringLiteral("%1 device px from the click").arg(distance)));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-session"));
}

// With two monitors Qt reports no area reserved for a bar: the bar's own strut tells how deep
// it is, so a click high in a deep bar still opens the panel below it.
void TestTrayE2E::panelBesideABarOnTheSecondMonitor()
{
    constexpr int barHeight = 64;
    m_session = std::make_unique<DesktopSession>();
    m_session->setShotsDir(artifactsDir + u'/' + QString::fromLatin1(QTest::currentTestFunction()));
    m_session->setMonitorCount(2);
    QVERIFY(m_session->start());
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_session->busAddress(), QStringLiteral("e2e-session"));
    FakeStatusNotifierWatcher watcher(bus);
    QVERIFY(watcher.start());
    // The bar: the width of the right-hand monitor, reserving its top.
    m_session->spawn(u"trayer"_s,
                     {u"--edge"_s, u"top"_s, u"--monitor"_s, u"1"_s, u"--widthtype"_s, u"percent"_s,
                      u"--width"_s, u"100"_s, u"--height"_s, QString::number(barHeight),
                      u"--SetPartialStrut"_s, u"true"_s, u"--SetDockType"_s, u"true"_s});
    // Whichever monitor the bar took.
    QRect right;
    const auto barShown = [&] {
        for (const auto& window : m_session->windows(u"panel"_s)) {
            if (window.second.height() == barHeight && window.second.width() > 600)
                right = m_session->monitor(window.second.center().x() /
                                           DesktopSession::screenSize.width());
        }
        return right.isValid();
    };
    QTRY_VERIFY_WITH_TIMEOUT(barShown(), appearMs);
    startDaemon();
    startApp();
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.itemAddresses().isEmpty(), appearMs);
    const auto [service, path] = watcher.itemAddresses().first();

    const QPoint click(right.center().x(), 8);
    m_session->moveMouse(click);
    auto activate = QDBusMessage::createMethodCall(service, path, itemInterface, u"Activate"_s);
    activate << click.x() << click.y();
    QCOMPARE(bus.call(activate, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    const QRect panel = placedPanel();
    QVERIFY(panel.isValid());
    qInfo().noquote() << QStringLiteral("click %1,%2 in a %3-pixel bar: panel at %4,%5")
                             .arg(click.x())
                             .arg(click.y())
                             .arg(barHeight)
                             .arg(panel.x())
                             .arg(panel.y());
    QVERIFY(right.contains(panel));
    QVERIFY2(panel.top() >= barHeight && panel.top() <= barHeight + 8,
             qPrintable(QStringLiteral("panel top at %1").arg(panel.top())));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-session"));
}

// A host that draws the item's menu itself tells no point for "Open" in it, and the pointer
// is on the menu's line by then: the panel opens by where the pointer was when the menu
// opened, on the icon.
void TestTrayE2E::openFromTheHostsMenuGoesByTheIcon()
{
    QDBusConnection bus =
        QDBusConnection::connectToBus(m_session->busAddress(), QStringLiteral("e2e-session"));
    FakeStatusNotifierWatcher watcher(bus);
    QVERIFY(watcher.start());
    startDaemon();
    startApp();
    QTRY_VERIFY_WITH_TIMEOUT(!watcher.itemAddresses().isEmpty(), appearMs);
    const QString service = watcher.itemAddresses().first().first;
    const QString menuPath = u"/MenuBar"_s;
    const QString menuInterface = u"com.canonical.dbusmenu"_s;

    auto getLayout =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, u"GetLayout"_s);
    getLayout << 0 << -1 << QStringList{u"label"_s};
    const QDBusMessage layout = bus.call(getLayout, QDBus::Block, 5000);
    QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
    const int open =
        lineWithLabel(layout.arguments().at(1).value<QDBusArgument>(), u"Open Corvane Network"_s);
    QVERIFY(open > 0);

    // The right click on the icon at the top right, the menu drawn below it...
    const QPoint icon(DesktopSession::screenSize.width() - 20, 10);
    m_session->moveMouse(icon);
    QTest::qWait(200);
    auto aboutToShow =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, u"AboutToShow"_s);
    aboutToShow << 0;
    QCOMPARE(bus.call(aboutToShow, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    // ...and its line chosen, well below and to the left of the icon.
    m_session->moveMouse(icon + QPoint(-180, 240));
    QTest::qWait(200);
    auto event = QDBusMessage::createMethodCall(service, menuPath, menuInterface, u"Event"_s);
    event << open << u"clicked"_s << QVariant::fromValue(QDBusVariant(0)) << 0u;
    QCOMPARE(bus.call(event, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);

    const QRect panel = placedPanel();
    QVERIFY(panel.isValid());
    QVERIFY2(distanceTo(panel, icon) <= PanelReach && !panel.contains(icon),
             qPrintable(QStringLiteral("panel %1,%2 %3x%4 for the icon at %5,%6")
                            .arg(panel.x())
                            .arg(panel.y())
                            .arg(panel.width())
                            .arg(panel.height())
                            .arg(icon.x())
                            .arg(icon.y())));
    QDBusConnection::disconnectFromBus(QStringLiteral("e2e-session"));
}

QString TestTrayE2E::issueKey(const QString& network) const
{
    return m_session->run(
        simulatorProgram(QStringLiteral("corvane-daemon-")),
        {QStringLiteral("--socket=") + m_session->home() + QStringLiteral("/.corvane/corvane.sock"),
         QStringLiteral("issue-key"), network});
}

QString TestTrayE2E::authKeyForm() const
{
    return m_session
        ->run(QStringLiteral("xdotool"),
              {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
               QStringLiteral("^Connect to Network$")})
        .section(u'\n', 0, 0);
}

void TestTrayE2E::logIn(const QString& key)
{
    // A later launch with the option opens the form in the running app and exits.
    QProcess launch;
    launch.setProcessEnvironment(m_session->environment());
    launch.start(binDir + QStringLiteral("/corvane-network"),
                 {QStringLiteral("--show-auth-key-window")});
    QVERIFY(launch.waitForFinished(10000));
    QCOMPARE(launch.exitCode(), 0);
    QString form;
    QTRY_VERIFY_WITH_TIMEOUT(!(form = authKeyForm()).isEmpty(), 10000);
    m_session->run(QStringLiteral("xdotool"),
                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), form});
    // The device name field has the focus; Tab leads to the key.
    m_session->key(QStringLiteral("Tab"));
    m_session->run(QStringLiteral("xdotool"), {QStringLiteral("type"), key});
    m_session->screenshot(QStringLiteral("auth-key-window"));
    m_session->key(QStringLiteral("Return"));
    // The form closes itself once the device is connected to the network of the key.
    QTRY_VERIFY_WITH_TIMEOUT(authKeyForm().isEmpty(), 20000);
}

bool TestTrayE2E::isCurrentProfile(const QString& network) const
{
    return client({QStringLiteral("switch"), QStringLiteral("--list")})
        .contains(QRegularExpression(QStringLiteral("\\s") + network + QStringLiteral("\\s.*\\*")));
}

QRect TestTrayE2E::placedPanel()
{
    const auto placed = [&] {
        const QList<QPair<QString, QRect>> windows = appWindows();
        return windows.isEmpty() || windows.first().second.width() <= 200 ? QRect()
                                                                          : windows.first().second;
    };
    if (!QTest::qWaitFor([&] { return placed().isValid(); }, 10000))
        return {};
    QTest::qWait(300);
    m_session->screenshot(u"panel"_s);
    return placed();
}

QRect TestTrayE2E::openPanel()
{
    const auto icon = trayIcon();
    if (!icon)
        return {};
    m_session->click(icon->second.center());
    QList<QPair<QString, QRect>> panels;
    if (!QTest::qWaitFor([&] { return !(panels = appWindows()).isEmpty(); }, 10000))
        return {};
    return panels.first().second;
}

void TestTrayE2E::logInThroughTheAuthKeyWindow_data()
{
    QTest::addColumn<bool>("xwayland");
    QTest::newRow("X11") << false;
    // A session with WAYLAND_DISPLAY: the panel bypasses the window manager and holds the
    // keyboard, so no focus change closes it; the form's opening must.
    QTest::newRow("as under XWayland") << true;
}

void TestTrayE2E::logInThroughTheAuthKeyWindow()
{
    QFETCH(bool, xwayland);
    if (xwayland)
        m_session->setEnvironmentVariable(u"WAYLAND_DISPLAY"_s, u"corvane-e2e-none"_s);
    startTrayer();
    startDaemon();
    startApp();
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), appearMs);
    const QString key = issueKey(QStringLiteral("acme-corp"));
    QVERIFY(!key.isEmpty());
    QVERIFY(!isCurrentProfile(QStringLiteral("acme-corp")));

    // The panel is open; the form taking the focus closes it.
    QVERIFY(openPanel().isValid());
    const QString panel = appWindows().first().first;
    const auto panelShown = [&] {
        const auto windows = appWindows();
        return std::any_of(windows.cbegin(), windows.cend(),
                           [&](const auto& w) { return w.first == panel; });
    };
    logIn(key);
    QVERIFY(!panelShown());
    QVERIFY(isCurrentProfile(QStringLiteral("acme-corp")));
    QVERIFY(openPanel().isValid());
    m_session->screenshot(QStringLiteral("panel-after-login"));
}

void TestTrayE2E::panelShowsDevicesSwitchesAndDisconnects_data()
{
    QTest::addColumn<bool>("xwayland");
    QTest::newRow("X11") << false;
    // The panel bypasses the window manager, holds the keyboard and lays the clear cover over
    // the rest of the screen; a popover takes the grabs from it while open.
    QTest::newRow("as under XWayland") << true;
}

// Lines of the panel by their place: from the top for the connected layout's first lines,
// from the bottom for Quit, which is always last.
void TestTrayE2E::panelShowsDevicesSwitchesAndDisconnects()
{
    QFETCH(bool, xwayland);
    if (xwayland)
        m_session->setEnvironmentVariable(u"WAYLAND_DISPLAY"_s, u"corvane-e2e-none"_s);
    constexpr int devicesLine = 131;
    constexpr int switchLine = 162;
    constexpr int disconnectLine = 190;
    constexpr int quitFromBottom = 18;

    startTrayer();
    startDaemon();
    startApp();
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), appearMs);
    // Two profiles, so there is one to switch to: the seeded home-lab and acme-corp.
    logIn(issueKey(QStringLiteral("acme-corp")));
    QVERIFY(isCurrentProfile(QStringLiteral("acme-corp")));
    QTest::qWait(1000); // the login's own refreshes

    // The Devices popover beside the panel lists the network's devices.
    QRect panel = openPanel();
    QVERIFY(panel.isValid());
    const QList<QPair<QString, QRect>> before = appWindows();
    m_session->click(QPoint(panel.center().x(), panel.top() + devicesLine));
    QList<QPair<QString, QRect>> windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = appWindows()).size() == before.size() + 1, 5000);
    const QRect popover =
        windows.last().second == panel ? windows.first().second : windows.last().second;
    QVERIFY(QRect(QPoint(0, 0), DesktopSession::screenSize).contains(popover));
    QVERIFY(popover.right() <= panel.left() + 8 && popover.height() > 100);
    m_session->screenshot(QStringLiteral("devices-popover"));
    m_session->key(QStringLiteral("Escape")); // closes the popover, not the panel
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().size() == before.size(), 5000);
    m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);

    if (xwayland) {
        // Where no key reaches the popover (GNOME), a click outside is all there is: the
        // popover's closing must not swallow it, the panel closes with it.
        QTest::qWait(700);
        panel = openPanel();
        QVERIFY(panel.isValid());
        m_session->click(QPoint(panel.center().x(), panel.top() + devicesLine));
        QTRY_VERIFY_WITH_TIMEOUT(appWindows().size() == before.size() + 1, 5000);
        m_session->click(QPoint(100, DesktopSession::screenSize.height() - 100));
        QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);
    }

    // Switch network: its popover holds the other profile; picking it switches.
    QTest::qWait(500);
    panel = openPanel();
    QVERIFY(panel.isValid());
    m_session->click(QPoint(panel.center().x(), panel.top() + switchLine));
    QTRY_VERIFY_WITH_TIMEOUT((windows = appWindows()).size() == 2, 5000);
    const QRect picker =
        windows.last().second == panel ? windows.first().second : windows.last().second;
    m_session->screenshot(QStringLiteral("switch-popover"));
    m_session->click(QPoint(picker.left() + 80, picker.bottom() - 27));
    QTRY_VERIFY_WITH_TIMEOUT(isCurrentProfile(QStringLiteral("home-lab")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(client({QStringLiteral("status"), QStringLiteral("--json")})
                                 .contains(QLatin1String("\"Running\"")),
                             15000);

    // Disconnect.
    if (!appWindows().isEmpty())
        m_session->key(QStringLiteral("Escape"));
    QTRY_VERIFY_WITH_TIMEOUT(appWindows().isEmpty(), 5000);
    QTest::qWait(6000); // a poll, so the panel shows the state it switched to
    panel = openPanel();
    QVERIFY(panel.isValid());
    m_session->screenshot(QStringLiteral("panel-before-disconnect"));
    m_session->click(QPoint(panel.center().x(), panel.top() + disconnectLine));
    QTRY_VERIFY_WITH_TIMEOUT(client({QStringLiteral("status"), QStringLiteral("--json")})
                                 .contains(QLatin1String("\"Stopped\"")),
                             15000);
    QTest::qWait(1000);
    m_session->screenshot(QStringLiteral("panel-disconnected"));

    // Quit from the panel: the process ends with no client run left.
    panel = appWindows().isEmpty() ? openPanel() : appWindows().first().second;
    QVERIFY(panel.isValid());
    m_session->click(QPoint(panel.center().x(), panel.bottom() - quitFromBottom));
    QVERIFY(m_app->waitForFinished(15000));
    QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->exitCode(), 0);
    QCOMPARE(clientsLeft(), QStringList());
}

QTEST_GUILESS_MAIN(TestTrayE2E)
#include "tst_tray_e2e.moc"
