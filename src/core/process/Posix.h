#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <sys/types.h>

// The pieces beneath every child process and signal hand-off of the app, each written once:
// owned descriptors, close-on-exec pipes and socket pairs, the reap step, the environment and
// command line a child gets, and deadlines. Any thread.
namespace Posix {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor, or none (-1), and closes it.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    // Closes the one held, then holds fd.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

struct Pipe
{
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};
// Both ends close on exec, so a child started by another thread at the same moment never
// holds the pipe open. Both stay blocking. Empty with errno set when none could be made.
std::optional<Pipe> makePipe();

// Two connected local stream sockets, both close-on-exec and non-blocking: a signal handler
// writing to one never blocks, and the loop reading the other never waits. Empty with errno
// set when none could be made.
struct SocketPair
{
    FileDescriptor first;
    FileDescriptor second;
};
std::optional<SocketPair> makeSocketPair();

enum class Wait
{
    UntilEnded,
    IfEnded, // only look
};
// Reaps the child once it has ended; true then, with its exit code (128 + the signal for one
// killed by a signal) in exitCode when given. Also true on ECHILD: someone else reaped it
// (SIGCHLD set to SIG_IGN), so it has ended too.
bool reap(pid_t pid, Wait wait, int* exitCode = nullptr);

// The environment a child gets: this process's own at the time it is made, in its order,
// each given "NAME=value" in place of the entries of that name (at the end when there are
// none). It points into environ and into the given texts rather than copying them, so make it
// right before the spawn, with the texts alive until then.
class ChildEnvironment
{
public:
    explicit ChildEnvironment(std::initializer_list<const char*> replacements = {});
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // NULL-terminated, for posix_spawn.
    char* const* entries() const;

private:
    std::vector<char*> m_entries; // empty: environ unchanged
};

// A child's argument vector: the words already in bytes (the program and any file names,
// which go through QFile::encodeName, the file system's own form: decomposed on macOS), then
// every other argument in UTF-8, as the client and the tools read them whatever the locale.
QByteArrayList commandLine(QByteArrayList encoded, const QStringList& arguments);

// Now plus time. Negative and NaN times are none at all; past 1e8 s (three years) the deadline
// stays there, clear of overflow.
Clock::time_point deadlineAfter(std::chrono::duration<double> time);
// The milliseconds poll() is to wait for the time left, rounded up so that it never wakes
// early, and at most a day (poll takes an int); 0 for none.
int pollTimeout(Clock::duration remaining);

} // namespace Posix
