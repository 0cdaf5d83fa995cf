/*
 * Drives SingleInstance over real lock files and local sockets, both within this process and
 * through separately launched programs. Each run of a test works in a fresh temporary folder, and
 * the lock and socket in it are what tie one launch to another. A test first has something hold
 * that folder (a SingleInstance, a launched process or a bare QLockFile), then acts as a later
 * launch, often through handOff(), which claims the same folder and asks the holder to act.
 * claim() comes before askPrimary(), since it settles the role. When both ends live in this
 * process, waits must keep the event loop turning, or the holder could not accept and answer.
 */
#include "TestSandbox.h"
#include "app/SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The tests read this program's standard output line by line: "primary" from the launch that runs,
// "delivered" from one that handed over, and "request open-panel" for each request taken.
const QString launcher = QStringLiteral(CORVANE_TEST_BIN "/instance_launch");

// Short times keep the waits small: a silent connection is due to be closed after 300 ms, well
// inside the 5 s the tests allow for it.
SingleInstance::Timings quickTimings()
{
    SingleInstance::Timings timings;
    timings.requestTimeout = 300ms;
    timings.handOffWait = 3s;
    timings.handOffRetry = 20ms;
    timings.relistenDelay = 50ms;
    return timings;
}

std::optional<struct stat> statOf(const QString& path)
{
    struct stat info;
    // lstat does not follow a symbolic link, so a link to a socket does not count as one. Any
    // failure, not just a missing file, gives an empty result.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

bool isSocket(const QString& path)
{
    const auto info = statOf(path);
    return info && S_ISSOCK(info->st_mode);
}

// A connection made without Qt, for floods: -1 when the server's backlog is full.
int connectRaw(const QString& path)
{
    // Zero-filled, so the name copied in below stays NUL-terminated without writing the
    // terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name as long as sun_path is refused too, because one byte has to remain for the
    // terminator.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // Non-blocking, so that connect() fails at once on a full backlog instead of hanging the
    // thread that also has to run the test's event loop. Close-on-exec keeps these descriptors out
    // of launched processes.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The connection's peer has closed it.
bool closedByPeer(int fd)
{
    char byte;
    // recv gives 0 only at the end of the stream. On a connection that is still open and idle it
    // gives -1, as the descriptor is non-blocking, and that counts as not closed. Peeking consumes
    // nothing, so the check can be repeated.
    return ::recv(fd, &byte, 1, MSG_PEEK) == 0;
}

// Owns its descriptors and closes them when the scope ends, also when a failed QVERIFY returns
// early. Keep a single owner: a copy would close the same numbers a second time.
struct Descriptors
{
    std::vector<int> fds;
    ~Descriptors()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

// A later launch in this process: true once the running one has taken its request.
bool handOff(const QString& folder,
             SingleInstance::Request request = SingleInstance::Request::OpenPanel,
             SingleInstance::Timings timings = quickTimings())
{
    SingleInstance later(folder, timings);
    if (later.claim() != SingleInstance::Role::Secondary)
        return false;
    QSignalSpy finished(&later, &SingleInstance::handOffFinished);
    later.askPrimary(request);
    // Waits 5 s longer than the hand-off itself may take (3 s gives 8,000 ms), so giving up
    // arrives as a signal carrying false and not as a timeout here. The signal's value is read
    // only if one came.
    return finished.wait(int(std::chrono::milliseconds(timings.handOffWait).count()) + 5000) &&
           finished.first().first().toBool();
}

} // namespace

// The running app's local socket keeps answering later launches, whatever else connects to it,
// and a later launch says so when it cannot get through.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void socketIsTheUsersAlone();
    void lockOfAKilledLaunchIsTakenOver();
    // Qt Test calls this first, then runs messages() once per row, with init() and cleanup()
    // around each row.
    void messages_data();
    void messages();
    void connectionsBeyondTheCapAreClosed();
    void floodOverTheDescriptorLimit();
    void socketFileComesBack_data();
    void socketFileComesBack();
    void failedListenIsRetried();
    void simultaneousLaunchesGiveOneInstance();
    void primaryThatDoesNotAnswer();
    void laterLaunchSaysWhenNobodyAnswers();
    void secondInstanceHandsOver();
    void socketLeftByAGoneLaunchIsReplaced();
    void handOffGivesUpWhenNobodyListens();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString folder() const { return m_runtime->path(); }
    // Has to match the name SingleInstance uses, because tests inspect, delete and block the
    // socket at this path.
    QString socketPath() const { return folder() + u"/corvane-network.socket"_s; }
};

void TestSingleInstance::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
}

void TestSingleInstance::cleanup()
{
    // Deletes the folder with whatever is left in it. The instances are locals of the tests, so
    // they are gone by now.
    m_runtime.reset();
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    SingleInstance first(folder(), quickTimings());
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    const auto info = statOf(socketPath());
    QVERIFY(info);
    QVERIFY(S_ISSOCK(info->st_mode));
    // The mask drops the file type bits and leaves the permissions: everything for the owner,
    // nothing for group or others.
    QCOMPARE(info->st_mode & 0777, mode_t(0700));
    QCOMPARE(info->st_uid, ::getuid());
}

// kill -9 leaves the lock file and the socket behind; the next launch runs, and answers.
void TestSingleInstance::lockOfAKilledLaunchIsTakenOver()
{
    QProcess killed;
    killed.start(launcher, {folder()});
    // Once the line is there the process has claimed the folder; killed any earlier, it might
    // leave no lock to take over.
    QVERIFY(killed.waitForReadyRead(10000));
    QCOMPARE(killed.readLine(), "primary\n"_ba);
    killed.kill();
    // Also reaps the process, so the owner named by the lock no longer exists when the next launch
    // claims it.
    QVERIFY(killed.waitForFinished(5000));
    QVERIFY(QFile::exists(folder() + u"/corvane-network.lock"_s));

    SingleInstance next(folder(), quickTimings());
    QCOMPARE(next.claim(), SingleInstance::Role::Primary);
    QSignalSpy requests(&next, &SingleInstance::requestReceived);
    // Being primary is not enough: this shows that the new launch listens in place of the dead
    // one's socket.
    QVERIFY(handOff(folder()));
    QCOMPARE(requests.count(), 1);
}

void TestSingleInstance::messages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("requests");

    QTest::addRow("a request") << QByteArray("open-panel\n") << 1;
    QTest::addRow("two requests: the first counts")
        << QByteArray("show-auth-key-window\nopen-panel\n") << 1;
    QTest::addRow("garbage line") << QByteArray("\x01\xff garbage \x7f\n") << 0;
    // Only the exact text counts, so a carriage return before the line end spoils the request.
    QTest::addRow("CRLF") << QByteArray("open-panel\r\n") << 0;
    // The length is given because the constructor would otherwise stop at the NUL: 5 + 1 + 5 + 1 =
    // 12 bytes.
    QTest::addRow("NUL inside") << QByteArray("open-\0panel\n", 12) << 0;
    QTest::addRow("NUL before") << QByteArray("\0open-panel\n", 12) << 0;
    QTest::addRow("request with a prefix") << QByteArray("xopen-panel\n") << 0;
    QTest::addRow("1 MiB without a line end") << QByteArray(1 << 20, 'x') << 0;
    QTest::addRow("1 MiB line") << QByteArray(1 << 20, 'x') + '\n' << 0;
    // With no line end to act on, this row and the next end through the 300 ms request time.
    QTest::addRow("half a request, then silence") << QByteArray("open-pa") << 0;
    QTest::addRow("silence") << QByteArray() << 0;
}

// Whatever a connection sends, the server closes it (at the latest once the request time is
// over), takes only what is exactly one of its requests, and answers the next launch.
void TestSingleInstance::messages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, requests);
    SingleInstance first(folder(), quickTimings());
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy received(&first, &SingleInstance::requestReceived);

    QLocalSocket peer;
    peer.connectToServer(socketPath());
    QVERIFY(peer.waitForConnected(5000));
    peer.write(bytes);
    // The peer never closes by itself, so reaching this state means the server did. Waiting here
    // also runs the event loop for both ends, and the counts below are read only after the
    // exchange is over.
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 5000);
    QCOMPARE(received.count(), requests);
    // What arrived before the close can still be read. A refused message gets no answer at all,
    // not even an error.
    QCOMPARE(peer.readAll(), requests ? SingleInstance::acknowledgement() : QByteArray());

    QVERIFY(handOff(folder()));
    // The row's own requests plus this one: 2 after "a request", 1 after "silence".
    QCOMPARE(received.count(), requests + 1);
}

// Connections over the cap are closed at once, the others once their time is up; none is
// left holding a descriptor.
void TestSingleInstance::connectionsBeyondTheCapAreClosed()
{
    SingleInstance::Timings timings = quickTimings();
    timings.maxConnections = 4;
    // Longer than the 1 s allowed for the first check below, so connections closed by then were
    // closed for the cap and not for their age.
    timings.requestTimeout = 1500ms;
    SingleInstance first(folder(), timings);
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);

    Descriptors idle;
    for (int i = 0; i < 10; ++i) {
        idle.fds.push_back(connectRaw(socketPath()));
        QVERIFY(idle.fds.back() >= 0);
    }
    const auto closedCount = [&] {
        return std::count_if(idle.fds.cbegin(), idle.fds.cend(), closedByPeer);
    };
    // 10 connections less the 4 allowed leaves 6 to close at once; the other 4 follow when their
    // 1.5 s are over, which makes 10.
    QTRY_COMPARE_WITH_TIMEOUT(closedCount(), 6, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(closedCount(), 10, 5000);
    QVERIFY(handOff(folder()));
}

// 1,100 idle connections against the usual limit of 1,024 descriptors: the running launch
// keeps its socket and still takes the next launch's request.
void TestSingleInstance::floodOverTheDescriptorLimit()
{
    constexpr int flood = 1100;
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    if (limit.rlim_max < flood + 200)
        QSKIP("this test needs more descriptors than the hard limit allows");
    // This process holds its own end of every connection, so it needs room for 1,100 + 200 = 1,300
    // descriptors. A higher soft limit is kept. The change lasts for the rest of the run and is
    // inherited by processes started later.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, flood + 200);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);

    QProcess primary;
    primary.start(launcher, {folder(), u"1024"_s});
    QVERIFY(primary.waitForReadyRead(10000));
    QCOMPARE(primary.readLine(), "primary\n"_ba);

    Descriptors idle;
    QElapsedTimer clock;
    clock.start();
    // The backlog fills faster than the server accepts: try again until all are in.
    while (int(idle.fds.size()) < flood && clock.elapsed() < 20000 && isSocket(socketPath())) {
        const int fd = connectRaw(socketPath());
        if (fd >= 0)
            idle.fds.push_back(fd);
        else
            QTest::qWait(1);
    }
    QTest::qWait(200); // the server's turn to accept the last of them
    QVERIFY2(isSocket(socketPath()), "the server closed its socket");
    // Fewer means the loop ran out of its 20 s, and the flood was not the one this test is about.
    QCOMPARE(int(idle.fds.size()), flood);

    SingleInstance::Timings timings = quickTimings();
    timings.handOffWait = 10s; // those it holds time out after 2 s
    QVERIFY(handOff(folder(), SingleInstance::Request::OpenPanel, timings));
    // The acknowledgement and the launcher's output travel separately, so the line may come after
    // handOff() has returned.
    QTRY_VERIFY(primary.canReadLine());
    QCOMPARE(primary.readLine(), "request open-panel\n"_ba);
    primary.kill();
    primary.waitForFinished();
}

void TestSingleInstance::socketFileComesBack_data()
{
    QTest::addColumn<bool>("replaced");

    QTest::addRow("deleted") << false;
    QTest::addRow("replaced by a plain file") << true;
}

void TestSingleInstance::socketFileComesBack()
{
    QFETCH(bool, replaced);
    SingleInstance first(folder(), quickTimings());
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QSignalSpy received(&first, &SingleInstance::requestReceived);

    // Removing the file only takes away the name; the server's descriptor stays open. That is why
    // the test waits for a socket at the path and does not rely on isListening() alone.
    QVERIFY(QFile::remove(socketPath()));
    if (replaced) {
        QFile file(socketPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QTRY_VERIFY_WITH_TIMEOUT(isSocket(socketPath()), 5000);
    QVERIFY(first.isListening());
    QVERIFY(handOff(folder()));
    QCOMPARE(received.count(), 1);
}

// A listen that fails (here a folder in the socket's place) is tried again until it works.
void TestSingleInstance::failedListenIsRetried()
{
    QVERIFY(QDir().mkpath(socketPath()));
    SingleInstance first(folder(), quickTimings());
    // Has to be set before claim(), which is where the warning is expected; the test fails if it
    // never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Corvane Network: cannot listen on .*"_s));
    // The lock alone decides the role, so a launch that cannot listen yet is still the primary.
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    QVERIFY(!first.isListening());
    // Room for four relisten delays of 50 ms while the folder is still in the way, so that failing
    // more than once is covered too.
    QTest::qWait(200);
    QVERIFY(QDir(socketPath()).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(first.isListening(), 5000);
    QVERIFY(handOff(folder()));
}

// 20 launches at the same moment: one runs, and every other one reaches it.
void TestSingleInstance::simultaneousLaunchesGiveOneInstance()
{
    constexpr int launches = 20;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < launches; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(launcher, {folder()});
    }
    QProcess* primary = nullptr;
    int delivered = 0;
    for (const auto& process : processes) {
        QVERIFY(process->waitForReadyRead(20000));
        // Takes just the first line; requests the primary has already printed stay in its buffer
        // for the count below.
        const QByteArray line = process->readLine();
        if (line == "primary\n") {
            QVERIFY2(!primary, "two launches run");
            primary = process.get();
        } else {
            QCOMPARE(line, "delivered\n"_ba);
            QVERIFY(process->waitForFinished(5000));
            ++delivered;
        }
    }
    QVERIFY(primary);
    QCOMPARE(delivered, launches - 1);
    QByteArray requests;
    // The expression runs again on each try and adds the new output to what came before, so a line
    // split between two reads is still counted. With 20 launches, 19 requests are due.
    QTRY_COMPARE((requests += primary->readAll()).count("request open-panel\n"), launches - 1);
    primary->kill();
    primary->waitForFinished();
}

// A running launch that takes the connection but never answers (hung, or not one of ours) is
// not taken for one that has opened its panel.
void TestSingleInstance::primaryThatDoesNotAnswer()
{
    // Holding the lock directly makes the later launch secondary without a real SingleInstance
    // behind it.
    QLockFile holder(folder() + u"/corvane-network.lock"_s);
    QVERIFY(holder.tryLock(0));
    QLocalServer hung;
    QVERIFY(hung.listen(socketPath()));

    SingleInstance::Timings timings = quickTimings();
    timings.handOffWait = 500ms;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!handOff(folder(), SingleInstance::Request::OpenPanel, timings));
    // Shows that the later launch did connect, so it failed for want of an answer and not for want
    // of a server.
    QVERIFY(hung.hasPendingConnections() || hung.nextPendingConnection());
    // Near the full 500 ms, with 50 ms of slack for timers: the launch must wait for an answer
    // before it gives up.
    QVERIFY2(clock.elapsed() >= 450, QByteArray::number(clock.elapsed()));
}

// The app itself, launched while another launch holds the lock and nobody answers: a sentence
// on standard error, exit status 1, nothing opened.
void TestSingleInstance::laterLaunchSaysWhenNobodyAnswers()
{
    QLockFile holder(folder() + u"/corvane-network.lock"_s);
    QVERIFY(holder.tryLock(0));
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Must be the folder whose lock is held above, or the app would become the primary and keep
    // running.
    environment.insert(u"XDG_RUNTIME_DIR"_s, folder());
    // The app runs for real here, so its home, settings, display and session bus are kept apart
    // from the user's.
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"disabled:"_s);

    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(CORVANE_TEST_BIN "/corvane-network"), {});
    QVERIFY(app.waitForFinished(20000));
    // Checked first because the exit code means something only after a normal exit.
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    QVERIFY2(
        QString::fromUtf8(app.readAllStandardError()).contains(SingleInstance::notAnsweringText()),
        "no reason given");
}

void TestSingleInstance::secondInstanceHandsOver()
{
    SingleInstance first(folder());
    QCOMPARE(first.claim(), SingleInstance::Role::Primary);
    SingleInstance second(folder());
    QCOMPARE(second.claim(), SingleInstance::Role::Secondary);

    QSignalSpy requests(&first, &SingleInstance::requestReceived);
    QSignalSpy finished(&second, &SingleInstance::handOffFinished);
    second.askPrimary(SingleInstance::Request::OpenPanel);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), true);
    // The same object asks a second time, so a finished hand-off must not use it up. The requests
    // are then compared in the order they were sent.
    second.askPrimary(SingleInstance::Request::ShowAuthKeyWindow);
    QTRY_COMPARE(requests.count(), 2);
    QCOMPARE(requests.at(0).at(0).value<SingleInstance::Request>(),
             SingleInstance::Request::OpenPanel);
    QCOMPARE(requests.at(1).at(0).value<SingleInstance::Request>(),
             SingleInstance::Request::ShowAuthKeyWindow);
}

void TestSingleInstance::socketLeftByAGoneLaunchIsReplaced()
{
    {
        // The inner scope ends this launch and gives up its lock before the next one claims the
        // folder.
        SingleInstance gone(folder());
        QCOMPARE(gone.claim(), SingleInstance::Role::Primary);
    }
    // A crash leaves the socket file behind; only the lock decides who runs.
    QVERIFY(TestSandbox::touch(socketPath()));
    SingleInstance next(folder());
    QCOMPARE(next.claim(), SingleInstance::Role::Primary);
    SingleInstance later(folder());
    QCOMPARE(later.claim(), SingleInstance::Role::Secondary);
    QSignalSpy requests(&next, &SingleInstance::requestReceived);
    later.askPrimary(SingleInstance::Request::OpenPanel);
    // The request can arrive only if the new primary has put its own socket where the leftover
    // file was.
    QTRY_COMPARE(requests.count(), 1);
}

void TestSingleInstance::handOffGivesUpWhenNobodyListens()
{
    QLockFile holder(folder() + u"/corvane-network.lock"_s);
    QVERIFY(holder.tryLock(0)); // a primary that is still starting, not yet listening
    SingleInstance::Timings quick;
    // Room for about five tries 20 ms apart. Unlike in primaryThatDoesNotAnswer(), there is no
    // socket to connect to at all.
    quick.handOffWait = std::chrono::milliseconds(100);
    quick.handOffRetry = std::chrono::milliseconds(20);
    SingleInstance second(folder(), quick);
    QCOMPARE(second.claim(), SingleInstance::Role::Secondary);
    QSignalSpy finished(&second, &SingleInstance::handOffFinished);
    second.askPrimary(SingleInstance::Request::OpenPanel);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), false);
}

// Sockets, timers and processes need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
