#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

class RunInterrupt;

// Asks the system's service manager to start the daemon's job: both output streams to the
// null device, the app's own environment, the exit status and any launch failure ignored.
// Blocks until the tool has ended, the time limit has passed (the tool is then ended like a
// client run over its limit) or the interrupt is triggered; call it from the work queue.
class ServiceStarter
{
public:
    static void start(const QString& toolPath, const QStringList& arguments,
                      std::chrono::duration<double> timeout,
                      const RunInterrupt* interrupt = nullptr);
};
