// The simulated daemon: serves the simulated client on a Unix-domain socket, or, with
// "issue-key", asks the running one for a fresh auth key.

#include "PeerGenerator.h"
#include "SimClient.h"
#include "SimDaemonOptions.h"
#include "SimDaemonServer.h"
#include "SimDaemonService.h"
#include "core/process/TerminationSignalWatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Runs the daemon, or sends one request to a daemon that is already running, according to the
// parsed mode. serve fills the world's settings from the options, loads the saved state if a path
// was given, builds the world, and puts the service and then the socket server on top of it. Only
// after listen succeeds does it seed, watch for termination signals and enter the event loop.
// Start-up failures are logged to stderr and return 1; a command line that cannot be parsed
// returns 2.
void logLine(const QString& line)
{
    std::fprintf(stderr, "corvane-daemon: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int serve(const SimDaemonOptions& options)
{
    WorldSettings settings;
    settings.productionServer = options.productionServer;
    settings.developmentServer = options.developmentServer;
    settings.peerCount = options.peers;
    settings.startingMs = options.startingMs;
    settings.machineName = PeerGenerator::dnsLabel(QSysInfo::machineHostName());

    // Without a state path this stays empty and so does the object below, which makes a fresh
    // world kept in memory.
    std::optional<SimStateFile> stateFile;
    QJsonObject state;
    if (!options.statePath.isEmpty()) {
        stateFile.emplace(QFileInfo(options.statePath).absoluteFilePath());
        auto loaded = stateFile->load();
        if (const auto* problem = std::get_if<QString>(&loaded)) {
            logLine(u"error: "_s + *problem);
            return 1;
        }
        state = std::get<QJsonObject>(loaded);
    }
    auto world = SimulatedWorld::fromJson(state, settings, now());
    if (const auto* problem = std::get_if<QString>(&world)) {
        logLine(u"error: %1: %2"_s.arg(stateFile->path(), *problem));
        return 1;
    }

    SimDaemonService service(std::get<SimulatedWorld>(std::move(world)), stateFile, &now, &logLine);
    SimDaemonServer server(service, &logLine);
    if (const auto problem = server.listen(options.socketPath)) {
        logLine(u"error: "_s + *problem);
        return 1;
    }
    // Seeded only once the socket is ours, so a refused second daemon never writes the state.
    if (options.demoSeed) {
        // A failed seed is only logged; the daemon goes on serving.
        if (const auto problem = service.seedDemo())
            logLine(u"error: "_s + *problem);
    }

    // A client that goes away mid-answer must not end the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    // Declared after server, so it is destroyed first and cannot signal a server that is gone.
    TerminationSignalWatcher termination;
    QObject::connect(&termination, &TerminationSignalWatcher::terminationRequested, &server,
                     [&server](int number) {
                         logLine(u"stopping on signal %1"_s.arg(number));
                         // Closes the server before leaving the loop; quit then lets exec return
                         // and serve unwind its locals.
                         server.close();
                         QCoreApplication::quit();
                     });
    logLine(u"listening on %1 (%2)"_s.arg(QFileInfo(options.socketPath).absoluteFilePath(),
                                          stateFile ? u"state in "_s + stateFile->path()
                                                    : u"state in memory only"_s));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    auto parsed = SimDaemonOptions::parse(QCoreApplication::arguments().mid(1));
    if (const auto* problem = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "%s\n", problem->toUtf8().constData());
        return 2;
    }
    const SimDaemonOptions& options = std::get<SimDaemonOptions>(parsed);
    switch (options.mode) {
    case SimDaemonOptions::Mode::Help: {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        std::fputs(SimDaemonOptions::usage(program).toUtf8().constData(), stdout);
        return 0;
    }
    case SimDaemonOptions::Mode::IssueKey: {
        // Goes through the socket rather than opening the state file, so the running daemon's
        // world, the one that clients use, learns of the key.
        SimProtocol::Request request;
        request.operation = SimProtocol::Operation::IssueKey;
        request.network = options.network;
        request.account = options.account;
        return SimClient(options.socketPath).exchange(request, stdout, stderr);
    }
    // Leaves the switch for serve, the one mode that stays running.
    case SimDaemonOptions::Mode::Serve:
        break;
    }
    return serve(options);
}
