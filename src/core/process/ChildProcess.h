#pragma once

#include "core/process/Posix.h"

#include <QByteArray>
#include <QByteArrayList>

#include <chrono>
#include <limits>
#include <variant>

#include <sys/types.h>

// One started program whose standard output and standard error share one pipe (or both go to
// the null device); the one spawn path for every child: signal mask and defaults reset, every
// descriptor above 2 closed, the pipe close-on-exec. Owns the child, its pidfd (Linux) and the
// pipe: a child still running when this goes away gets SIGTERM, then SIGKILL after a grace
// period, and is reaped by ChildReaper; one in a group of its own gets them with its whole
// group, so what a wrapper script started ends too. Used by one thread at a time.
// Not QProcess: runs happen on the work queue's thread, which has no event loop, the merged
// output is drained from one pipe while waiting, and posix_spawn never forks a large parent.
class ChildProcess
{
public:
    using Clock = Posix::Clock;
    enum class Ending
    {
        Exited,
        TimedOut,
        OverLimit,   // the output passed the given limit
        Interrupted, // the interrupt descriptor turned readable
    };
    enum class Output
    {
        Pipe,
        NullDevice,
    };
    enum class Group
    {
        // The app's own process group, so the child can still ask on the app's terminal
        // (pkexec's text agent would stop on SIGTTIN in a background group). Only the child
        // itself is signalled.
        Shared,
        // A new process group led by the child; signals go to the whole group.
        Own,
    };

    // arguments[0] is the program name the child sees. Gives an errno value when the program
    // cannot be started.
    static std::variant<ChildProcess, int> start(const QByteArray& program,
                                                 const QByteArrayList& arguments,
                                                 const Posix::ChildEnvironment& environment,
                                                 Output output = Output::Pipe,
                                                 Group group = Group::Shared);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Appends the child's output until it exits (taking then only what the pipe already
    // holds) or the deadline passes, whichever comes first. Clock::time_point::max() waits
    // without a limit.
    Ending collectOutput(Clock::time_point deadline, QByteArray& output);
    // The same, also ending once output holds more than limit bytes (it then holds at most
    // limit + 1) or interruptFd (when not -1) turns readable.
    Ending collectOutput(Clock::time_point deadline, QByteArray& output, qsizetype limit,
                         int interruptFd = -1);

    // The exit code once collectOutput() has seen the child end (128 + the signal for one
    // killed by a signal); -1 before that or when its status could not be had.
    int exitCode() const { return m_exitCode; }

private:
    ChildProcess(pid_t pid, Posix::FileDescriptor pidFd, Posix::FileDescriptor outputFd,
                 bool ownGroup)
        : m_pid(pid), m_pidFd(std::move(pidFd)), m_outputFd(std::move(outputFd)),
          m_ownGroup(ownGroup)
    {}

    pid_t m_pid = -1;              // -1 once reaped or handed to the reaper
    Posix::FileDescriptor m_pidFd; // held from the spawn until the child is reaped
    Posix::FileDescriptor m_outputFd;
    int m_exitCode = -1;
    bool m_ownGroup = false;
};
