#include "CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void reset() { *this = FileDescriptor(); }

private:
    int m_fd = -1;
};

struct Pipe
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Both ends close on exec, so a child started by another thread at the same moment never
// holds this pipe open.
std::optional<Pipe> makePipe()
{
    int fds[2];
#if defined(__linux__)
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
#else
    // No pipe2 here; POSIX_SPAWN_CLOEXEC_DEFAULT covers the gap before FD_CLOEXEC is set.
    if (::pipe(fds) != 0)
        return std::nullopt;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    // Only our end may be non-blocking: the child shares the write end's file description.
    ::fcntl(pipe.readEnd.get(), F_SETFL, ::fcntl(pipe.readEnd.get(), F_GETFL) | O_NONBLOCK);
    return pipe;
}

class SpawnFileActions
{
public:
    SpawnFileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnFileActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

class SpawnAttributes
{
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok = false;
};

// A NULL-terminated vector of C strings pointing into owned byte arrays.
class CStringList
{
public:
    void append(QByteArray entry) { m_entries.push_back(std::move(entry)); }

    char* const* pointers()
    {
        m_pointers.clear();
        for (QByteArray& entry : m_entries)
            m_pointers.push_back(entry.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_entries;
    std::vector<char*> m_pointers;
};

// The whole current environment, with BROWSER set so the client never opens a browser.
CStringList childEnvironment()
{
    static constexpr char browserEntry[] = "BROWSER=echo";
    static constexpr std::size_t browserPrefixLength = sizeof("BROWSER=") - 1;
    CStringList entries;
    bool browserSet = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, browserEntry, browserPrefixLength) != 0) {
            entries.append(QByteArray(*entry));
        } else if (!browserSet) {
            entries.append(QByteArray(browserEntry));
            browserSet = true;
        }
    }
    if (!browserSet)
        entries.append(QByteArray(browserEntry));
    return entries;
}

QString launchFailure(const QString& cliPath, int error)
{
    // generic_category() goes through strerror_r, so this is safe on any thread.
    return u"error: cannot run "_s + cliPath + u": "_s +
           QString::fromStdString(std::generic_category().message(error));
}

// Waits for a child that outlived its SIGTERM, so it does not stay a zombie once it ends.
void reapInBackground(pid_t pid)
{
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: take it now if it has already ended, else leave it to init.
        ::waitpid(pid, nullptr, WNOHANG);
    }
}

// Reads whatever the pipe holds right now; false once every writer has closed it.
bool readAvailable(int fd, QByteArray& output)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, count);
            continue;
        }
        if (count == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// A pidfd turns readable when the child ends, so its end wakes the same poll as its output.
FileDescriptor openProcessHandle([[maybe_unused]] pid_t pid)
{
#if defined(__linux__) && defined(SYS_pidfd_open)
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    return FileDescriptor();
#endif
}

bool hasEnded(pid_t pid, bool block)
{
    for (;;) {
        const pid_t result = ::waitpid(pid, nullptr, block ? 0 : WNOHANG);
        if (result == pid)
            return true;
        if (result < 0 && errno == EINTR)
            continue;
        // ECHILD: someone else reaped it (a SIGCHLD set to SIG_IGN), so it has ended too.
        return result < 0;
    }
}

enum class WaitResult
{
    Ended,
    TimedOut
};

// Collects the child's output until it ends or the deadline passes.
WaitResult waitForChild(pid_t pid, int readFd, Clock::time_point deadline, QByteArray& output)
{
    // Without a pidfd (older kernels, macOS) waitpid is asked again after this long.
    constexpr auto fallbackStep = std::chrono::milliseconds(5);
    const FileDescriptor processHandle = openProcessHandle(pid);
    bool pipeOpen = true;
    for (;;) {
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            return WaitResult::TimedOut;

        pollfd fds[2];
        nfds_t count = 0;
        if (pipeOpen)
            fds[count++] = pollfd{readFd, POLLIN, 0};
        const nfds_t processIndex = count;
        if (processHandle.isValid())
            fds[count++] = pollfd{processHandle.get(), POLLIN, 0};

        auto wait = std::chrono::ceil<std::chrono::milliseconds>(remaining);
        if (!processHandle.isValid())
            wait = std::min<std::chrono::milliseconds>(wait, fallbackStep);
        wait = std::min<std::chrono::milliseconds>(wait, std::chrono::hours(24));
        const bool polled = ::poll(fds, count, static_cast<int>(wait.count())) >= 0;
        if (!polled && errno != EINTR)
            std::this_thread::sleep_for(fallbackStep); // ENOMEM: try again, without spinning

        if (pipeOpen && fds[0].revents != 0)
            pipeOpen = readAvailable(readFd, output);
        if (polled && processHandle.isValid()) {
            if (fds[processIndex].revents != 0 && hasEnded(pid, true))
                return WaitResult::Ended;
        } else if (hasEnded(pid, false)) {
            return WaitResult::Ended;
        }
    }
}

Clock::time_point deadlineAfter(double seconds)
{
    // Negative and NaN limits mean "no time at all"; huge ones stay clear of overflow.
    const double clamped = seconds > 0 ? std::min(seconds, 1e8) : 0.0;
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamped));
}

QString decodeOutput(const QByteArray& bytes)
{
    // Stateless flags a sequence cut off at the end; an initial BOM stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

CommandRunner::CommandRunner(QString cliPath, QString homeDir, QString systemSocket,
                             double commandTimeout)
    : m_cliPath(std::move(cliPath)), m_homeDir(std::move(homeDir)),
      m_systemSocket(std::move(systemSocket)), m_commandTimeout(commandTimeout)
{}

QString CommandRunner::stateDir() const
{
    const QString path = m_homeDir + u"/.corvane"_s;
    QDir().mkpath(path); // a failure shows up later as a socket the client cannot reach
    return path;
}

QString CommandRunner::socketPath() const
{
    // Any entry counts, even one that is not a socket or a dangling link.
    struct stat info;
    if (!m_systemSocket.isEmpty() && ::lstat(QFile::encodeName(m_systemSocket), &info) == 0)
        return m_systemSocket;
    return stateDir() + u"/corvane.sock"_s;
}

QString CommandRunner::runCLIWithTimeout(const QStringList& arguments, double timeout) const
{
    const QByteArray program = QFile::encodeName(m_cliPath);
    CStringList argv;
    argv.append(program);
    argv.append("--socket=" + QFile::encodeName(socketPath()));
    for (const QString& argument : arguments)
        argv.append(argument.toUtf8());
    CStringList envp = childEnvironment();

    std::optional<Pipe> pipe = makePipe();
    if (!pipe)
        return launchFailure(m_cliPath, errno);

    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok())
        return launchFailure(m_cliPath, ENOMEM);
    int status = ::posix_spawn_file_actions_adddup2(actions.get(), pipe->writeEnd.get(), 1);
    if (status == 0)
        status = ::posix_spawn_file_actions_adddup2(actions.get(), pipe->writeEnd.get(), 2);

    // The calling thread may block or ignore signals; the child must still obey the SIGTERM
    // sent at the deadline.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGTERM);
    sigaddset(&defaultSignals, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    if (status == 0)
        status = ::posix_spawn_file_actions_addinherit_np(actions.get(), STDIN_FILENO);
#endif
    if (status == 0)
        status = ::posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    if (status == 0)
        status = ::posix_spawnattr_setsigdefault(attributes.get(), &defaultSignals);
    if (status == 0)
        status = ::posix_spawnattr_setflags(attributes.get(), flags);
    if (status != 0)
        return launchFailure(m_cliPath, status);

    pid_t pid = -1;
    status = ::posix_spawn(&pid, program.constData(), actions.get(), attributes.get(),
                           argv.pointers(), envp.pointers());
    if (status != 0)
        return launchFailure(m_cliPath, status);
    const Clock::time_point deadline = deadlineAfter(timeout);
    pipe->writeEnd.reset(); // else our own copy keeps the pipe from ever reaching its end

    QByteArray output;
    if (waitForChild(pid, pipe->readEnd.get(), deadline, output) == WaitResult::TimedOut) {
        ::kill(pid, SIGTERM);
        reapInBackground(pid);
        return timedOutText;
    }
    // A grandchild may still hold the write end, so take only what is there now.
    readAvailable(pipe->readEnd.get(), output);
    return decodeOutput(output);
}

QString CommandRunner::runCLI(const QStringList& arguments) const
{
    return runCLIWithTimeout(arguments, m_commandTimeout);
}

bool CommandRunner::hasCommandError(const QString& output)
{
    return output.toLower().contains(u"error"_s) || output.contains(u"Response status"_s);
}
