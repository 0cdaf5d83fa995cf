/*
 * Drives CommandRunner with real child processes and checks the text it returns, how long it takes
 * and what is left running afterwards. A test puts a small shell script in a sandbox as the
 * client, or points the runner at a fixture program that prints its own arguments, environment or
 * signal state. Scripts report back through their output or through PID and marker files, which
 * the tests compare with /proc. The sandbox is built anew before each data row and torn down after
 * it, so files never carry over, while environment variables and signal settings belong to the
 * whole process and must be put back.
 */
#include "ProcessTable.h"
#include "TestSandbox.h"
#include "core/process/CommandRunner.h"

#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. environment() walks it to learn what a
// child should inherit.
extern char** environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The build must define CORVANE_TEST_BIN as a string literal, because the path is formed by
// joining adjacent literals at compile time.
const QString invocationPrinter = QStringLiteral(CORVANE_TEST_BIN "/print_invocation");
const QString signalPrinter = QStringLiteral(CORVANE_TEST_BIN "/print_signals");

// How the fixture program saw itself started.
struct Invocation
{
    QStringList arguments;
    QStringList environment;
};

// Expects a count, then that many arguments, then the environment, each entry ended by a NUL. The
// output "2\0prog\0-x\0A=1\0" gives the arguments prog and -x and the environment A=1. Error texts
// from the runner do not have this form, so a failed run yields nullopt.
std::optional<Invocation> parseInvocation(const QString& output)
{
    QStringList entries = output.split(QChar(u'\0'));
    // The final NUL leaves an empty entry behind the split. Without it the output was cut short,
    // so it is refused, not read as a shorter list.
    if (entries.size() < 2 || !entries.last().isEmpty())
        return std::nullopt;
    entries.removeLast();
    bool ok = false;
    const qsizetype count = entries.takeFirst().toInt(&ok);
    // first() and sliced() need a count within the list, so a count above the entries left is
    // refused here.
    if (!ok || count > entries.size())
        return std::nullopt;
    return Invocation{entries.first(count), entries.sliced(count)};
}

// The state letter from /proc/<pid>/stat, or nothing once the process is gone (reaped).
std::optional<char> processState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the last one is searched for. In "12 (a) b) S 1" the state S lies two characters behind
    // it.
    const qsizetype end = line.lastIndexOf(')');
    // A line that cannot be read as expected gives '?', which keeps it apart from nullopt: the
    // callers take nullopt as proof that the process is gone.
    return end >= 0 && end + 2 < line.size() ? std::optional<char>(line.at(end + 2)) : '?';
}

// The kernel keeps one folder per live thread here, so the count covers threads started by
// libraries too.
int threadCount()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The peak resident size of this process in KiB, since the last resetPeakMemory().
qint64 peakMemoryKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:  5120 kB" loses its six-character label, is trimmed and cut at
        // the space, which leaves 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs makes the kernel set the peak back to the current resident size. Without
// this, a peak from an earlier test could hide the growth to be measured.
bool resetPeakMemory()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// Gives 0 for a missing file and for text that is not a number, so callers check for a value above
// 0 before they look the process up.
qint64 readPid(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace

// Qt Test runs every private slot as a test, apart from init() and cleanup(), which surround each
// data row, and the _data functions, which supply the rows. Helpers must therefore stay out of the
// slots section.
class TstCommandRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void output_data();
    void output();
    void largeOutputComesBackWhole();
    void returnsWhenChildEndsThoughPipeIsHeld();
    void finishedChildIsReaped();
    void timeLimit_data();
    void timeLimit();
    void wrapperEndsWithItsRun_data();
    void wrapperEndsWithItsRun();
    void outputOverTheLimitEndsTheRun();
    void interruptEndsRuns();
    void childSignalsAreReset_data();
    void childSignalsAreReset();
    void descriptorsOfTheAppStayOut();
    void launchFailure_data();
    void launchFailure();
    void arguments_data();
    void arguments();
    void argumentWithNulIsRefused();
    void socketFollowsSystemSocket();
    void environment_data();
    void environment();
    void concurrentRunsKeepTheirPipes();
    void hasCommandError_data();
    void hasCommandError();

private:
    QString writeScript(const QString& name, const QByteArray& body) const;
    // Each call builds a separate runner tied to the current sandbox. Tests that need state to
    // carry over between runs, such as an interrupt, must keep one runner and reuse it.
    CommandRunner
    runner(const QString& cliPath,
           CommandRunner::Seconds commandTimeout = CommandRunner::defaultTimeout) const
    {
        return CommandRunner(cliPath, m_sandbox->home(), m_sandbox->systemSocket(), commandTimeout);
    }
    QString perUserSocket() const { return m_sandbox->home() + u"/.corvane/corvane.sock"_s; }

    // Optional so that init() can construct a new sandbox per row and cleanup() can destroy it at
    // a known moment. It holds a value for the whole of a test body.
    std::optional<TestSandbox> m_sandbox;
};

void TstCommandRunner::init()
{
    m_sandbox.emplace();
}

void TstCommandRunner::cleanup()
{
    // Done here and not at the end of environment(), because a failed check returns from the test
    // at once. It also removes a BROWSER inherited from the shell once the first row has run.
    qunsetenv("BROWSER");
    qunsetenv("CORVANE_TEST_PASSTHROUGH");
    m_sandbox.reset();
}

// Writes a shell script into the sandbox; empty on failure.
QString TstCommandRunner::writeScript(const QString& name, const QByteArray& body) const
{
    const QString path = m_sandbox->binDir() + u'/' + name;
    return TestSandbox::writeExecutable(path, "#!/bin/sh\n" + body) ? path : QString();
}

void TstCommandRunner::output_data()
{
    // The doubled backslashes reach the shell as single ones, and its printf turns the octal
    // escapes into bytes: \\303\\251 arrives as the two bytes of é.
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");

    QTest::addRow("standard error only")
        << "printf 'failed here\\n' >&2\n"_ba << u"failed here\n"_s;
    QTest::addRow("nothing printed") << "exit 0\n"_ba << QString();
    QTest::addRow("streams merged in write order")
        << "printf 'one '; printf 'two ' >&2; printf 'three'\n"_ba << u"one two three"_s;
    QTest::addRow("spaces and line ends kept")
        << "printf '  padded  \\n\\n\\r\\n'\n"_ba << u"  padded  \n\n\r\n"_s;
    QTest::addRow("exit status ignored") << "printf 'partial'; exit 7\n"_ba << u"partial"_s;
    QTest::addRow("UTF-8 decoded")
        << "printf 'caf\\303\\251 \\342\\202\\254'\n"_ba << u"caf\u00e9 \u20ac"_s;
    QTest::addRow("initial byte order mark kept")
        << "printf '\\357\\273\\277x'\n"_ba << u"\ufeffx"_s;
    // Not UTF-8: the whole output is dropped, not patched with replacement characters.
    QTest::addRow("invalid byte") << "printf 'ok \\377'\n"_ba << QString();
    // These are the first two bytes of the three-byte euro sign used whole in the "UTF-8 decoded"
    // row. The valid "ok " before them must be dropped as well.
    QTest::addRow("sequence cut off at the end") << "printf 'ok \\342\\202'\n"_ba << QString();
    QTest::addRow("encoded surrogate") << "printf '\\355\\240\\200'\n"_ba << QString();
    QTest::addRow("overlong encoding") << "printf '\\300\\257'\n"_ba << QString();
}

void TstCommandRunner::output()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    const QString cli = writeScript(u"corvane"_s, script);
    QVERIFY(!cli.isEmpty());

    QCOMPARE(runner(cli).runCLIWithTimeout({u"status"_s}, 10s), expected);
}

// Far more than a pipe buffers: the run must drain while it waits, or the child never ends.
void TstCommandRunner::largeOutputComesBackWhole()
{
    // Each line is 15 characters and a line end, 16 bytes, so 1048576 bytes are exactly 65536
    // whole lines. That lets the test compare against a plain repetition.
    const QString cli = writeScript(u"corvane"_s, "yes 0123456789abcde | head -c 1048576\n");
    QVERIFY(!cli.isEmpty());

    const QString output = runner(cli).runCLIWithTimeout({}, 20s);
    QCOMPARE(output.size(), 1048576);
    QCOMPARE(output, QString::fromLatin1("0123456789abcde\n"_ba.repeated(65536)));
}

// A background process keeps the write end open; the run still ends with the child.
void TstCommandRunner::returnsWhenChildEndsThoughPipeIsHeld()
{
    const QString cli = writeScript(u"corvane"_s, "sleep 5 &\nprintf 'done'\n");
    QVERIFY(!cli.isEmpty());

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runner(cli).runCLIWithTimeout({}, 10s), u"done"_s);
    // The background sleep inherits standard output and lives for 5 s. A run that waited for the
    // end of the pipe would take that long, so a bound of 3 s tells the two apart.
    QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()));
}

void TstCommandRunner::finishedChildIsReaped()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    const QString cli = writeScript(u"corvane"_s, "echo $$\n");
    QVERIFY(!cli.isEmpty());

    // $$ is the shell's own PID, and the shell is the runner's direct child, so this is the
    // process the runner has to reap.
    const qint64 pid = runner(cli).runCLIWithTimeout({}, 10s).trimmed().toLongLong();
    QVERIFY(pid > 0);
    // Checked once, without retrying: the child must be reaped before the call returns. A zombie
    // would still have a stat file and show the state Z.
    QCOMPARE(processState(pid), std::nullopt);
}

void TstCommandRunner::timeLimit_data()
{
    QTest::addColumn<bool>("endsOnTerm");
    QTest::addColumn<bool>("viaRunCli");

    QTest::addRow("child ends on TERM") << true << false;
    QTest::addRow("child ignores TERM") << false << false;
    QTest::addRow("runCLI uses the command timeout") << true << true;
}

void TstCommandRunner::timeLimit()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    QFETCH(bool, endsOnTerm);
    QFETCH(bool, viaRunCli);
    const QString marker = m_sandbox->root() + u"/terminated"_s;
    const QString pidFile = m_sandbox->root() + u"/pid"_s;
    // The double quotes hold the whole trap action and the single quotes inside keep the path in
    // one piece. With "; exit 0" the shell ends on SIGTERM; without it the shell writes the marker
    // and goes back to its loop.
    QByteArray script = "trap \"echo term > '" + marker.toUtf8() + "'";
    script += endsOnTerm ? "; exit 0\" TERM\n" : "\" TERM\n";
    script += "echo $$ > '" + pidFile.toUtf8() + "'\n";
    // A shell runs a trap only once its foreground command has ended, so the short sleep keeps the
    // marker from being delayed by more than about 0.05 s.
    script += "while :; do sleep 0.05; done\n";
    const QString cli = writeScript(u"corvane"_s, script);
    QVERIFY(!cli.isEmpty());
    const CommandRunner limited = runner(cli, 500ms);
    // Taken before the run so that a thread the runner starts for the leftover child is not part
    // of the baseline.
    const int threadsBefore = threadCount();

    QElapsedTimer clock;
    clock.start();
    const QString output =
        viaRunCli ? limited.runCLI({u"status"_s}) : limited.runCLIWithTimeout({u"status"_s}, 500ms);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(output, CommandRunner::timedOutText);
    // The lower bound shows that the run was not given up early, the upper one that the caller is
    // not held until a stubborn child is gone.
    QVERIFY2(elapsed >= 500 && elapsed < 2500, QByteArray::number(elapsed));
    // SIGKILL cannot be trapped, so the marker proves that SIGTERM came first, also in the row
    // where the child carries on.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
    const qint64 pid = readPid(pidFile);
    QVERIFY(pid > 0);
    // Gone, not a zombie, also when it ignores SIGTERM: SIGKILL follows after the grace. The
    // margin is for loaded machines.
    QTRY_COMPARE_WITH_TIMEOUT(processState(pid), std::nullopt, 2000);
    // The limit of 500 ms, the grace of 500 ms and 2000 ms of margin make 3000 ms, counted from
    // the start of the run.
    QVERIFY2(clock.elapsed() < 500 + 500 + 2000, QByteArray::number(clock.elapsed()));
    // The reaper's thread ends with its last child.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), threadsBefore, 2000);
}

void TstCommandRunner::wrapperEndsWithItsRun_data()
{
    QTest::addColumn<QByteArray>("prologue");
    QTest::addColumn<QByteArray>("grandchild");

    QTest::addRow("both end on TERM") << QByteArray() << QByteArray("sleep 30");
    // An ignored signal stays ignored across exec, so the sleep that replaces the inner shell
    // ignores SIGTERM while the wrapper still ends on it.
    QTest::addRow("the real client ignores TERM")
        << QByteArray() << QByteArray("sh -c \"trap '' TERM; exec sleep 30\"");
    // The trap in the prologue is set before the background command starts, and the child inherits
    // it. One line thus makes both processes ignore SIGTERM.
    QTest::addRow("both ignore TERM") << QByteArray("trap '' TERM\n") << QByteArray("sleep 30");
}

// A wrapper script (as distributions ship the client) that starts the real client and waits
// for it: a run over its limit ends both, SIGKILL following after the grace for whichever
// ignores SIGTERM, and nothing of the wrapper's process group is left.
void TstCommandRunner::wrapperEndsWithItsRun()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    QFETCH(QByteArray, prologue);
    QFETCH(QByteArray, grandchild);
    const QString wrapperPid = m_sandbox->root() + u"/wrapper.pid"_s;
    const QString clientPid = m_sandbox->root() + u"/client.pid"_s;
    // $! names the background process, and exec keeps a PID, so the recorded number stays right
    // even when the inner shell turns into sleep.
    const QString cli = writeScript(u"corvane"_s, prologue + "echo $$ > '" + wrapperPid.toUtf8() +
                                                      "'\n" + grandchild + " &\necho $! > '" +
                                                      clientPid.toUtf8() + "'\nwait\n");
    QVERIFY(!cli.isEmpty());

    QCOMPARE(runner(cli).runCLIWithTimeout({u"status"_s}, 500ms), CommandRunner::timedOutText);
    const qint64 wrapper = readPid(wrapperPid);
    const qint64 client = readPid(clientPid);
    QVERIFY(wrapper > 0 && client > 0);
    // The grace is 0.5 s; the rest is margin for loaded machines. Both got the signal at once,
    // but either may be the last to be gone.
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessTable::isRunning(client) && !ProcessTable::isRunning(wrapper),
                             3000);
    // The wrapper's PID doubles as the id of its process group, which catches members other than
    // the two recorded ones.
    QTRY_COMPARE_WITH_TIMEOUT(ProcessTable::runningMembers(wrapper), QList<qint64>(), 3000);
}

// A client printing without end stops at the cap, and the app's memory stays near it.
void TstCommandRunner::outputOverTheLimitEndsTheRun()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    // exec turns the shell itself into head, so the process that floods the pipe is the runner's
    // direct child. The 400M must stay above outputLimit for the cap to be reached.
    const QString cli = writeScript(u"corvane"_s, "exec head -c 400M /dev/zero\n");
    QVERIFY(!cli.isEmpty());
    QVERIFY(resetPeakMemory());
    const qint64 before = peakMemoryKiB();

    QCOMPARE(runner(cli).runCLIWithTimeout({}, 60s), CommandRunner::outputLimitText);
    QVERIFY(CommandRunner::hasCommandError(CommandRunner::outputLimitText));
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // The sanitizers keep shadow memory and hold freed blocks back for a while.
    const qint64 grownMiB = (peakMemoryKiB() - before) / 1024;
    // The growth in MiB must stay below twice the cap, which leaves room for buffer growth but not
    // for the full 400 MiB.
    QVERIFY2(grownMiB < 2 * CommandRunner::outputLimit / (1024 * 1024),
             QByteArray::number(grownMiB));
#else
    Q_UNUSED(before);
#endif
}

void TstCommandRunner::interruptEndsRuns()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    const QString pidFile = m_sandbox->root() + u"/pid"_s;
    const QString cli =
        writeScript(u"corvane"_s, "echo $$ > '" + pidFile.toUtf8() +
                                      "'\ntrap '' TERM\nwhile :; do sleep 0.05; done\n");
    QVERIFY(!cli.isEmpty());
    const CommandRunner shared = runner(cli);

    QElapsedTimer clock;
    clock.start();
    std::jthread interrupter([&] {
        // The file appears only once the script is running, so the interrupt reaches a run in
        // progress and not one that has yet to start.
        while (!QFile::exists(pidFile))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shared.interruptRuns();
    });
    QCOMPARE(shared.runCLIWithTimeout({}, 30s), CommandRunner::interruptedText);
    // Far below the 30 s limit of the run, so an early end can only come from the interrupt.
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
    const qint64 pid = readPid(pidFile);
    QVERIFY(pid > 0);
    QTRY_COMPARE_WITH_TIMEOUT(processState(pid), std::nullopt, 2000);

    // Every later run ends before it starts.
    QVERIFY(QFile::remove(pidFile));
    QCOMPARE(shared.runCLI({u"status"_s}), CommandRunner::interruptedText);
    // The script's first act is to write this file, so its absence shows that no child was
    // started.
    QVERIFY(!QFile::exists(pidFile));
}

void TstCommandRunner::childSignalsAreReset_data()
{
    QTest::addColumn<bool>("disturbed");

    QTest::addRow("caller with default signals") << false;
    QTest::addRow("caller blocks TERM and ignores PIPE") << true;
}

// The child must obey the SIGTERM of a run over its limit and die of a closed pipe, whatever
// the calling thread has done to its own signals.
void TstCommandRunner::childSignalsAreReset()
{
    QFETCH(bool, disturbed);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t oldMask;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldPipe = {};
    if (disturbed) {
        // Blocked and ignored signals are both inherited through fork and exec, so without a reset
        // the child would start with these settings.
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &term, &oldMask), 0);
        QCOMPARE(sigaction(SIGPIPE, &ignore, &oldPipe), 0);
    }
    const QString output = runner(signalPrinter).runCLIWithTimeout({}, 10s);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the test process with SIGTERM blocked and SIGPIPE ignored for the tests that follow.
    if (disturbed) {
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        sigaction(SIGPIPE, &oldPipe, nullptr);
    }

    QCOMPARE(output, u"TERM blocked=0 ignored=0\nPIPE blocked=0 ignored=0\n"_s);
}

void TstCommandRunner::descriptorsOfTheAppStayOut()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    const QString held = m_sandbox->root() + u"/held-by-the-app"_s;
    QVERIFY(TestSandbox::touch(held));
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY); // no O_CLOEXEC
    // Numbers 0 to 2 are the standard streams. A file that landed there could be replaced in the
    // child, and the test would pass without showing anything.
    QVERIFY(fd > 2);
    const QString cli =
        writeScript(u"corvane"_s, "for f in /proc/$$/fd/*; do readlink \"$f\"; done\n");
    QVERIFY(!cli.isEmpty());

    const QString output = runner(cli).runCLIWithTimeout({}, 10s);
    ::close(fd);
    QVERIFY2(output.contains(u"pipe:"_s), qPrintable(output)); // the listing itself works
    QVERIFY2(!output.contains(held), qPrintable(output));
}

void TstCommandRunner::launchFailure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: create nothing
    QTest::addColumn<bool>("executable");
    QTest::addColumn<int>("error");

    QTest::addRow("missing file") << u"bin/corvane"_s << QByteArray() << false << ENOENT;
    QTest::addRow("not executable")
        << u"bin/corvane"_s << "#!/bin/sh\necho hi\n"_ba << false << EACCES;
    QTest::addRow("a folder") << u"bin"_s << QByteArray() << false << EACCES;
    // The script exists and is executable, yet the kernel reports ENOENT because the interpreter
    // in its first line is missing.
    QTest::addRow("missing interpreter")
        << u"bin/corvane"_s << "#!/nonexistent/shell\n"_ba << true << ENOENT;
}

void TstCommandRunner::launchFailure()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(int, error);
    const QString path = m_sandbox->root() + u'/' + name;
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffer and also matters for the launch: Linux refuses to execute
        // a file that is still open for writing.
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    const QString output = runner(path).runCLIWithTimeout({u"status"_s}, 10s);
    QVERIFY2(output.startsWith(u"error: "_s), qPrintable(output));
    QVERIFY2(output.contains(path), qPrintable(output));
    QVERIFY2(output.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(output));
    QVERIFY(CommandRunner::hasCommandError(output));
}

void TstCommandRunner::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::addRow("status poll") << QStringList{u"status"_s, u"--json"_s};
    QTest::addRow("login") << QStringList{u"login"_s, u"--login-server=https://login.example"_s,
                                          u"--authkey"_s, u"key-1"_s};
    QTest::addRow("spaces, non-ASCII and empty kept whole")
        << QStringList{u"--hostname"_s, u"my laptop \u00e9"_s, QString(), u"x y"_s};
}

void TstCommandRunner::arguments()
{
    QFETCH(QStringList, arguments);

    const std::optional<Invocation> seen =
        parseInvocation(runner(invocationPrinter).runCLIWithTimeout(arguments, 10s));
    QVERIFY(seen);
    // The first entry is the program path as the child sees it, and the socket option must come
    // before everything the caller passed.
    QCOMPARE(seen->arguments,
             QStringList({invocationPrinter, u"--socket="_s + perUserSocket()}) + arguments);
}

// The child's argv would end such an argument at the NUL; no child may start at all.
void TstCommandRunner::argumentWithNulIsRefused()
{
    const QString marker = m_sandbox->root() + u"/started"_s;
    const QString cli = writeScript(u"corvane"_s, "touch '" + marker.toUtf8() + "'\n");
    QVERIFY(!cli.isEmpty());

    const QString output = runner(cli).runCLIWithTimeout(
        {u"login"_s, u"--hostname"_s, u"dev-ab"_s + QChar(0) + u"cd"_s}, 10s);
    QCOMPARE(output, CommandRunner::nulArgumentText);
    QVERIFY(CommandRunner::hasCommandError(output));
    QVERIFY(!QFile::exists(marker));
    // The same runner still runs a clean argument list.
    runner(cli).runCLIWithTimeout({u"login"_s}, 10s);
    // Shows that this script does create the marker when it runs, which gives the earlier check
    // for its absence its meaning.
    QVERIFY(QFile::exists(marker));
}

// The socket is chosen afresh at every run, so one runner follows the daemon's install state.
void TstCommandRunner::socketFollowsSystemSocket()
{
    const CommandRunner shared = runner(invocationPrinter);
    // Returns the option right behind the program path. A run whose output cannot be parsed gives
    // an empty string, which matches none of the expected values.
    const auto socketArgument = [&shared]() -> QString {
        const std::optional<Invocation> seen = parseInvocation(shared.runCLI({u"status"_s}));
        return seen && seen->arguments.size() > 1 ? seen->arguments.at(1) : QString();
    };

    QCOMPARE(socketArgument(), u"--socket="_s + perUserSocket());
    QVERIFY(QFileInfo(m_sandbox->home() + u"/.corvane"_s).isDir());

    QVERIFY(TestSandbox::touch(m_sandbox->systemSocket())); // any entry counts, not only a socket
    QCOMPARE(socketArgument(), u"--socket="_s + m_sandbox->systemSocket());

    QVERIFY(QFile::remove(m_sandbox->systemSocket()));
    QCOMPARE(socketArgument(), u"--socket="_s + perUserSocket());

    // A dangling link is still an entry.
    QVERIFY(QFile::link(m_sandbox->root() + u"/nowhere"_s, m_sandbox->systemSocket()));
    // A check that follows links, as QFile::exists() does, would call this path missing and fall
    // back to the per-user socket.
    QCOMPARE(socketArgument(), u"--socket="_s + m_sandbox->systemSocket());
}

void TstCommandRunner::environment_data()
{
    QTest::addColumn<QByteArray>("browser"); // null: unset

    QTest::addRow("BROWSER absent") << QByteArray();
    QTest::addRow("BROWSER set to a program") << "x-www-browser --new-window"_ba;
    QTest::addRow("BROWSER set empty") << ""_ba;
}

void TstCommandRunner::environment()
{
    QFETCH(QByteArray, browser);
    // A null array removes the variable, while an empty one sets it to an empty value. The child
    // must get BROWSER=echo in both cases.
    if (browser.isNull())
        qunsetenv("BROWSER");
    else
        qputenv("BROWSER", browser);
    qputenv("CORVANE_TEST_PASSTHROUGH", "kept = as it is");

    QStringList expected;
    // Read after the variables above are set, so the list reflects what the child inherits. Any
    // present BROWSER is left out and the single replacement added, so a duplicate entry in the
    // child would fail the comparison.
    for (char** entry = environ; *entry; ++entry) {
        if (!QByteArray(*entry).startsWith("BROWSER="))
            expected.append(QString::fromLocal8Bit(*entry));
    }
    expected.append(u"BROWSER=echo"_s);

    const std::optional<Invocation> seen =
        parseInvocation(runner(invocationPrinter).runCLIWithTimeout({}, 10s));
    QVERIFY(seen);
    QStringList environment = seen->environment;
    QVERIFY(environment.contains(u"CORVANE_TEST_PASSTHROUGH=kept = as it is"_s));
    // Everything else exactly as this process has it.
    environment.sort();
    // The order of environment entries carries no meaning, so both lists are sorted before they
    // are compared.
    expected.sort();
    QCOMPARE(environment, expected);
}

// Runs started at the same moment must not leak their pipes into each other's children.
void TstCommandRunner::concurrentRunsKeepTheirPipes()
{
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    // The pause keeps every run's pipe open while the others start their children.
    const QString cli = writeScript(u"corvane"_s, "sleep 0.3\n"
                                                  "readlink /proc/$$/fd/1\n"
                                                  "readlink /proc/$$/fd/*\n");
    QVERIFY(!cli.isEmpty());
    const CommandRunner shared = runner(cli);

    constexpr int runs = 8;
    // Sized in advance so that each thread writes only its own element and no lock is needed.
    std::vector<QString> outputs(runs);
    {
        // The count must equal the number of threads, since nobody passes until all have arrived.
        std::latch start(runs);
        // Leaving the block joins the threads, so the outputs are complete when they are read.
        // Being declared after the latch, the threads are also destroyed before it.
        std::vector<std::jthread> threads;
        for (int i = 0; i < runs; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                outputs[i] = shared.runCLIWithTimeout({}, 10s);
            });
        }
    }

    // The pipes of all runs are collected first, because each run is then checked against every
    // other one.
    QStringList ownPipes;
    for (const QString& output : outputs) {
        const QString own = output.section(u'\n', 0, 0);
        QVERIFY2(own.startsWith(u"pipe:"_s), qPrintable(output));
        ownPipes.append(own);
    }
    for (int i = 0; i < runs; ++i) {
        // The first line is the run's own standard output, already stored in ownPipes. The rest
        // lists everything the shell holds open.
        const QStringList held = outputs[i].split(u'\n', Qt::SkipEmptyParts).sliced(1);
        for (const QString& target : held) {
            // If run 0 owns pipe:[10] and run 1 owns pipe:[11], run 0 fails when it holds
            // pipe:[11]. Targets that belong to no run, such as a device or the script itself, are
            // accepted.
            QVERIFY2(target == ownPipes.at(i) || !ownPipes.contains(target),
                     qPrintable(u"run %1 holds %2"_s.arg(i).arg(target)));
        }
    }
}

void TstCommandRunner::hasCommandError_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("expected");

    QTest::addRow("Error with a capital E") << u"Error: not logged in\n"_s << true;
    QTest::addRow("upper case ERRORS") << u"2 ERRORS found"_s << true;
    // The match is on the letters "error" in any case and at any position, not on whole words.
    QTest::addRow("error inside a word") << u"the run was unerrored"_s << true;
    QTest::addRow("timed-out run") << CommandRunner::timedOutText << true;
    QTest::addRow("Response status, exact case") << u"Response status: 404 Not Found"_s << true;
    // Unlike "error", this phrase counts only in its exact spelling. The row holds no "error"
    // either, so nothing else could make it match.
    QTest::addRow("response status, lower case") << u"response status: 404 not found"_s << false;
    QTest::addRow("RESPONSE STATUS, upper case") << u"RESPONSE STATUS: 404"_s << false;
    QTest::addRow("plain success") << u"Success.\n"_s << false;
    QTest::addRow("empty") << QString() << false;
}

void TstCommandRunner::hasCommandError()
{
    QFETCH(QString, output);
    QFETCH(bool, expected);

    QCOMPARE(CommandRunner::hasCommandError(output), expected);
}

// Starts a QCoreApplication, so the tests need no display. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstCommandRunner)
#include "tst_commandrunner.moc"
