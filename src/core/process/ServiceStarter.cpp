#include "core/process/ServiceStarter.h"

#include "core/process/ChildProcess.h"
#include "core/process/RunInterrupt.h"

#include <QFile>

#include <algorithm>

extern char** environ;

void ServiceStarter::start(const QString& toolPath, const QStringList& arguments, double timeout,
                           const RunInterrupt* interrupt)
{
    if (interrupt && interrupt->isTriggered())
        return;
    const QByteArray tool = QFile::encodeName(toolPath);
    QByteArrayList argv{tool};
    for (const QString& argument : arguments)
        argv.append(argument.toLocal8Bit());
    QByteArrayList environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.append(QByteArray(*entry));

    auto started = ChildProcess::start(tool, argv, environment, ChildProcess::Output::NullDevice,
                                       ChildProcess::Group::Own);
    auto* child = std::get_if<ChildProcess>(&started);
    if (!child)
        return; // the login is attempted anyway
    const double seconds = timeout > 0 ? std::min(timeout, 1e8) : 0.0;
    const auto deadline =
        ChildProcess::Clock::now() + std::chrono::duration_cast<ChildProcess::Clock::duration>(
                                         std::chrono::duration<double>(seconds));
    QByteArray none;
    child->collectOutput(deadline, none, 0, interrupt ? interrupt->fd() : -1);
}
