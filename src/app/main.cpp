#include "app/AppCommandLine.h"
#include "app/AutostartEntry.h"
#include "app/CorvaneApp.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "core/DaemonEnvironment.h"
#include "core/DaemonManager.h"
#include "core/PlatformProfile.h"
#include "core/process/TerminationSignalWatcher.h"

#include <QApplication>
#include <QLocale>
#include <QTextStream>

namespace {

const QString version = QStringLiteral(CORVANE_VERSION);

// Installs the daemon found at start-up as a system service, then exits: 0 when installed,
// else 1 with the reason.
int installDaemon(int argc, char* argv[])
{
    QCoreApplication core(argc, argv);
    CorvaneApp::setIdentity(version);
    DaemonEnvironment environment = DaemonEnvironment::system();
    // The service runs as root from the platform's folder, never from one an environment
    // setting named for development.
    environment.profile.installDir = PlatformProfile::forThisSystem().installDir;
    auto daemon = DaemonManager::create(std::move(environment));
    daemon->installAndStartDaemon([daemon = daemon.get()](bool installed) {
        if (!installed) {
            const QString reason = daemon->errorMessage().value_or(QStringLiteral("not installed"));
            QTextStream(stderr) << "Cannot install the daemon: " << reason << '\n';
        }
        QCoreApplication::exit(installed ? 0 : 1);
    });
    return core.exec();
}

int setAutostart(int argc, char* argv[], bool enabled)
{
    QCoreApplication core(argc, argv);
    const AutostartEntry entry(AutostartEntry::configHomeFromEnvironment());
    const QString error =
        enabled ? entry.enable(QCoreApplication::applicationFilePath()) : entry.disable();
    QTextStream out(error.isEmpty() ? stdout : stderr);
    if (!error.isEmpty()) {
        out << "Cannot change the autostart entry " << entry.filePath() << ": " << error << '\n';
        return 1;
    }
    out << (enabled ? "Autostart on: " : "Autostart off: ") << entry.filePath() << '\n';
    return 0;
}

int run(int argc, char* argv[], std::optional<SingleInstance::Request> request)
{
#ifdef Q_OS_LINUX
    const QByteArray platform =
        AppCommandLine::platformFor(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
#endif
    QApplication app(argc, argv);
    CorvaneApp::setIdentity(version);
    const Translations translations(QLocale::system().uiLanguages());
    CorvaneApp::Options options;
    options.environment = DaemonEnvironment::system();
    CorvaneApp corvane(std::move(options));
    // A logout ends the app as its Quit command does.
    TerminationSignalWatcher termination;
    QObject::connect(&termination, &TerminationSignalWatcher::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });
    if (!corvane.start(request)) {
        QObject::connect(&corvane, &CorvaneApp::handedOff, &app, [](bool delivered) {
            if (!delivered)
                QTextStream(stderr) << SingleInstance::notAnsweringText() << '\n';
            QCoreApplication::exit(delivered ? 0 : 1);
        });
    }
    return app.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    // Decided before any window system is touched, so --help works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto action = AppCommandLine::parse(arguments, version);
    if (const auto* exit = std::get_if<AppCommandLine::Exit>(&action)) {
        QTextStream(exit->toStandardError ? stderr : stdout) << exit->text;
        return exit->code;
    }
    if (const auto* autostart = std::get_if<AppCommandLine::SetAutostart>(&action))
        return setAutostart(argc, argv, autostart->enabled);
    if (std::holds_alternative<AppCommandLine::InstallDaemon>(action))
        return installDaemon(argc, argv);
    // The auth key window opens in the running app, started now if need be.
    if (std::holds_alternative<AppCommandLine::ShowAuthKeyWindow>(action))
        return run(argc, argv, SingleInstance::Request::ShowAuthKeyWindow);
    return run(argc, argv, std::nullopt);
}
