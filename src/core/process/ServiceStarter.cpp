/*
 * Launches the tool in its own process group and then blocks until it ends, the timeout passes or
 * the interrupt fires.
 */
#include "core/process/ServiceStarter.h"

#include "core/process/ChildProcess.h"
#include "core/process/Posix.h"
#include "core/process/RunInterrupt.h"

#include <QFile>

void ServiceStarter::start(const QString& toolPath, const QStringList& arguments,
                           std::chrono::duration<double> timeout, const RunInterrupt* interrupt)
{
    if (interrupt && interrupt->isTriggered())
        return;
    const QByteArray tool = QFile::encodeName(toolPath);
    auto started =
        ChildProcess::start(tool, Posix::commandLine({tool}, arguments), Posix::ChildEnvironment(),
                            ChildProcess::Output::NullDevice, ChildProcess::Group::Own);
    auto* child = std::get_if<ChildProcess>(&started);
    if (!child)
        return; // the login is attempted anyway
    QByteArray none;
    // Nothing arrives to collect, so this call only waits; with -1 for the descriptor, just the
    // tool's end or the deadline stops it.
    child->collectOutput(Posix::deadlineAfter(timeout), none, 0, interrupt ? interrupt->fd() : -1);
}
