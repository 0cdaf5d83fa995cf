#pragma once

#include <QString>
#include <QStringList>

// Asks the system's service manager to start the daemon's job: both output streams to the
// null device, the app's own environment, the exit status and any launch failure ignored.
// Blocks until the tool has ended; call it from the work queue.
class ServiceStarter
{
public:
    static void start(const QString& toolPath, const QStringList& arguments);
};
