/*
 * Fills in one set of paths, names and commands per operating system and picks between them at
 * compile time. Each factory starts from a default profile and returns it by value, so a field it
 * leaves alone keeps its default. The installer reads these values to build its script and choose
 * its administrator tool.
 */
#include "core/PlatformProfile.h"

using namespace Qt::StringLiterals;

QString PlatformProfile::architectureSuffix(const QString& machineName) const
{
    // An exact, case-sensitive match; any other name, even an empty one, counts as amd64. With the
    // Linux profile "aarch64" gives "linux-arm64" and "x86_64" gives "linux-amd64".
    const bool arm = armMachineNames.contains(machineName);
    return architecturePrefix + (arm ? u"-arm64"_s : u"-amd64"_s);
}

PlatformProfile PlatformProfile::forMacOS()
{
    PlatformProfile p;
    p.systemName = u"macOS"_s;
    p.installDir = u"/Library/Application Support/Corvane"_s;
    p.architecturePrefix = u"darwin"_s;
    p.armMachineNames = {u"arm64"_s};
    p.systemSocket = u"/var/run/corvane.sock"_s;
    p.serviceLabel = u"com.corvane.daemon"_s;
    p.serviceManagerPath = u"/bin/launchctl"_s;
    // Copies serviceLabel as it is now, so the label must be set first.
    p.serviceStartArguments = {u"start"_s, p.serviceLabel};
    p.serviceFormat = ServiceFormat::LaunchdPropertyList;
    p.installerToolPath = u"/usr/bin/osascript"_s;
    p.serviceDefinitionPath = u"/Library/LaunchDaemons/com.corvane.daemon.plist"_s;
    p.packagedServiceDefinition = u"/../Resources/com.corvane.daemon.plist"_s;
    p.daemonStateFile = p.installDir + u"/state.json"_s;
    p.tunnelName = u"corvane0"_s;
    p.runDir = u"/var/run"_s;
    p.logPath = u"/Library/Logs/corvane-daemon.log"_s;
    // Goes unquoted into the install script, so the shell splits it into command and arguments.
    p.digestCommand = u"shasum -a 256"_s;
    return p;
}

PlatformProfile PlatformProfile::forLinux()
{
    PlatformProfile p;
    p.systemName = u"Linux"_s;
    p.installDir = u"/opt/corvane"_s;
    p.architecturePrefix = u"linux"_s;
    p.armMachineNames = {u"aarch64"_s, u"arm64"_s};
    p.systemSocket = u"/var/run/corvane.sock"_s;
    p.serviceLabel = u"com.corvane.daemon"_s;
    p.serviceManagerPath = u"/usr/bin/systemctl"_s;
    // One name for all three uses: the script enables and restarts the unit by the file name of
    // serviceDefinitionPath.
    const QString unit = u"corvane-daemon.service"_s;
    // Without --no-block, systemctl waits for the unit's start job or a password prompt.
    p.serviceStartArguments = {u"--no-block"_s, u"start"_s, unit};
    p.serviceFormat = ServiceFormat::SystemdUnit;
    p.installerToolPath = u"/usr/bin/pkexec"_s;
    p.serviceDefinitionPath = u"/etc/systemd/system/"_s + unit;
    p.packagedServiceDefinition = u"/../share/corvane/"_s + unit;
    // The administrator's folder: a package ships the same rule in /usr/share/polkit-1/rules.d.
    p.polkitRulePath = u"/etc/polkit-1/rules.d/50-corvane-daemon.rules"_s;
    p.daemonStateFile = u"/var/lib/corvane/state.json"_s;
    p.tunnelName = u"corvane0"_s;
    p.runDir = u"/var/run"_s;
    p.logPath = u"/var/log/corvane-daemon.log"_s;
    p.digestCommand = u"sha256sum"_s;
    return p;
}

PlatformProfile PlatformProfile::forThisSystem()
{
#ifdef Q_OS_MACOS
    return forMacOS();
#else
    return forLinux();
#endif
}
