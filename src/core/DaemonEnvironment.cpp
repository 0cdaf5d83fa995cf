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
    // Development runs (the demo's simulator) name the folder searched first; an installation
    // still goes to the platform's own folder.
    const QString installDir = qEnvironmentVariable("CORVANE_INSTALL_DIR");
    if (QDir::isAbsolutePath(installDir))
        env.profile.installDir = QDir::cleanPath(installDir);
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
