/*
 * Runs the desktop session of one test and answers questions about it: what the watcher on the
 * session bus reports, which window is the panel's bar, what the screen shows. The constructor
 * only prepares folders and names; start() then brings the session up and opens two connections, X
 * and D-Bus, which the readings, pictures and bus queries go through. Teardown drops the
 * connections first, then the session, and last searches /proc for processes that still carry the
 * session's runtime folder.
 */
#include "X11DesktopSession.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDirIterator>
#include <QTextStream>

#include <csignal>
#include <tuple>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

QString tail(const QString& path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = QString::fromLocal8Bit(file.readAll()).split(u'\n');
    // The clamp keeps short files whole: 10 parts with 40 asked for start at max(0, -30) = 0.
    return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
}

// Processes whose environment names this runtime folder: what the desktop started that its
// own starter did not end (bus-activated services, workers that detached).
QList<pid_t> processesOf(const QString& runtimeDir)
{
    // Compared with whole NUL-separated entries, so /tmp/a/run does not match a process that uses
    // /tmp/a/run2.
    const QByteArray marker = "XDG_RUNTIME_DIR=" + runtimeDir.toLocal8Bit();
    QList<pid_t> found;
    QDirIterator procs(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (procs.hasNext()) {
        const QString entry = procs.next();
        const pid_t pid = QFileInfo(entry).fileName().toInt();
        // Names such as "sys" convert to 0, and kill() with 0 would signal the test's own process
        // group. The test itself is left out for the same reason.
        if (pid <= 0 || pid == getpid())
            continue;
        QFile environ(entry + QStringLiteral("/environ"));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

} // namespace

X11DesktopSession::X11DesktopSession(const QString& artifacts)
    : m_artifacts(artifacts), m_session(std::make_unique<DesktopSession>())
{
    QDir(m_artifacts).removeRecursively();
    QDir().mkpath(m_artifacts);
    m_session->setShotsDir(m_artifacts);
    // A copy, because endStragglers() needs the path after m_session is gone.
    m_runtimeDir = m_session->runtimeDir();
    // Qt keeps bus connections by name for the whole process, so the name is derived from this
    // session's own folder.
    m_busName = QStringLiteral("x11desktop-") + QFileInfo(m_session->root()).fileName();
}

X11DesktopSession::~X11DesktopSession()
{
    m_x.reset();
    QDBusConnection::disconnectFromBus(m_busName);
    m_session.reset();
    endStragglers();
}

// SIGTERM first, up to 3 seconds to leave, then SIGKILL. /proc is read again before the kill, so
// pids that have ended are not signalled and processes started meanwhile are included.
void X11DesktopSession::endStragglers()
{
    const QList<pid_t> left = processesOf(m_runtimeDir);
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    std::ignore = QTest::qWaitFor([&] { return processesOf(m_runtimeDir).isEmpty(); }, 3000);
    for (pid_t pid : processesOf(m_runtimeDir))
        ::kill(pid, SIGKILL);
}

// Must succeed before x() or any bus query is used: m_x is null until the session is up, and bus()
// finds its connection by the name registered here.
bool X11DesktopSession::start()
{
    if (!m_session->start())
        return false;
    m_x = std::make_unique<X11Display>(m_session->display());
    return m_x->isConnected() &&
           QDBusConnection::connectToBus(m_session->busAddress(), m_busName).isConnected();
}

QDBusConnection X11DesktopSession::bus() const
{
    return QDBusConnection(m_busName);
}

bool X11DesktopSession::writeConfig(const QString& relativePath, const QByteArray& text) const
{
    const QString path = m_session->configDir() + u'/' + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool X11DesktopSession::hasBusName(const QString& name) const
{
    // interface() is null on an unconnected bus, so this needs a successful start(). An error
    // reply counts as "not there".
    const QDBusReply<bool> reply = bus().interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

namespace {

// Gives an invalid QVariant on an error, an empty reply or no answer within 2 seconds; the callers
// turn that into false or an empty list.
QVariant watcherProperty(const QDBusConnection& bus, const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << watcherService << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before
    // toBool() or toStringList() can work.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

bool X11DesktopSession::statusNotifierHostRegistered() const
{
    return watcherProperty(bus(), "IsStatusNotifierHostRegistered").toBool();
}

QStringList X11DesktopSession::registeredStatusNotifierItems() const
{
    return watcherProperty(bus(), "RegisteredStatusNotifierItems").toStringList();
}

std::optional<X11Window> X11DesktopSession::topBar(const X11Reading& reading)
{
    std::optional<X11Window> bar;
    for (const X11Window& window : reading.windows) {
        if (window.types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DOCK")) &&
            window.rect.top() == 0 && window.rect.height() < 100 &&
            (!bar || window.rect.width() > bar->rect.width()))
            bar = window;
    }
    return bar;
}

// The time limit is checked before each wait, so the last picture may come late: with 1000 ms and
// steps of 300, the fourth comparison is at about 1200.
QImage X11DesktopSession::waitForStill(const QRect& rect, int timeoutMs, int intervalMs)
{
    QImage last = m_x->grab(rect);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        QTest::qWait(intervalMs);
        QImage next = m_x->grab(rect);
        // Two failed grabs are equal null images and must not pass for a still picture.
        if (!next.isNull() && next == last)
            return next;
        last = std::move(next);
    }
    return {};
}

bool X11DesktopSession::save(const QImage& image, const QString& name) const
{
    return image.save(m_artifacts + u'/' + name + QStringLiteral(".png"));
}

QString X11DesktopSession::screenshot(const QString& name)
{
    save(m_x->grabScreen(), name);
    return m_artifacts + u'/' + name + QStringLiteral(".png");
}

// Also usable when start() failed half way: without an X connection the screenshot is skipped and
// the logs are still collected.
void X11DesktopSession::reportFailure()
{
    if (!m_session)
        return;
    if (m_x)
        screenshot(QStringLiteral("failed"));
    QTextStream out(stdout);
    out << "== X window tree\n"
        << m_session->run(QStringLiteral("xwininfo"),
                          {QStringLiteral("-root"), QStringLiteral("-tree")})
        << '\n';
    for (const QFileInfo& log : QDir(m_session->root()).entryInfoList({QStringLiteral("*.log")})) {
        // QFile::copy refuses to overwrite, so a copy from an earlier call has to go first.
        QFile::remove(m_artifacts + u'/' + log.fileName());
        QFile::copy(log.filePath(), m_artifacts + u'/' + log.fileName());
        out << "== " << log.fileName() << " (last 40 lines; all of it in " << m_artifacts << ")\n"
            << tail(log.filePath(), 40) << '\n';
    }
    out.flush();
}
