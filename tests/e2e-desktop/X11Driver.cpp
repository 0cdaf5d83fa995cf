/*
 * Brings up a desktop session, finds its top bar and watches that bar for the icon and menus of
 * the program under test. start() must succeed before the screen is read or pointed at, since it
 * creates the X connection and the named D-Bus connection that the other methods share. It leaves
 * the bar's rectangle and a picture of it without the icon in m_bar and m_emptyBar; beforeLaunch()
 * refreshes the picture, and iconBox() later compares the live bar with it. Windows and menus are
 * instead found by reading the X window list afresh on each call.
 */
#include "X11Driver.h"

#include "BarPixels.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTextStream>

#include <csignal>
#include <tuple>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString appInstance = QStringLiteral("corvane-network");

// Processes whose environment names this runtime folder: what the desktop started that its
// own starter did not end (bus-activated services, workers that detached).
QList<pid_t> processesOf(const QString& runtimeDir)
{
    // Matched against whole NUL-separated entries of environ, so a runtime folder whose path
    // merely begins with this one does not count.
    const QByteArray marker = "XDG_RUNTIME_DIR=" + runtimeDir.toLocal8Bit();
    QList<pid_t> found;
    QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
        const QString entry = procs.next();
        // Entries of /proc that are not processes convert to 0 and are skipped. The test process
        // itself is left out too, or endStragglers() could signal it.
        const pid_t pid = QFileInfo(entry).fileName().toInt();
        if (pid <= 0 || pid == getpid())
            continue;
        // A process that has ended meanwhile, or whose environment may not be read, fails to open
        // and is passed over.
        QFile environ(entry + QStringLiteral("/environ"));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

} // namespace

X11Driver::X11Driver() : m_session(std::make_unique<DesktopSession>())
{
    // A whole desktop: its bus starts the services the desktop asks for (kded, the portal).
    m_session->setDesktopServices(true);
    // Kept here because endStragglers() needs the path after the destructor has already released
    // m_session.
    m_runtimeDir = m_session->runtimeDir();
    // Qt keeps D-Bus connections per process under their name; the session's folder name tells
    // this driver's connection from another's.
    m_busName = QStringLiteral("x11driver-") + QFileInfo(m_session->root()).fileName();
}

X11Driver::~X11Driver()
{
    // The order matters: both client connections close while their servers still run, then the
    // session goes, and what outlived it is ended last.
    m_x.reset();
    QDBusConnection::disconnectFromBus(m_busName);
    m_session.reset();
    endStragglers();
}

void X11Driver::endStragglers()
{
    // SIGTERM first, with up to 3 s to leave. The processes are then listed again, so SIGKILL
    // reaches those still present, including any started since the first listing.
    const QList<pid_t> left = processesOf(m_runtimeDir);
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    std::ignore = QTest::qWaitFor([&] { return processesOf(m_runtimeDir).isEmpty(); }, 3000);
    for (pid_t pid : processesOf(m_runtimeDir))
        ::kill(pid, SIGKILL);
}

QString X11Driver::whyNot()
{
    // Gives the first missing program, from the desktop's own list and then the shared ones; an
    // empty string means the tests can run.
    for (const QString& tool :
         tools() + QStringList{QStringLiteral("Xvfb"), QStringLiteral("xdotool"),
                               QStringLiteral("tesseract")})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + QStringLiteral(" is not installed (scripts/install-deps.sh)");
    return {};
}

QString X11Driver::start()
{
    // configure() comes before the session starts because its variables must reach the servers
    // too. A failed QVERIFY only returns from the function it stands in, so the failure has to be
    // asked for afterwards, here and after startDesktop().
    configure();
    if (QTest::currentTestFailed())
        return QStringLiteral("the desktop could not be configured");
    if (!m_session->start())
        return QStringLiteral("Xvfb or dbus-daemon did not start");
    // Loaded before startDesktop(), so that the window manager and panel find the resources when
    // they start.
    if (!m_resources.isEmpty()) {
        // Kept by the server (it runs with -noreset) when the last client leaves.
        QProcess xrdb;
        xrdb.setProcessEnvironment(m_session->environment());
        xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-merge")});
        xrdb.write(m_resources);
        xrdb.closeWriteChannel();
        if (!xrdb.waitForFinished(5000) || xrdb.exitCode() != 0)
            return QStringLiteral("xrdb did not take the resources");
    }
    m_x = std::make_unique<X11Display>(m_session->display());
    if (!m_x->isConnected() ||
        !QDBusConnection::connectToBus(m_session->busAddress(), m_busName).isConnected())
        return QStringLiteral("could not reach the X server or the bus");
    startDesktop();
    if (QTest::currentTestFailed())
        return QStringLiteral("the desktop did not start");
    // Waits for the host before looking for the bar: a dock window alone does not show that the
    // tray can take icons.
    if (!QTest::qWaitFor([&] { return statusNotifierHostRegistered(); }, 30000))
        return QStringLiteral("no StatusNotifierItem host registered within 30 s");
    std::optional<X11Window> found;
    if (!QTest::qWaitFor([&] { return (found = topBar(m_x->read())).has_value(); }, 10000))
        return QStringLiteral("no dock window along the top of the screen");
    // The pointer away from the bar, so that nothing on it is hovered.
    move(parking());
    // A panel may take its configured size and look only after its first frames (Plasma
    // when scaled): the bar stays the same a while, in place and in its pixels.
    QElapsedTimer settling;
    // Each round takes the bar's rectangle, waits until its pixels hold for 1.5 s, then reads the
    // rectangle again. If a 28-pixel bar has become 56 high meanwhile, the picture has the wrong
    // size and another round starts. The 20 s limit is checked between rounds, so the last one may
    // run past it.
    settling.start();
    do {
        m_bar = found->rect;
        m_emptyBar = waitForStill(m_bar, 15000, 1500);
        found = topBar(m_x->read());
    } while (found && found->rect != m_bar && settling.elapsed() < 20000);
    if (m_emptyBar.isNull() || !found || found->rect != m_bar)
        return QStringLiteral("the bar never stopped changing");
    return {};
}

QList<QRect> X11Driver::monitors() const
{
    QList<QRect> all;
    for (int i = 0; i < m_monitorCount; ++i)
        all << m_session->monitor(i);
    return all;
}

QPoint X11Driver::parking() const
{
    // On a 1920x1080 screen this is (960, 980).
    return QPoint(m_x->screenSize().width() / 2, m_x->screenSize().height() - 100);
}

void X11Driver::beforeLaunch()
{
    // The bar as it is now: a desktop under load may still have been settling (a colour
    // scheme applied late) when it first looked still.
    if (QImage still = waitForStill(m_bar, 15000, 1500); !still.isNull())
        m_emptyBar = std::move(still);
}

QProcess* X11Driver::launchApp()
{
    return m_session->spawn(QStringLiteral(CORVANE_TEST_BIN) + QStringLiteral("/corvane-network"),
                            {});
}

// Registration is remembered once seen, so later calls skip the D-Bus question and depend on the
// pixels alone. An empty result means not registered yet or not drawn yet, and callers can poll.
std::optional<QRect> X11Driver::iconBox()
{
    // Registered with the panel's watcher, then drawn on the bar.
    m_registered = m_registered || !registeredStatusNotifierItems().isEmpty();
    if (!m_registered)
        return std::nullopt;
    // Both pictures start at the bar's corner, so the box found is relative to the bar. With
    // tolerance 0 even the faintest change counts, which is why the empty bar has to be still and
    // unhovered when it is taken.
    const std::optional<QRect> changed =
        BarPixels::changed(m_emptyBar, m_x->grab(m_bar), m_emptyBar.rect(), 0);
    if (!changed)
        return std::nullopt;
    // The glyph's square: the drawn pixels' box, centred, as wide as its longer side.
    const int side = std::max(changed->width(), changed->height());
    // With the bar at (1920, 0) and changes 16 wide and 22 high at (900, 3), the side is 22, the
    // centre on screen (2827, 13) and the result a 22x22 square at (2817, 3).
    QRect square(0, 0, side, side);
    square.moveCenter(changed->translated(m_bar.topLeft()).center());
    return square;
}

QList<AppWindow> X11Driver::appWindows()
{
    QList<AppWindow> found;
    const X11Reading reading = m_x->read();
    for (const X11Window& window : reading.ofInstance(appInstance))
        found.append(
            {window.id, window.rect, false, window.name,
             QStringLiteral("\"%1\", %2")
                 .arg(window.name, window.overrideRedirect ? QStringLiteral("override-redirect")
                                                           : QStringLiteral("managed"))});
    return found;
}

TaskListing X11Driver::taskListing(const AppWindow& shown)
{
    // Window types that mark a window as transient, which a taskbar is expected to leave out.
    static const QStringList notInTaskbar = {QStringLiteral("_NET_WM_WINDOW_TYPE_POPUP_MENU"),
                                             QStringLiteral("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                                             QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP"),
                                             QStringLiteral("_NET_WM_WINDOW_TYPE_NOTIFICATION")};
    const X11Reading reading = m_x->read();
    const std::optional<X11Window> window = reading.byId(quint32(shown.id));
    if (!window)
        return {true, QStringLiteral("the panel's window is gone")};
    const bool typed = std::any_of(window->types.cbegin(), window->types.cend(),
                                   [](const QString& type) { return notInTaskbar.contains(type); });
    const bool hinted = window->overrideRedirect || typed ||
                        window->states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"));
    // The verdict comes from the window's own hints, not from looking at the taskbar. Membership
    // of _NET_CLIENT_LIST goes into the description only and does not change it.
    return {!hinted,
            QStringLiteral("override-redirect %1, in _NET_CLIENT_LIST %2, state [%3], type [%4]")
                .arg(window->overrideRedirect ? QStringLiteral("yes") : QStringLiteral("no"),
                     reading.clientList.contains(window->id) ? QStringLiteral("yes")
                                                             : QStringLiteral("no"),
                     window->states.join(u' '), window->types.join(u' '))};
}

std::optional<ShownMenu> X11Driver::openMenu(QPoint at, Button button)
{
    // A new menu window.
    const X11Reading before = m_x->read();
    // The windows are read before the click, since a menu is recognised by an id that was not
    // there earlier.
    click(at, button);
    std::optional<ShownMenu> menu;
    quint32 id = 0;
    // The outcome of the wait is ignored because an unset menu already tells of the timeout.
    std::ignore = QTest::qWaitFor(
        [&] {
            for (const X11Window& window : m_x->read().windows) {
                if (window.isMenu() && window.rect.width() > 20 && !before.byId(window.id)) {
                    id = window.id;
                    menu = ShownMenu{window.rect, {}, window.instance, window.id};
                    return true;
                }
            }
            return false;
        },
        5000);
    if (!menu)
        return menu;
    // Plasma maps its menu small and grows it to its lines: read it once its size has held
    // for a few readings.
    QElapsedTimer settling;
    settling.start();
    // Three equal readings in a row are needed, 200 ms apart, so this takes at least 600 ms; a
    // change of size or place sets the count back to 0. If the window vanishes or 4 s pass, the
    // last rectangle read stands.
    for (int held = 0; held < 3 && settling.elapsed() < 4000;) {
        QTest::qWait(200); // its first paint, before it is read
        const std::optional<X11Window> now = m_x->read().byId(id);
        if (!now)
            break;
        held = now->rect == menu->rect ? held + 1 : 0;
        menu->rect = now->rect;
    }
    menu->rect = menuRect(*menu);
    return menu;
}

QRect X11Driver::menuRect(const ShownMenu& menu)
{
    const X11Reading reading = m_x->read();
    const std::optional<X11Window> own = reading.byId(quint32(menu.window));
    // Falls back to the remembered rectangle when the window is gone. The loop below compares with
    // the rectangle as it grows: a 200x300 menu overlapping a new 40x20 window replaces it, and
    // later windows must then beat 200x300.
    QRect rect = own ? own->rect : menu.rect;
    // Plasma may show the menu in the window it kept from the last time, beside a small new
    // one: the menu is the largest over the new one.
    for (const X11Window& window : reading.windows)
        if (window.isMenu() && window.rect.intersects(rect) &&
            window.rect.width() * window.rect.height() > rect.width() * rect.height())
            rect = window.rect;
    return rect;
}

void X11Driver::click(QPoint at, Button button)
{
    // X numbers the buttons 1 for left and 3 for right.
    m_session->click(at, button == Button::Right ? 3 : 1);
}

void X11Driver::doubleClick(QPoint at)
{
    // The pointer gets 150 ms to arrive before the clicks. Both clicks come from one xdotool call,
    // 60 ms apart, so that starting a second process cannot stretch the gap beyond a double click.
    m_session->moveMouse(at);
    QTest::qWait(150);
    m_session->run(QStringLiteral("xdotool"),
                   {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
}

QList<X11Driver::Closing> X11Driver::closings(const QRect&) const
{
    const QSize size = m_x->screenSize();
    // A third across and two thirds down: (640, 720) on a 1920x1080 screen, well below the bar.
    return {{Closing::ClickAt, QStringLiteral("a click on the empty desktop"),
             QPoint(size.width() / 3, size.height() * 2 / 3)}};
}

QRect X11Driver::taskList(const QRect& icon) const
{
    // The task list sits left of the tray.
    return QRect(m_bar.left(), m_bar.top(), std::max(0, icon.left() - 40 - m_bar.left()),
                 m_bar.height());
}

QDBusConnection X11Driver::bus() const
{
    // Looks up the connection that start() opened under this name; it does not open one.
    return QDBusConnection(m_busName);
}

bool X11Driver::writeConfig(const QString& relativePath, const QByteArray& text) const
{
    // Missing folders are created first, because opening a file for writing does not make them. An
    // existing file is replaced, and a short write returns false.
    const QString path = m_session->configDir() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool X11Driver::hasBusName(const QString& name) const
{
    const QDBusReply<bool> reply = bus().interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

namespace {

QVariant watcherProperty(const QDBusConnection& bus, const char* name)
{
    // A failed call or a 2 s timeout gives an invalid QVariant, which the callers turn into false
    // or an empty list. A watcher that is not running yet thus reads as "no host" and start() goes
    // on polling.
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << watcherService << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its answer in a D-Bus variant, hence the second unwrapping.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

bool X11Driver::statusNotifierHostRegistered() const
{
    return watcherProperty(bus(), "IsStatusNotifierHostRegistered").toBool();
}

QStringList X11Driver::registeredStatusNotifierItems() const
{
    return watcherProperty(bus(), "RegisteredStatusNotifierItems").toStringList();
}

std::optional<X11Window> X11Driver::topBar(const X11Reading& reading)
{
    std::optional<X11Window> bar;
    for (const X11Window& window : reading.windows) {
        // The height limit keeps out docks that run down a side of the screen from its top edge.
        // Of two equally wide bars the first read stays.
        if (window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")) &&
            window.rect.top() == 0 && window.rect.height() < 100 &&
            (!bar || window.rect.width() > bar->rect.width()))
            bar = window;
    }
    return bar;
}

QImage X11Driver::waitForStill(const QRect& rect, int timeoutMs, int stillMs)
{
    QImage last = m_x->grab(rect);
    QElapsedTimer waited, still;
    waited.start();
    still.start();
    // Grabs every 300 ms, so a stillMs of 1500 takes about five unchanged pictures in a row. A
    // null grab restarts the count explicitly, since two null images compare equal and would pass
    // for stillness. A null result means the time ran out.
    while (waited.elapsed() < timeoutMs) {
        QTest::qWait(300);
        QImage next = m_x->grab(rect);
        if (next.isNull() || next != last)
            still.restart();
        else if (still.elapsed() >= stillMs)
            return next;
        last = std::move(next);
    }
    return {};
}

QString X11Driver::windowTree()
{
    return m_session->run(QStringLiteral("xwininfo"),
                          {QStringLiteral("-root"), QStringLiteral("-tree")});
}

QStringList X11Driver::logFiles() const
{
    QStringList logs;
    // Only logs directly in the session's folder are listed, not those in folders below it.
    for (const QFileInfo& log : QDir(m_session->root()).entryInfoList({QStringLiteral("*.log")}))
        logs << log.filePath();
    return logs;
}
