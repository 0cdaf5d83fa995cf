#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <chrono>
#include <variant>

#include <sys/types.h>

// One started program whose standard output and standard error share one pipe; the command
// runner's process plumbing. Owns the child and the pipe: a child still running when this
// goes away gets SIGTERM and is reaped in the background. Used by one thread at a time.
class ChildProcess
{
public:
    using Clock = std::chrono::steady_clock;
    enum class Ending
    {
        Exited,
        TimedOut
    };

    // arguments[0] is the program name the child sees. Gives an errno value when the program
    // cannot be started.
    static std::variant<ChildProcess, int> start(const QByteArray& program,
                                                 const QByteArrayList& arguments,
                                                 const QByteArrayList& environment);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Appends the child's output until it exits (taking then only what the pipe already
    // holds) or the deadline passes, whichever comes first.
    Ending collectOutput(Clock::time_point deadline, QByteArray& output);
    // The exit code once collectOutput() has seen the child end (128 + the signal for one
    // killed by a signal); -1 before that or when its status could not be had.
    int exitCode() const { return m_exitCode; }

private:
    ChildProcess(pid_t pid, int outputFd) : m_pid(pid), m_outputFd(outputFd) {}

    pid_t m_pid = -1; // -1 once reaped or handed to the background reaper
    int m_outputFd = -1;
    int m_exitCode = -1;
};
