// Resident memory of the whole app (controller, tray shell, menu view) while it polls the
// simulated daemon many times quickly: at start, after 100 polls and after 1,000, so growth
// per poll shows. Runs on the offscreen platform with no tray host (the window stands in).
//
// usage: bench_tray_memory [PEERS] [POLLS]
#include "app/CorvaneApp.h"
#include "core/DaemonManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Returns the VmRSS figure of this process in megabytes, or -1 when the status file cannot be
// opened or has no such line.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // Cuts the six-character label and keeps the first word: "VmRSS: 204800 kB" gives 204800,
        // and dividing by 1024 gives 200.0.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    // The platform plugin is chosen while QApplication is constructed, so this has to be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // Declared first and so destroyed last, after the app and the daemon whose socket and settings
    // lie inside it.
    QTemporaryDir dir;
    qputenv("HOME", (dir.path() + "/home").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (dir.path() + "/run").toUtf8());
    QApplication app(argc, argv);
    const int peers = argc > 1 ? atoi(argv[1]) : 100;
    const int polls = argc > 2 ? atoi(argv[2]) : 1000;

    DaemonEnvironment env = DaemonEnvironment::system();
    env.homeDir = dir.path() + "/home";
    env.settingsFile = dir.path() + "/settings.ini";
    env.profile.systemSocket = dir.path() + "/none.sock";
    env.timings.pollInterval = std::chrono::milliseconds(20);
    const QString socket = env.homeDir + "/.corvane/corvane.sock";
    QDir().mkpath(env.homeDir + "/.corvane");
    QDir().mkpath(dir.path() + "/run");

    const QString suffix = env.profile.architectureSuffix(env.machineName);
    QProcess daemon;
    daemon.start(env.applicationDir + "/corvane-daemon-" + suffix,
                 {"--socket=" + socket, "--peers=" + QString::number(peers), "--demo-seed"});
    daemon.waitForStarted();
    QProcess probe;
    // Tries the status command up to 100 times, 100 ms apart, until one exits with 0, so that the
    // app's first polls find a daemon that answers.
    for (int i = 0; i < 100; ++i) {
        probe.start(env.applicationDir + "/corvane-" + suffix, {"--socket=" + socket, "status"});
        probe.waitForFinished();
        if (probe.exitCode() == 0)
            break;
        QThread::msleep(100);
    }

    CorvaneApp::setIdentity(QStringLiteral("bench"));
    CorvaneApp::Options options;
    options.environment = env;
    options.instanceFolder = dir.path() + "/run";
    CorvaneApp corvane(options);
    corvane.start();
    int seen = 0;
    std::printf("peers %d: RSS at start %.1f MB\n", peers, residentMegabytes());
    // Each devicesChanged signal counts as one poll. With the default of 1000, lines are printed
    // at 1, 100, 500 and 1000.
    QObject::connect(corvane.daemon(), &DaemonManager::devicesChanged, &app, [&] {
        ++seen;
        if (seen == 1 || seen == 100 || seen == polls / 2 || seen == polls) {
            std::printf("peers %d: RSS after %d polls %.1f MB (%d devices shown)\n", peers, seen,
                        residentMegabytes(), int(corvane.daemon()->devices().size()));
            std::fflush(stdout);
        }
        // The zero timer lets this handler and the code that emitted the signal return before the
        // event loop is told to quit.
        if (seen == polls)
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    const int code = app.exec();
    daemon.terminate();
    daemon.waitForFinished();
    return code;
}
