#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace {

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
    int release() { return std::exchange(m_fd, -1); }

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
    SpawnFileActions() : m_status(::posix_spawn_file_actions_init(&m_actions)) {}
    ~SpawnFileActions()
    {
        if (m_status == 0)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    int status() const { return m_status; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    int m_status;
};

class SpawnAttributes
{
public:
    SpawnAttributes() : m_status(::posix_spawnattr_init(&m_attributes)) {}
    ~SpawnAttributes()
    {
        if (m_status == 0)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    int status() const { return m_status; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    int m_status;
};

// Output on the pipe, standard input untouched.
int setUpStreams(SpawnFileActions& actions, int writeFd)
{
    int status = actions.status();
    if (status == 0)
        status = ::posix_spawn_file_actions_adddup2(actions.get(), writeFd, STDOUT_FILENO);
    if (status == 0)
        status = ::posix_spawn_file_actions_adddup2(actions.get(), writeFd, STDERR_FILENO);
#if defined(__APPLE__)
    if (status == 0)
        status = ::posix_spawn_file_actions_addinherit_np(actions.get(), STDIN_FILENO);
#endif
    return status;
}

// The calling thread may block or ignore signals; the child must still obey the SIGTERM of
// a run over its limit.
int setUpSignals(SpawnAttributes& attributes)
{
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGTERM);
    sigaddset(&defaultSignals, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    int status = attributes.status();
    if (status == 0)
        status = ::posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    if (status == 0)
        status = ::posix_spawnattr_setsigdefault(attributes.get(), &defaultSignals);
    if (status == 0)
        status = ::posix_spawnattr_setflags(attributes.get(), flags);
    return status;
}

// A NULL-terminated vector of pointers into the given byte arrays, which must outlive it.
std::vector<char*> pointersTo(const QByteArrayList& entries)
{
    std::vector<char*> pointers;
    pointers.reserve(entries.size() + 1);
    for (const QByteArray& entry : entries)
        pointers.push_back(const_cast<char*>(entry.constData()));
    pointers.push_back(nullptr);
    return pointers;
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
        // No thread to spare: take it now if it has already ended.
        ::waitpid(pid, nullptr, WNOHANG);
    }
}

constexpr std::size_t chunkSize = 64 * 1024;

// One read of at most limit bytes; false once every writer has closed the pipe.
bool readChunk(int fd, QByteArray& output, std::size_t limit = chunkSize)
{
    char buffer[chunkSize];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, std::min(limit, sizeof buffer));
        if (count >= 0) {
            output.append(buffer, count);
            return count > 0 || limit == 0;
        }
        if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// What the pipe holds now and no more: a grandchild that keeps writing cannot hold us here.
void readPending(int fd, QByteArray& output)
{
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0)
        return;
    auto left = static_cast<std::size_t>(std::max(pending, 0));
    while (left > 0) {
        const qsizetype before = output.size();
        if (!readChunk(fd, output, left) || output.size() == before)
            return;
        left -= static_cast<std::size_t>(output.size() - before);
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

bool reapIfEnded(pid_t pid, bool block, int& exitCode)
{
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (result == pid) {
            if (WIFEXITED(status))
                exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                exitCode = 128 + WTERMSIG(status);
            return true;
        }
        if (result < 0 && errno == EINTR)
            continue;
        // ECHILD: someone else reaped it (SIGCHLD set to SIG_IGN), so it has ended too.
        return result < 0;
    }
}

} // namespace

std::variant<ChildProcess, int> ChildProcess::start(const QByteArray& program,
                                                    const QByteArrayList& arguments,
                                                    const QByteArrayList& environment)
{
    std::optional<Pipe> pipe = makePipe();
    if (!pipe)
        return errno;
    SpawnFileActions actions;
    SpawnAttributes attributes;
    int status = setUpStreams(actions, pipe->writeEnd.get());
    if (status == 0)
        status = setUpSignals(attributes);
    if (status != 0)
        return status;

    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    pid_t pid = -1;
    status = ::posix_spawn(&pid, program.constData(), actions.get(), attributes.get(), argv.data(),
                           envp.data());
    if (status != 0)
        return status;
    // pipe->writeEnd closes here; left open, the pipe could never reach its end.
    return ChildProcess(pid, pipe->readEnd.release());
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_outputFd(std::exchange(other.m_outputFd, -1)),
      m_exitCode(other.m_exitCode)
{}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        reapInBackground(m_pid);
    }
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

ChildProcess::Ending ChildProcess::collectOutput(Clock::time_point deadline, QByteArray& output)
{
    // Without a pidfd (older kernels, macOS) waitpid is asked again after this long.
    constexpr auto fallbackStep = std::chrono::milliseconds(5);
    if (m_pid <= 0)
        return Ending::Exited;
    const FileDescriptor processHandle = openProcessHandle(m_pid);
    bool pipeOpen = true;
    for (;;) {
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            return Ending::TimedOut;

        pollfd fds[2];
        nfds_t count = 0;
        if (pipeOpen)
            fds[count++] = pollfd{m_outputFd, POLLIN, 0};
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

        // One chunk per wake, so a flood of output cannot keep us past the deadline.
        if (pipeOpen && fds[0].revents != 0)
            pipeOpen = readChunk(m_outputFd, output);
        const bool ended =
            polled && processHandle.isValid()
                ? fds[processIndex].revents != 0 && reapIfEnded(m_pid, true, m_exitCode)
                : reapIfEnded(m_pid, false, m_exitCode);
        if (ended) {
            m_pid = -1;
            // A grandchild may still hold the write end, so take only what is there now.
            readPending(m_outputFd, output);
            return Ending::Exited;
        }
    }
}
