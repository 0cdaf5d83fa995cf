/*
 * Runs a private X server as a child process and learns its display number through a pipe. start()
 * hands the write end to the child, closes its own copy and reads digits up to a newline;
 * display() then gives them with a colon in front, and is empty until start() has succeeded. The
 * destructor ends the child and waits for it, so the object has to outlive whatever uses the
 * display.
 */
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// An Xvfb on a display number it picks itself; ended with the object.
class XvfbServer
{
public:
    // Width x height x depth.
    explicit XvfbServer(std::string screen = "1024x768x24") : m_screen(std::move(screen)) {}
    ~XvfbServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",    "-displayfd", fd.c_str(),       "-nolisten", "tcp",
                              "-screen", "0",          m_screen.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr,
                                           const_cast<char* const*>(argv), environ);
        // The parent's write end must go too: with it open, a child that dies early would give no
        // end of file, and the loop below would sit out its timeout.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            // A failed spawn leaves the pid unspecified; -1 keeps the destructor from signalling
            // some other process.
            m_pid = -1;
            ::close(fds[0]);
            return false;
        }
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd reader{fds[0], POLLIN, 0};
        char c = 0;
        // The 15 seconds are for each byte, not the whole number. "99\n" gives ":99"; end of file
        // or a timeout before the first digit gives an empty display and false.
        while (::poll(&reader, 1, 15000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        m_display = number.empty() ? std::string() : ":" + number;
        return !m_display.empty();
    }

    const std::string& display() const { return m_display; }

private:
    std::string m_screen;
    pid_t m_pid = -1;
    std::string m_display;
};
