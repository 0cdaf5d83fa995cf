/*
 * Measures two shares of a status refresh separately: turning the text into a snapshot, and the
 * main thread's work once a result is in. The first calls StatusSnapshot directly. The second sets
 * up a temporary install whose client is a shell script, creates a DaemonManager on it and runs
 * the event loop until each refresh completes, reporting times it took itself.
 */
#include "BenchDocuments.h"
#include "core/DaemonManager.h"
#include "core/DaemonManagerInternals.h"
#include "core/status/StatusSnapshot.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What the work queue does with the status text of one poll: UTF-8 form, decode, build, sort,
// and releasing the previous result.
void BM_RefreshWorkQueueShare(benchmark::State& state)
{
    const QString text = QString::fromUtf8(BenchDocuments::status(int(state.range(0))));
    for (auto _ : state) {
        // The snapshot dies at the end of each pass, which is how its release gets into the time.
        std::optional<StatusSnapshot> snapshot = StatusSnapshot::fromStatusText(text);
        benchmark::DoNotOptimize(snapshot);
    }
}

// A whole refresh against a client that prints the document; only the main thread's share
// (from the first assignment to the completion) is timed.
void BM_RefreshMainThreadShare(benchmark::State& state)
{
    // Declared before the manager, so the folder is removed only after the manager is gone.
    QTemporaryDir dir;
    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(
        DaemonEnvironment::machineHardwareName());
    QDir(dir.path()).mkpath(u"app"_s);
    QDir(dir.path()).mkpath(u"home"_s);
    QFile document(dir.path() + u"/status.json"_s);
    if (!document.open(QIODevice::WriteOnly))
        return state.SkipWithError("cannot write the document");
    document.write(BenchDocuments::status(int(state.range(0))));
    document.close();
    QFile daemon(dir.path() + u"/app/corvane-daemon-"_s + suffix);
    (void)daemon.open(QIODevice::WriteOnly);
    QFile client(dir.path() + u"/app/corvane-"_s + suffix);
    if (!client.open(QIODevice::WriteOnly))
        return state.SkipWithError("cannot write the client");
    // The script picks its output by its second argument, so one argument, such as the socket
    // option, has to come before the subcommand.
    client.write("#!/bin/sh\ncase \"$2\" in\n  status) cat '" + document.fileName().toUtf8() +
                 "' ;;\n  switch) printf 'ID Network Account\\na1 net1 user1*\\n' ;;\nesac\n");
    client.close();
    client.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    DaemonEnvironment env;
    env.homeDir = dir.path() + u"/home"_s;
    env.applicationDir = dir.path() + u"/app"_s;
    env.machineName = DaemonEnvironment::machineHardwareName();
    env.settingsFile = dir.path() + u"/settings.ini"_s;
    env.profile = PlatformProfile::forThisSystem();
    env.profile.installDir = dir.path() + u"/install"_s;
    env.profile.systemSocket = dir.path() + u"/none.sock"_s;
    // An hour between polls keeps timer polls out of the measured refreshes.
    env.timings.pollInterval = 3600s;

    auto manager = DaemonManager::create(env);
    QElapsedTimer mainThread;
    // The timing relies on every refresh emitting this signal: without it the clock would still be
    // running from the one before.
    QObject::connect(manager.get(), &DaemonManager::backendStateChanged, manager.get(),
                     [&mainThread] { mainThread.start(); });
    // The callback writes to locals by reference, so the function must not return before the
    // callback has run; the loop on done ensures that.
    const auto refreshOnce = [&] {
        bool done = false;
        qint64 elapsed = 0;
        manager->refreshStatus(false, [&] {
            elapsed = mainThread.nsecsElapsed();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return elapsed;
    };
    // Let the start-up refresh, which also reads the profile list, land first.
    while (!DaemonManagerInternals::refreshScheduler(*manager).lastProfileRefresh() ||
           DaemonManagerInternals::refreshScheduler(*manager).isRefreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (manager->devices().size() != state.range(0))
        return state.SkipWithError("the refresh did not publish the devices");

    // The clock counts nanoseconds and the library expects seconds: 2,500,000 becomes 0.0025.
    for (auto _ : state)
        state.SetIterationTime(double(refreshOnce()) / 1e9);
}

} // namespace

BENCHMARK(BM_RefreshWorkQueueShare)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshMainThreadShare)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(30) // each one also waits for the whole run on the work queue
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The event loop that the benchmarks run needs an application object first.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
