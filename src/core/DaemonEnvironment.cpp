#include "core/DaemonEnvironment.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/utsname.h>

DaemonEnvironment DaemonEnvironment::system()
{
    DaemonEnvironment env;
    env.homeDir = QDir::homePath();
    env.applicationDir = QCoreApplication::applicationDirPath();
    if (env.applicationDir.isEmpty())
        env.applicationDir = QStringLiteral(".");
    env.machineName = machineHardwareName();
    env.developerBuildDir = QStringLiteral(CORVANE_DEVELOPER_BUILD_DIR);
    env.profile = PlatformProfile::forThisSystem();
    return env;
}

QString DaemonEnvironment::machineHardwareName()
{
    struct utsname info
    {
    };
    if (uname(&info) != 0)
        return {};
    return QString::fromLocal8Bit(info.machine);
}
