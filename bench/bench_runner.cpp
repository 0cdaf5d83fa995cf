// What one client run costs on top of starting and awaiting a process at all: each iteration
// runs /bin/echo once through the runner and once by a bare posix_spawn + waitpid, and the
// "ratio" counter is the runner's time over the bare time.
#include "core/process/CommandRunner.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char program[] = "/bin/echo";

// The same program and arguments, its output thrown away, nothing else.
bool bareSpawn(const QByteArray& socketArgument)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(socketArgument.constData()),
                    const_cast<char*>("hello"), nullptr};
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started && waitpid(pid, nullptr, 0) == pid;
}

void BM_RunnerAgainstBareSpawn(benchmark::State& state)
{
    QTemporaryDir home; // the runner creates its state folder here, never in the real home
    const CommandRunner runner(QString::fromLatin1(program), home.path(),
                               home.path() + u"/run/corvane.sock"_s);
    const QByteArray socketArgument = "--socket=" + runner.socketPath().toUtf8();
    const QStringList arguments{u"hello"_s};

    Clock::duration runnerTime{};
    Clock::duration bareTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const QString output = runner.runCLIWithTimeout(arguments, 10s);
        const auto middle = Clock::now();
        const bool bare = bareSpawn(socketArgument);
        const auto end = Clock::now();
        if (!output.endsWith(u"hello\n"_s) || !bare) {
            state.SkipWithError("a run failed");
            break;
        }
        benchmark::DoNotOptimize(output);
        runnerTime += middle - start;
        bareTime += end - middle;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double iterations = static_cast<double>(state.iterations());
    if (iterations > 0 && bareTime.count() > 0) {
        using Micro = std::chrono::duration<double, std::micro>;
        state.counters["runner_us"] = Micro(runnerTime).count() / iterations;
        state.counters["bare_us"] = Micro(bareTime).count() / iterations;
        state.counters["ratio"] = Micro(runnerTime).count() / Micro(bareTime).count();
    }
}
BENCHMARK(BM_RunnerAgainstBareSpawn)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
