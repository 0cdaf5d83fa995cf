#pragma once

#include <QString>
#include <QStringList>

// The facts about the daemon's installation that differ by operating system. A plain value:
// the controller takes one at construction, tests build their own with temporary paths.
struct PlatformProfile
{
    QString systemName;
    // Where the installed daemon and client live (no architecture suffix on their names).
    QString installDir;
    // Executables shipped beside the app carry "-<prefix>-<arch>"; see architectureSuffix().
    QString architecturePrefix;
    QStringList armMachineNames;
    QString systemSocket;
    QString serviceLabel;
    // Starting the service job on demand: the tool and its arguments.
    QString serviceManagerPath;
    QStringList serviceStartArguments;
    // Installing the service with administrator rights.
    enum class ServiceFormat
    {
        LaunchdPropertyList, // run by osascript's "do shell script" with administrator rights
        SystemdUnit,         // run by pkexec as "/bin/sh -c"
    };
    ServiceFormat serviceFormat = ServiceFormat::LaunchdPropertyList;
    QString installerToolPath;
    // Where the service definition is installed, and the copy an app package may carry
    // (relative to the app's folder, ".." left as it is).
    QString serviceDefinitionPath;
    QString packagedServiceDefinition;
    // The polkit rule that lets an active local session start the service without a password;
    // empty where the service manager does not ask polkit.
    QString polkitRulePath;
    QString daemonStateFile;
    QString tunnelName;
    // Created by the installation script before the service definition is installed.
    QString runDir;
    QString logPath;
    // Prints the SHA-256 of its standard input, hex first.
    QString digestCommand;

    // "darwin-arm64" / "linux-amd64" and the like, from the uname machine name.
    QString architectureSuffix(const QString& machineName) const;

    static PlatformProfile forMacOS();
    static PlatformProfile forLinux();
    // The profile of the system this binary was built for.
    static PlatformProfile forThisSystem();
};
