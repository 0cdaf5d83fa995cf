#include "core/process/ChildProcess.h"

#include "core/process/ChildReaper.h"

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

using Posix::FileDescriptor;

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

// Output on the pipe (or the null device), standard input untouched, and nothing else the app
// holds: a descriptor opened without close-on-exec (inherited, or by a library) stays out.
int setUpStreams(SpawnFileActions& actions, int writeFd)
{
    int status = actions.status();
    if (writeFd >= 0) {
        if (status == 0)
            status = ::posix_spawn_file_actions_adddup2(actions.get(), writeFd, STDOUT_FILENO);
    } else if (status == 0) {
        status = ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                    O_WRONLY, 0);
    }
    if (status == 0)
        status = ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
#if defined(__APPLE__)
    // POSIX_SPAWN_CLOEXEC_DEFAULT (set with the signals) closes everything not named here.
    if (status == 0)
        status = ::posix_spawn_file_actions_addinherit_np(actions.get(), STDIN_FILENO);
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (status == 0)
        status = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#else
    // No closefrom action: name every open descriptor that would survive the exec.
    const long maxFd = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int fd = STDERR_FILENO + 1; status == 0 && fd < maxFd; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            status = ::posix_spawn_file_actions_addclose(actions.get(), fd);
    }
#endif
    return status;
}

// The calling thread may block or ignore signals; the child must still obey the SIGTERM of
// a run over its limit.
int setUpSignals(SpawnAttributes& attributes, ChildProcess::Group group)
{
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGTERM);
    sigaddset(&defaultSignals, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group == ChildProcess::Group::Own)
        flags |= POSIX_SPAWN_SETPGROUP; // process group 0: one led by the child
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    int status = attributes.status();
    if (status == 0)
        status = ::posix_spawnattr_setsigmask(attributes.get(), &noSignals);
    if (status == 0)
        status = ::posix_spawnattr_setsigdefault(attributes.get(), &defaultSignals);
    if (status == 0 && group == ChildProcess::Group::Own)
        status = ::posix_spawnattr_setpgroup(attributes.get(), 0);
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

constexpr qsizetype firstCapacity = 64 * 1024;
constexpr qsizetype noLimit = std::numeric_limits<qsizetype>::max();

// Makes room for at least one more read, growing geometrically but never past cap bytes.
void makeRoom(QByteArray& output, qsizetype cap)
{
    if (output.capacity() - output.size() >= qMin<qsizetype>(firstCapacity, cap - output.size()))
        return;
    qsizetype wanted = output.capacity() < firstCapacity ? firstCapacity : output.capacity();
    wanted = wanted > cap / 2 ? cap : wanted * 2;
    output.reserve(qMax(wanted, output.size() + 1));
}

// One read of at most maxBytes, straight into output's spare room; false at the end of the
// pipe (or on an error, which ends it as well).
bool readOnce(int fd, QByteArray& output, qsizetype maxBytes, qsizetype cap)
{
    if (maxBytes <= 0)
        return true;
    makeRoom(output, cap);
    const qsizetype size = output.size();
    const qsizetype room = qMin(output.capacity() - size, maxBytes);
    output.resize(size + room); // within the capacity: no reallocation
    ssize_t count;
    do {
        count = ::read(fd, output.data() + size, static_cast<std::size_t>(room));
    } while (count < 0 && errno == EINTR);
    output.resize(size + qMax<qsizetype>(count, 0));
    return count > 0;
}

// What the pipe holds now and no more: a grandchild that keeps writing cannot hold us here.
void readPending(int fd, QByteArray& output, qsizetype cap)
{
    int pending = 0;
    if (::ioctl(fd, FIONREAD, &pending) != 0)
        return;
    qsizetype left = qMin<qsizetype>(qMax(pending, 0), cap - output.size());
    while (left > 0) {
        const qsizetype before = output.size();
        if (!readOnce(fd, output, left, cap))
            return;
        left -= output.size() - before;
    }
}

// A pidfd turns readable when the child ends, so its end wakes the same poll as its output,
// and signals sent through it reach this child and never a later holder of its pid. -1 where
// there are none (older kernels, macOS); close-on-exec by itself.
int openProcessHandle([[maybe_unused]] pid_t pid)
{
#if defined(__linux__) && defined(SYS_pidfd_open)
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// The pipe's default 64 KiB costs both sides a wake-up per 64 KiB; an output that passes it
// gets a pipe this large, as far as an unprivileged process may go by default (refused past
// the user's allowance of pipe memory: the pipe then stays as it is).
constexpr int largePipeSize = 1 << 20;
constexpr qsizetype defaultPipeSize = 64 * 1024;

void enlargePipe([[maybe_unused]] int fd)
{
#if defined(F_SETPIPE_SZ)
    ::fcntl(fd, F_SETPIPE_SZ, largePipeSize);
#endif
}

} // namespace

std::variant<ChildProcess, int> ChildProcess::start(const QByteArray& program,
                                                    const QByteArrayList& arguments,
                                                    const Posix::ChildEnvironment& environment,
                                                    Output output, Group group)
{
    std::optional<Posix::Pipe> pipe;
    if (output == Output::Pipe) {
        pipe = Posix::makePipe();
        if (!pipe)
            return errno;
    }
    SpawnFileActions actions;
    SpawnAttributes attributes;
    int status = setUpStreams(actions, pipe ? pipe->writeEnd.get() : -1);
    if (status == 0)
        status = setUpSignals(attributes, group);
    if (status != 0)
        return status;

    const std::vector<char*> argv = pointersTo(arguments);
    pid_t pid = -1;
    status = ::posix_spawn(&pid, program.constData(), actions.get(), attributes.get(), argv.data(),
                           environment.entries());
    if (status != 0)
        return status;
    // pipe->writeEnd closes here; left open, the pipe could never reach its end.
    return ChildProcess(pid, FileDescriptor(openProcessHandle(pid)),
                        pipe ? std::move(pipe->readEnd) : FileDescriptor(), group == Group::Own);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidFd(std::move(other.m_pidFd)),
      m_outputFd(std::move(other.m_outputFd)), m_exitCode(other.m_exitCode),
      m_ownGroup(other.m_ownGroup)
{}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        // Not reaped yet, so the group's id is still this child's: signal first, then hand
        // over for the reaping.
        ChildReaper::Child child{m_pid, std::move(m_pidFd), std::move(m_outputFd), m_ownGroup};
        ChildReaper::signal(child, SIGTERM);
        ChildReaper::instance().adopt(std::move(child));
    }
}

ChildProcess::Ending ChildProcess::collectOutput(Clock::time_point deadline, QByteArray& output)
{
    return collectOutput(deadline, output, noLimit);
}

ChildProcess::Ending ChildProcess::collectOutput(Clock::time_point deadline, QByteArray& output,
                                                 qsizetype limit, int interruptFd)
{
    // Without a pidfd (older kernels, macOS) waitpid is asked again after this long.
    constexpr int fallbackStepMs = 5;
    if (m_pid <= 0)
        return Ending::Exited;
    limit = qMax<qsizetype>(limit, 0);
    // One byte past the limit tells an output over it from one that fills it exactly.
    const qsizetype cap = limit < noLimit ? limit + 1 : noLimit;
    const int processHandle = m_pidFd.get();
    const int outputFd = m_outputFd.get();
    bool pipeOpen = outputFd >= 0;
    bool pipeEnlarged = false;
    for (;;) {
        if (output.size() > limit)
            return Ending::OverLimit;
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            return Ending::TimedOut;

        pollfd fds[3];
        nfds_t count = 0;
        const nfds_t pipeIndex = count;
        if (pipeOpen)
            fds[count++] = pollfd{outputFd, POLLIN, 0};
        const nfds_t processIndex = count;
        if (processHandle >= 0)
            fds[count++] = pollfd{processHandle, POLLIN, 0};
        const nfds_t interruptIndex = count;
        if (interruptFd >= 0)
            fds[count++] = pollfd{interruptFd, POLLIN, 0};

        int wait = Posix::pollTimeout(remaining);
        if (processHandle < 0)
            wait = std::min(wait, fallbackStepMs);
        const bool polled = ::poll(fds, count, wait) >= 0;
        if (!polled && errno != EINTR) // ENOMEM: try again, without spinning
            std::this_thread::sleep_for(std::chrono::milliseconds(fallbackStepMs));
        if (polled && interruptFd >= 0 && fds[interruptIndex].revents != 0)
            return Ending::Interrupted;

        // One read per wake, so a flood of output cannot keep us past the deadline.
        if (polled && pipeOpen && fds[pipeIndex].revents != 0) {
            pipeOpen = readOnce(outputFd, output, cap - output.size(), cap);
            if (pipeOpen && !pipeEnlarged && output.size() >= defaultPipeSize) {
                enlargePipe(outputFd);
                pipeEnlarged = true;
            }
        }
        const bool ended = polled && processHandle >= 0
                               ? fds[processIndex].revents != 0 &&
                                     Posix::reap(m_pid, Posix::Wait::UntilEnded, &m_exitCode)
                               : Posix::reap(m_pid, Posix::Wait::IfEnded, &m_exitCode);
        if (ended) {
            m_pid = -1;
            m_pidFd.reset();
            // A grandchild may still hold the write end, so take only what is there now.
            if (pipeOpen)
                readPending(outputFd, output, cap);
            return output.size() > limit ? Ending::OverLimit : Ending::Exited;
        }
    }
}
