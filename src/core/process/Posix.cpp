/*
 * Wraps the descriptor, wait, environment and clock calls that running a child rests on.
 * makePipe() and makeSocketPair() hand their descriptors straight to owners that close them.
 * ChildEnvironment and commandLine() prepare what a spawn needs, and reap() collects the status
 * afterwards. deadlineAfter() fixes an end point once and pollTimeout() turns what is left into a
 * wait, so a loop woken early can recompute without drifting.
 */
#include "core/process/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Posix {

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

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
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

std::optional<SocketPair> makeSocketPair()
{
    int fds[2];
#if defined(SOCK_CLOEXEC) && defined(SOCK_NONBLOCK)
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return std::nullopt;
#else
    // macOS has neither flag: set them one by one.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return std::nullopt;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
#endif
    return SocketPair{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

bool reap(pid_t pid, Wait wait, int* exitCode)
{
    for (;;) {
        int status = 0;
        // With WNOHANG a result of 0 means the child still runs, and the function ends in false.
        // exitCode is written only from a collected status, so on ECHILD the caller's value stays
        // as it was.
        const pid_t result = ::waitpid(pid, &status, wait == Wait::UntilEnded ? 0 : WNOHANG);
        if (result == pid) {
            if (exitCode && WIFEXITED(status))
                *exitCode = WEXITSTATUS(status);
            else if (exitCode && WIFSIGNALED(status))
                *exitCode = 128 + WTERMSIG(status);
            return true;
        }
        if (result < 0 && errno == EINTR)
            continue;
        // ECHILD: someone else reaped it (SIGCHLD set to SIG_IGN), so it has ended too.
        return result < 0;
    }
}

ChildEnvironment::ChildEnvironment(std::initializer_list<const char*> replacements)
{
    if (replacements.size() == 0)
        return;
    std::size_t count = 0;
    for (char** entry = environ; entry && *entry; ++entry)
        ++count;
    m_entries.reserve(count + replacements.size() + 1);
    // Each replacement once: where its name first occurs, else at the end.
    std::vector<bool> placed(replacements.size(), false);
    for (char** entry = environ; entry && *entry; ++entry) {
        std::size_t index = 0;
        for (const char* replacement : replacements) {
            // The length takes in the '=', so "BROWSER=echo" compares 8 characters and leaves an
            // entry such as "BROWSERS=x" alone. Each replacement must hold an '=', as strchr()
            // gives null without one.
            const std::size_t nameLength = std::strchr(replacement, '=') - replacement + 1;
            if (std::strncmp(*entry, replacement, nameLength) == 0)
                break;
            ++index;
        }
        // An entry matching no replacement keeps its place; a second entry of a replaced name is
        // dropped.
        if (index == replacements.size()) {
            m_entries.push_back(*entry);
        } else if (!placed[index]) {
            m_entries.push_back(const_cast<char*>(std::data(replacements)[index]));
            placed[index] = true;
        }
    }
    for (std::size_t index = 0; index < replacements.size(); ++index) {
        if (!placed[index])
            m_entries.push_back(const_cast<char*>(std::data(replacements)[index]));
    }
    m_entries.push_back(nullptr);
}

char* const* ChildEnvironment::entries() const
{
    // The list is empty only when no replacements were given, since a built one holds at least the
    // final null.
    return m_entries.empty() ? environ : m_entries.data();
}

QByteArrayList commandLine(QByteArrayList encoded, const QStringList& arguments)
{
    encoded.reserve(encoded.size() + arguments.size());
    for (const QString& argument : arguments)
        encoded.append(argument.toUtf8());
    return encoded;
}

Clock::time_point deadlineAfter(std::chrono::duration<double> time)
{
    using Seconds = std::chrono::duration<double>;
    // NaN fails the comparison and becomes zero. Clamping comes before the cast, where a huge
    // value would overflow the clock's integer ticks.
    const Seconds clamped = time > Seconds::zero() ? std::min(time, Seconds(1e8)) : Seconds::zero();
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(clamped);
}

int pollTimeout(Clock::duration remaining)
{
    using std::chrono::milliseconds;
    if (remaining <= Clock::duration::zero())
        return 0;
    // With 0.3 ms left this gives 1; rounding down would give 0 and make a polling loop spin until
    // the deadline.
    const auto wait = std::chrono::ceil<milliseconds>(remaining);
    return static_cast<int>(std::min<milliseconds>(wait, std::chrono::hours(24)).count());
}

} // namespace Posix
