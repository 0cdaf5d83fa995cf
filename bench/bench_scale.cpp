// The figures at 10,000 devices side by side in one run, each against its anchor measured in
// the same process: the runner against a bare spawn, resident memory over many refreshes,
// refresh latency minus the client's own run, decoding on a fresh and on a warm thread, and
// the idle cost of polling. Options: --refreshes=N (1000), --idle-seconds=S (30),
// --only=runner,memory,refresh,decode,idle.
#include "BenchDocuments.h"
#include "core/DaemonManager.h"
#include "core/process/CommandRunner.h"
#include "core/status/StatusDocument.h"
#include "core/status/StatusSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that children
// inherit the environment.
extern char** environ;

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Fractional milliseconds from a steady clock, so a change of the system time cannot distort a
// measurement.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy because it sorts. An even count averages the two middle values, so 1, 2, 4, 9 gives
// 3. No samples give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One line of the final table, with its figures already formatted as text.
struct Row
{
    QString what;
    QString measured;
    QString anchor;
    QString ratio;
};
// Filled by addRow in the order the measurements run, and printed by main at the end.
std::vector<Row> rows;

// Two decimals below 10 and one from there on: 3.456 prints as 3.46 ms, 34.56 as 34.6 ms.
QString ms(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1) + u" ms"_s;
}
QString mib(double bytes)
{
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + u" MiB"_s;
}
// Decimal units for document sizes, where mib uses binary ones for memory: 10,485,760 bytes are
// 10.5 MB but 10.0 MiB.
QString megabytes(double bytes)
{
    return QString::number(bytes / 1e6, 'f', 1) + u" MB"_s;
}
// 6 against 4 gives 1.50x. A divisor of zero or less gives a dash, as when an anchor has no value.
QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) + u"x"_s : u"-"_s;
}

void addRow(QString what, QString measured, QString anchor, QString ratioText)
{
    // Shows progress on stderr while the table waits for stdout. This has to come before the push
    // below, which moves the strings away.
    std::fprintf(stderr, "  %s: %s | %s | %s\n", qPrintable(what), qPrintable(measured),
                 qPrintable(anchor), qPrintable(ratioText));
    rows.push_back({std::move(what), std::move(measured), std::move(anchor), std::move(ratioText)});
}

// The second field of statm is the resident set in pages, hence the multiplication: 25,600 pages
// of 4096 bytes are 100 MiB. Returns 0 if the file cannot be read.
double residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

// The yardstick: start the program with the same arguments, read the merged output to its
// end, reap it. Nothing else.
QByteArray bareSpawnRead(const QByteArrayList& argv)
{
    int fds[2];
    // Close-on-exec keeps the child from holding the original pipe ends. The copies that dup2
    // makes at 1 and 2 do not carry the flag, so they survive into the program.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    // The pointers lead into the caller's arrays, which therefore have to live until the spawn is
    // done.
    for (const QByteArray& argument : argv)
        args.push_back(const_cast<char*>(argument.constData()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The first argument doubles as the program's path; posix_spawn, unlike posix_spawnp, does not
    // search PATH.
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end has to be closed before the read loop. While it stays open the pipe
    // still has a writer, and read would never report the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    QByteArray output;
    if (error == 0) {
        char chunk[65536];
        for (;;) {
            // A read may return less than a full chunk, so the loop goes on until 0, when the last
            // writer has closed. An interrupted read is tried again; any other error ends the loop
            // with what has arrived so far.
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n > 0)
                output.append(chunk, n);
            else if (n == 0 || errno != EINTR)
                break;
        }
        // Reaped only after the pipe is drained: a child with more output than the pipe holds
        // would block in its write, and waiting for it first would never end.
        waitpid(pid, nullptr, 0);
    }
    ::close(fds[0]);
    return output;
}

// The second yardstick, with both output channels merged as in bareSpawnRead. The wait has no time
// limit, and the conversion to text is part of what the caller times.
QString qprocessRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAll());
}

// Built from the runner's own socket path, so the yardstick runs can be given the same one.
QByteArray socketArgument(const CommandRunner& runner)
{
    return "--socket=" + QFile::encodeName(runner.socketPath());
}

bool writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    // Closing flushes the text, so the file is complete before it becomes executable.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The status run as the refresh makes it: the runner's bytes where it offers them, else its
// text. Templates, so that the same source measures either form of the runner.
template<typename Runner> qsizetype statusRun(const Runner& runner, CommandRunner::Seconds timeout)
{
    // The test is made at compile time, and since Runner is a template parameter the branch not
    // taken may name a member that does not exist. The size is in bytes in the first branch and in
    // UTF-16 units in the second, so runnerRow checks only whether it is zero.
    if constexpr (requires { runner.runCLIBytes(QStringList{}, timeout); })
        return runner.runCLIBytes({}, timeout).size();
    else
        return runner.runCLIWithTimeout({}, timeout).size();
}

// What the work queue makes of the status run's output: from the bytes where the snapshot
// takes them, else from the text (whose conversion back to UTF-8 is then part of the share).
template<typename Snapshot = StatusSnapshot>
std::optional<Snapshot> snapshotOf(const QByteArray& bytes, const QString& text)
{
    // Reads only one of its two arguments, so both must hold the same document. They arrive
    // ready-made, which keeps preparing them out of the time.
    if constexpr (requires { Snapshot::fromStatusBytes(bytes); })
        return Snapshot::fromStatusBytes(bytes);
    else
        return Snapshot::fromStatusText(text);
}

// Runner rows -----------------------------------------------------------------------------

void runnerRow(const QString& what, const QString& program, int iterations, qsizetype expectedSize,
               bool asStatusRun)
{
    QTemporaryDir home;
    const CommandRunner runner(program, home.path(), home.path() + u"/none.sock"_s);
    const QByteArray program8 = QFile::encodeName(program);
    const QByteArrayList argv{program8, socketArgument(runner)};
    // QProcess takes the program separately, so it gets only what follows it in argv.
    const QStringList qprocessArgs{QString::fromUtf8(argv[1])};

    std::vector<double> runnerTimes, bareTimes, qprocessTimes;
    for (int i = -2; i < iterations; ++i) { // two warm-up rounds
        // Each goes first every other round: QProcess forks, so whichever runs next pays a
        // fault for each page it is the first to write to.
        qsizetype outputSize = 0;
        double runnerMs = 0;
        const auto runRunner = [&] {
            const auto start = Clock::now();
            outputSize =
                asStatusRun ? statusRun(runner, 30s) : runner.runCLIWithTimeout({}, 30s).size();
            runnerMs = msSince(start);
        };
        QByteArray bare;
        double bareMs = 0;
        const auto runBare = [&] {
            const auto start = Clock::now();
            bare = bareSpawnRead(argv);
            bareMs = msSince(start);
        };
        // Round -1 also takes the second branch, since -1 % 2 is -1 in C++. The warm-up thus
        // covers both orders.
        if (i % 2 == 0) {
            runRunner();
            runBare();
        } else {
            runBare();
            runRunner();
        }
        auto start = Clock::now();
        const QString viaQProcess = qprocessRun(program, qprocessArgs);
        const double qprocessMs = msSince(start);
        // The bare output must match to the byte, the runner's must not be empty when output is
        // expected, and QProcess must print nothing exactly when nothing is expected. One mismatch
        // drops the whole row, so no median mixes in a failed run.
        if (bare.size() != expectedSize || (expectedSize > 0 && outputSize == 0) ||
            viaQProcess.isEmpty() != (expectedSize == 0)) {
            std::fprintf(stderr, "%s: unexpected output (%lld bytes)\n", qPrintable(what),
                         qlonglong(bare.size()));
            return;
        }
        if (i < 0)
            continue;
        runnerTimes.push_back(runnerMs);
        bareTimes.push_back(bareMs);
        qprocessTimes.push_back(qprocessMs);
    }
    const double runnerMedian = median(runnerTimes);
    const double bareMedian = median(bareTimes);
    const double qprocessMedian = median(qprocessTimes);
    // Both ratios divide by the bare spawn's median: 3 ms against 2 ms shows as 1.50x.
    addRow(what, u"runner "_s + ms(runnerMedian),
           u"bare spawn "_s + ms(bareMedian) + u", QProcess "_s + ms(qprocessMedian),
           u"runner "_s + ratio(runnerMedian, bareMedian) + u", QProcess "_s +
               ratio(qprocessMedian, bareMedian));
}

// A gibibyte of the parent's memory, every page touched: a spawn that copied or walked the
// parent's page tables would show it here.
std::unique_ptr<char[]> residentBallast()
{
    constexpr std::size_t size = std::size_t(1) << 30;
    auto ballast = std::make_unique_for_overwrite<char[]>(size);
    const long page = sysconf(_SC_PAGESIZE);
    // The allocation leaves the memory uninitialised, so pages become resident only when written.
    // One write per page is enough for that.
    for (std::size_t offset = 0; offset < size; offset += std::size_t(page))
        ballast[offset] = char(offset >> 12);
    return ballast;
}

// Measures an empty and a large output, then repeats both while the ballast is held, so that each
// pair of rows shows the effect of the parent's size.
void runnerRows(const QTemporaryDir& work)
{
    const QByteArray document = BenchDocuments::status(10000);
    const QString documentPath = work.path() + u"/runner-status.json"_s;
    QFile file(documentPath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(document);
    file.close();
    const QString script = work.path() + u"/print-status"_s;
    // With exec the shell turns into cat, so a run involves one process instead of a shell waiting
    // for a child.
    writeExecutable(script, "#!/bin/sh\nexec /bin/cat '" + QFile::encodeName(documentPath) + "'\n");
    const QString documentRow = u"One client run with a "_s + megabytes(double(document.size())) +
                                u" output, runner vs bare spawn + read"_s;

    // This program prints nothing, hence the expected size of 0.
    runnerRow(u"One run of /bin/true, runner vs bare spawn"_s, u"/bin/true"_s, 300, 0, false);
    runnerRow(documentRow, script, 40, document.size(), true);
    // Has to stay in scope until the last row is done; the memory is released on return.
    const std::unique_ptr<char[]> ballast = residentBallast();
    runnerRow(u"One run of /bin/true, 1 GiB resident parent"_s, u"/bin/true"_s, 300, 0, false);
    runnerRow(documentRow + u", 1 GiB resident parent"_s, script, 40, document.size(), true);
}

// Decode rows -------------------------------------------------------------------------------

// What the work queue makes of one poll's output, releasing the result outside the time.
double timedWorkQueueShare(const QByteArray& bytes, const QString& text, int expectedDevices)
{
    const auto start = Clock::now();
    std::optional<StatusSnapshot> snapshot = snapshotOf(bytes, text);
    // Taken before the check and before the snapshot is destroyed on return, so neither counts.
    const double elapsed = msSince(start);
    // A mismatch is reported, but the sample is still returned and used.
    if (!snapshot || snapshot->devices.size() != expectedDevices)
        std::fprintf(stderr, "the document did not decode\n");
    return elapsed;
}

// The same result through Qt's own JSON reader and a plain walk.
double timedQJsonShare(const QByteArray& bytes)
{
    const auto start = Clock::now();
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QJsonObject peerObject = root.value(u"Peer"_s).toObject();
    QHash<QString, PeerInfo> peers;
    // Reserving up front avoids rehashing while the map grows.
    peers.reserve(peerObject.size());
    for (auto it = peerObject.constBegin(); it != peerObject.constEnd(); ++it) {
        // Copies only the fields named here; the others are parsed by fromJson but not looked up.
        const QJsonObject entry = it->toObject();
        PeerInfo peer;
        peer.hostName = entry.value(u"HostName"_s).toString();
        peer.dnsName = entry.value(u"DNSName"_s).toString();
        for (const QJsonValue address : entry.value(u"MeshIPs"_s).toArray())
            peer.meshIPs.append(address.toString());
        peer.online = entry.value(u"Online"_s).toBool();
        peer.os = entry.value(u"OS"_s).toString();
        peers.insert(it.key(), std::move(peer));
    }
    QList<DeviceInfo> devices = StatusSnapshot::sortedDevices(peers);
    // The elapsed time is computed before the locals are destroyed, so releasing them is not
    // counted, in line with timedWorkQueueShare.
    return msSince(start);
}

double decodeSteadyMedian(int peers)
{
    const QByteArray bytes = BenchDocuments::status(peers);
    const QString text = QString::fromUtf8(bytes);
    double result = 0;
    // A thread of its own, as the work queue is, warmed up before timing.
    std::thread([&] {
        std::vector<double> times;
        // 33 runs less the first three leave 30 samples for the median.
        for (int i = 0; i < 33; ++i) {
            const double elapsed = timedWorkQueueShare(bytes, text, peers);
            if (i >= 3)
                times.push_back(elapsed);
        }
        result = median(times);
    }).join();
    return result;
}

// Adds the decode row and hands back the steady medians for 10,000 and 100 devices. refreshRow
// needs them as anchors, so this has to run before it.
void decodeRows(double& steady10k, double& steady100)
{
    const QByteArray bytes = BenchDocuments::status(10000);
    const QString text = QString::fromUtf8(bytes);

    std::vector<double> first;
    // Each pass starts a thread and joins it at once. Every sample is therefore the first call on
    // its thread, and the appends to the shared vector never overlap.
    for (int i = 0; i < 11; ++i)
        std::thread([&] { first.push_back(timedWorkQueueShare(bytes, text, 10000)); }).join();
    steady10k = decodeSteadyMedian(10000);
    steady100 = decodeSteadyMedian(100);

    std::vector<double> qjson;
    // All passes share one thread and none is dropped as warm-up; the median keeps a slow first
    // pass from showing.
    std::thread([&] {
        for (int i = 0; i < 11; ++i)
            qjson.push_back(timedQJsonShare(bytes));
    }).join();
    const double qjsonMedian = median(qjson);
    addRow(u"Decode+build+sort of 10,000 devices on a worker thread"_s,
           u"steady "_s + ms(steady10k) + u", first call on a fresh thread "_s + ms(median(first)),
           u"QJsonDocument + walk "_s + ms(qjsonMedian),
           u"steady "_s + ratio(steady10k, qjsonMedian) + u", first "_s +
               ratio(median(first), qjsonMedian));
}

// Controller rows ---------------------------------------------------------------------------

// A controller whose client prints a fixed document for "status" and one current profile for
// "switch --list".
struct FakeClientSetup
{
    // The folder is deleted with this object, so the setup has to outlive the manager that uses
    // its paths; the callers declare it first for that reason.
    QTemporaryDir dir;
    QString client;
    DaemonEnvironment env;

    explicit FakeClientSetup(const QByteArray& document)
    {
        const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(
            DaemonEnvironment::machineHardwareName());
        QDir(dir.path()).mkpath(u"app"_s);
        QDir(dir.path()).mkpath(u"home"_s);
        QFile file(dir.path() + u"/status.json"_s);
        if (file.open(QIODevice::WriteOnly))
            file.write(document);
        file.close();
        // Opening the file for writing is enough to create it. It stays empty, as the fake client
        // answers without a daemon.
        QFile daemon(dir.path() + u"/app/corvane-daemon-"_s + suffix);
        (void)daemon.open(QIODevice::WriteOnly);
        client = dir.path() + u"/app/corvane-"_s + suffix;
        // The second argument selects the output, so callers must put one argument before the
        // subcommand.
        writeExecutable(client, "#!/bin/sh\ncase \"$2\" in\n  status) exec /bin/cat '" +
                                    QFile::encodeName(file.fileName()) +
                                    "' ;;\n  switch) printf 'ID Network Account\\n7de4 home-lab "
                                    "alex@example.com*\\n' ;;\nesac\n");
        env = environmentIn(dir.path(), dir.path() + u"/app"_s);
    }

    // Static, so that memoryRow can have the same settings with another application folder and
    // without the fake client.
    static DaemonEnvironment environmentIn(const QString& root, const QString& applicationDir)
    {
        DaemonEnvironment env;
        env.homeDir = root + u"/home"_s;
        env.applicationDir = applicationDir;
        env.machineName = DaemonEnvironment::machineHardwareName();
        env.settingsFile = root + u"/settings.ini"_s;
        env.profile = PlatformProfile::forThisSystem();
        env.profile.installDir = root + u"/install"_s;
        env.profile.systemSocket = root + u"/none.sock"_s;
        // Long enough to keep timer polls out of the measured refreshes; idleRow replaces it with
        // five seconds.
        env.timings.pollInterval = 3600s;
        return env;
    }
};

// One refresh that is really applied (a request folded into one in flight is asked again);
// the time from the call to its completion.
double refreshOnce(DaemonManager& manager)
{
    for (;;) {
        int applied = 0;
        // The devicesChanged signal marks a refresh that was applied. If the completion arrives
        // without it, the loop asks again and starts a new clock, so the time of the folded
        // request is left out.
        const QMetaObject::Connection counter = QObject::connect(
            &manager, &DaemonManager::devicesChanged, &manager, [&applied] { ++applied; });
        bool done = false;
        const auto start = Clock::now();
        double elapsed = 0;
        manager.refreshStatus(false, [&] {
            elapsed = msSince(start);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The connection refers to a counter that ends with this pass, so it has to be cut before
        // the next one.
        QObject::disconnect(counter);
        if (applied > 0)
            return elapsed;
    }
}

// Runs the event loop until the manager holds exactly this many devices. Returns false after a
// minute without them, so a failed start ends the row instead of hanging the run.
bool waitForDevices(DaemonManager& manager, qsizetype count)
{
    const auto start = Clock::now();
    while (manager.devices().size() != count) {
        if (msSince(start) > 60'000)
            return false;
        // The time limit brings control back to the deadline check even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

// decodeAlone must be the median for the same number of peers, since the last column divides by
// it.
void refreshRow(int peers, double decodeAlone, int iterations)
{
    FakeClientSetup setup(BenchDocuments::status(peers));
    auto manager = DaemonManager::create(setup.env);
    // Also lets the first refresh land, so that its set-up work stays out of the samples.
    if (!waitForDevices(*manager, peers)) {
        std::fprintf(stderr, "the refresh did not publish %d devices\n", peers);
        return;
    }
    // The anchor runs the client directly. The subcommand stands second after the program, where
    // the fake client's script looks for it.
    const QByteArrayList argv{QFile::encodeName(setup.client),
                              "--socket=" + QFile::encodeName(setup.env.homeDir) +
                                  "/.corvane/corvane.sock",
                              "status", "--json"};
    std::vector<double> refreshTimes, clientTimes;
    for (int i = -2; i < iterations; ++i) {
        // Each round pairs a bare client run with a refresh, so a change in the machine's load
        // touches both medians alike. The first two rounds are warm-up.
        auto start = Clock::now();
        const QByteArray output = bareSpawnRead(argv);
        const double clientMs = msSince(start);
        const double refreshMs = refreshOnce(*manager);
        if (i < 0)
            continue;
        clientTimes.push_back(clientMs);
        refreshTimes.push_back(refreshMs);
    }
    const double refreshMedian = median(refreshTimes);
    const double clientMedian = median(clientTimes);
    // A refresh of 50 ms with a client of 20 ms leaves +30.0 ms; against 15 ms of decoding alone
    // that is 2.00x.
    addRow(u"Refresh at %1 devices: call to fields applied, minus the client's own run"_s.arg(
               QLocale::c().toString(peers)),
           u"+"_s + ms(refreshMedian - clientMedian) + u" (refresh "_s + ms(refreshMedian) +
               u", client "_s + ms(clientMedian) + u")"_s,
           u"decode+build+sort alone "_s + ms(decodeAlone),
           ratio(refreshMedian - clientMedian, decodeAlone));
}

// Resident memory against the simulated daemon, whose documents drift by a few bytes from
// poll to poll as a real one's do.
void memoryRow(int refreshes)
{
    QTemporaryDir root;
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(
        DaemonEnvironment::machineHardwareName());
    // The application folder is this benchmark's own, so the simulated daemon has to lie beside it
    // under the name built below.
    DaemonEnvironment env = FakeClientSetup::environmentIn(root.path(), binDir);
    const QString socket = env.homeDir + u"/.corvane/corvane.sock"_s;
    // Made before the daemon starts, so that the socket has a folder to go into.
    QDir().mkpath(env.homeDir + u"/.corvane"_s);

    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(
        binDir + u"/corvane-daemon-"_s + suffix,
        {u"--socket="_s + socket, u"--demo-seed"_s, u"--peers=10000"_s, u"--starting-ms=0"_s});
    const auto start = Clock::now();
    // The socket file is taken as the sign that the daemon is up. After ten seconds the wait ends
    // anyway, and a daemon that never came up shows as devices that do not arrive.
    while (!QFile::exists(socket) && msSince(start) < 10'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    {
        // The enclosing block destroys the manager before the daemon is told to stop.
        auto manager = DaemonManager::create(env);
        if (!waitForDevices(*manager, 10000)) {
            std::fprintf(stderr, "the simulated daemon's devices did not arrive\n");
            return;
        }
        const double first = residentBytes();
        double tenth = 0;
        double hundredth = 0;
        // The wait above counts as the first refresh, so numbering starts at 2. With fewer than 10
        // or 100 refreshes the matching figure stays 0.
        for (int i = 2; i <= refreshes; ++i) {
            refreshOnce(*manager);
            if (i == 10)
                tenth = residentBytes();
            if (i == 100)
                hundredth = residentBytes();
        }
        const double last = residentBytes();
        // Hands free heap memory back to the system. What disappears between the last figure and
        // the trimmed one was held by the allocator, not by live data.
        malloc_trim(0);
        const double trimmed = residentBytes();
        addRow(u"Resident memory over %1 refreshes at 10,000 devices"_s.arg(refreshes),
               u"1st "_s + mib(first) + u", 10th "_s + mib(tenth) + u", 100th "_s + mib(hundredth) +
                   u", last "_s + mib(last),
               u"same process after malloc_trim "_s + mib(trimmed),
               u"last/10th "_s + ratio(last, tenth) + u", last/trimmed "_s + ratio(last, trimmed));
    }
    // Asks the daemon to end and gives it up to five seconds to do so.
    daemon.terminate();
    daemon.waitForFinished(5000);
}

// Holds either totals since the process began, from cpuUse, or the difference over a period, from
// idleFor.
struct CpuUse
{
    double cpuMs;
    long voluntarySwitches;
};

CpuUse cpuUse()
{
    rusage usage{};
    // Counts all threads of this process but not its children, so the client runs stay out of the
    // idle figures.
    getrusage(RUSAGE_SELF, &usage);
    // 2 s and 500,000 us make 2500 ms.
    const auto msOf = [](const timeval& t) { return double(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return {msOf(usage.ru_utime) + msOf(usage.ru_stime), usage.ru_nvcsw};
}

// Runs the event loop for the given time, so timers and process events fire as they do in an
// application, and returns what was used meanwhile.
CpuUse idleFor(int seconds)
{
    const CpuUse before = cpuUse();
    // The quit ends only the exec call below; a later call can enter the loop again, as idleRow
    // does for its second measurement.
    QTimer::singleShot(std::chrono::seconds(seconds), QCoreApplication::instance(),
                       &QCoreApplication::quit);
    QCoreApplication::exec();
    const CpuUse after = cpuUse();
    return {after.cpuMs - before.cpuMs, after.voluntarySwitches - before.voluntarySwitches};
}

void idleRow(int seconds)
{
    FakeClientSetup setup(BenchDocuments::status(100));
    CpuUse app{};
    {
        // Set before create, so that the manager starts out with the short interval.
        setup.env.timings.pollInterval = 5s;
        auto manager = DaemonManager::create(setup.env);
        if (!waitForDevices(*manager, 100))
            return;
        // The manager is destroyed at the end of this block, so its polling does not run into the
        // plain poller's figures.
        app = idleFor(seconds);
    }
    CpuUse bare{};
    {
        // A plain poller: a 5-second timer that runs the client and reads what it printed.
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QTimer timer;
        timer.setInterval(std::chrono::seconds(5));
        QObject::connect(&timer, &QTimer::timeout, &process, [&] {
            // One QProcess runs one program at a time, so a tick that finds the last run still
            // going is skipped.
            if (process.state() == QProcess::NotRunning)
                process.start(setup.client, {u"--socket=x"_s, u"status"_s, u"--json"_s});
        });
        QObject::connect(&process, &QProcess::finished, &process,
                         [&process] { (void)process.readAll(); });
        timer.start();
        bare = idleFor(seconds);
        timer.stop();
        // Lets a run still in progress finish, because destroying a running QProcess kills its
        // program.
        process.waitForFinished(5000);
    }
    // The nominal count for a five-second interval: 30 seconds make 6 polls.
    const double polls = seconds / 5.0;
    // A core offers 1000 ms a second, so the percentage is cpuMs / (seconds * 1000) * 100. For 60
    // ms over 30 s that is 0.2.
    const auto percent = [seconds](double cpuMs) { return cpuMs / (seconds * 10.0); };
    addRow(u"Idle, 100 devices, 5 s polling (%1 s; this process, children excluded)"_s.arg(seconds),
           QString::number(percent(app.cpuMs), 'f', 3) + u" % of a core, "_s +
               QString::number(app.voluntarySwitches / polls, 'f', 1) +
               u" context switches a poll"_s,
           u"QTimer + QProcess poller "_s + QString::number(percent(bare.cpuMs), 'f', 3) +
               u" %, "_s + QString::number(bare.voluntarySwitches / polls, 'f', 1) + u" a poll"_s,
           ratio(app.cpuMs, bare.cpuMs));
}

// The name includes the equals sign, so "--refreshes=50" yields 50. The first match wins, and the
// fallback applies only when the option is absent: text that is not a number gives 0.
int intOption(const QStringList& arguments, const QString& name, int fallback)
{
    for (const QString& argument : arguments) {
        if (argument.startsWith(name))
            return argument.mid(name.size()).toInt();
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int refreshes = intOption(arguments, u"--refreshes="_s, 1000);
    const int idleSeconds = intOption(arguments, u"--idle-seconds="_s, 30);
    QStringList only;
    // The last --only wins, and 7 is the length of that prefix. Names are compared exactly, so a
    // space after a comma would keep a name from matching.
    for (const QString& argument : arguments) {
        if (argument.startsWith(u"--only="_s))
            only = argument.mid(7).split(u',');
    }
    // With no --only option every measurement is wanted.
    const auto wanted = [&only](const QString& name) {
        return only.isEmpty() || only.contains(name);
    };

    QTemporaryDir work;
    if (wanted(u"runner"_s))
        runnerRows(work);
    double decode10k = 0;
    double decode100 = 0;
    // The refresh rows divide by the decode medians, so asking for refresh alone also runs the
    // decoding and adds its row.
    if (wanted(u"decode"_s) || wanted(u"refresh"_s))
        decodeRows(decode10k, decode100);
    if (wanted(u"refresh"_s)) {
        refreshRow(100, decode100, 60);
        refreshRow(10000, decode10k, 30);
    }
    if (wanted(u"idle"_s))
        idleRow(idleSeconds);
    // Last, so that nothing measured after it runs in a heap it has grown.
    if (wanted(u"memory"_s))
        memoryRow(refreshes);

    // A Markdown table on stdout; progress and errors went to stderr, so the output can be
    // redirected on its own.
    std::printf("| What | Measured | Anchor in the same run | Ratio |\n|---|---|---|---|\n");
    for (const Row& row : rows)
        std::printf("| %s | %s | %s | %s |\n", qPrintable(row.what), qPrintable(row.measured),
                    qPrintable(row.anchor), qPrintable(row.ratio));
    return 0;
}
