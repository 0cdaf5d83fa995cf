#include "core/install/InstallScript.h"

#include "core/install/ServiceDefinition.h"

#include <QFileInfo>
#include <QList>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString failWith(const QString& line)
{
    return u"{ printf '%s\\n' "_s + InstallScript::shellWord(line) + u" >&2; false; }"_s;
}

// The source is a file the user's own processes may change; what lands in the root-owned
// destination must be the file the app looked at, or it goes again.
QString verifyCommand(const PlatformProfile& profile, const QString& installed,
                      const InstallScript::Copy& copy)
{
    const QString target = InstallScript::shellWord(installed);
    return u"{ [ \"$("_s + profile.digestCommand + u" < "_s + target +
           u" | cut -d ' ' -f 1)\" = "_s +
           InstallScript::shellWord(QString::fromLatin1(copy.sha256)) + u" ] || "_s +
           failWith(InstallScript::changedLine(copy.source)) + u"; }"_s;
}

// Copies one source to its temporary name, which only root can read until it is verified.
// The name is looked at first so that nothing but a regular file is ever opened (a FIFO would
// block the open, a device may act on it); what was opened is looked at again through its
// descriptor, so a swap between the two is refused too. At most the bytes digested are read:
// a file that grows, or a link to one without end, cannot fill the disk.
QStringList stageCommands(const PlatformProfile& profile, const InstallScript::Copy& copy,
                          const QString& mode)
{
    const QString source = InstallScript::shellWord(copy.source);
    const QString temporary =
        InstallScript::shellWord(InstallScript::temporaryName(copy.destination));
    const QString refused = failWith(InstallScript::refusedLine(copy.source));
    return {
        u"{ [ -f "_s + source + u" ] && [ ! -h "_s + source + u" ] || "_s + refused + u"; }"_s,
        u"rm -f -- "_s + temporary,
        u"{ { [ -f /dev/fd/3 ] || "_s + refused + u"; } && head -c "_s +
            QString::number(copy.size) + u" <&3 > "_s + temporary + u"; } 3< "_s + source,
        verifyCommand(profile, InstallScript::temporaryName(copy.destination), copy),
        u"chmod "_s + mode + u" -- "_s + temporary,
    };
}

// A new copy never opens the old file for writing (a running daemon's is busy) and is never
// half there: it is renamed over it whole.
QString commitCommand(const InstallScript::Copy& copy, const QString& mode)
{
    const QString destination = InstallScript::shellWord(copy.destination);
    if (copy.inPlace)
        return u"chmod "_s + mode + u" -- "_s + destination;
    return u"mv -f -- "_s +
           InstallScript::shellWord(InstallScript::temporaryName(copy.destination)) + u' ' +
           destination;
}

} // namespace

QString InstallScript::shellWord(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

QString InstallScript::appleScriptLiteral(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

QString InstallScript::changedLine(const QString& source)
{
    return u"corvane: "_s + source + u" changed during installation"_s;
}

QString InstallScript::refusedLine(const QString& source)
{
    return u"corvane: "_s + source + u" is not a regular file"_s;
}

QString InstallScript::temporaryName(const QString& destination)
{
    const QFileInfo info(destination);
    return info.path() + u"/."_s + info.fileName() + u".new"_s;
}

QString InstallScript::build(const PlatformProfile& profile, const Copy& daemon, const Copy& client,
                             const Copy& serviceDefinition, const std::optional<Copy>& polkitRule)
{
    // Modes are set explicitly and the umask fixed: whatever the app was started with, users
    // can run the client, and only root can change what root runs.
    QStringList commands{u"umask 022"_s,
                         u"install -d -m 0755 -- "_s + shellWord(profile.installDir),
                         u"mkdir -p -- "_s + shellWord(profile.runDir)};
    // polkit makes its rules folder (0700, its own); -p leaves that one as it is. The
    // temporary name does not end in ".rules", so polkit never reads a half-checked copy.
    if (polkitRule)
        commands << u"mkdir -p -- "_s + shellWord(QFileInfo(polkitRule->destination).path());

    QList<std::pair<const Copy*, QString>> files{
        {&daemon, u"0755"_s}, {&client, u"0755"_s}, {&serviceDefinition, u"0644"_s}};
    if (polkitRule)
        files.append({&*polkitRule, u"0644"_s});
    QStringList temporaries;
    for (const auto& [copy, mode] : files) {
        if (!copy->inPlace)
            temporaries << shellWord(temporaryName(copy->destination));
    }
    // Every file is staged and verified before the first is renamed into place, so a refused
    // or changed one leaves the installed set as it was.
    if (!temporaries.isEmpty()) {
        commands << u"trap "_s + shellWord(u"rm -f -- "_s + temporaries.join(u' ')) + u" EXIT"_s
                 << u"trap 'exit 1' HUP INT TERM"_s << u"umask 077"_s;
        for (const auto& [copy, mode] : files) {
            if (!copy->inPlace)
                commands << stageCommands(profile, *copy, mode);
        }
        commands << u"umask 022"_s;
    }
    for (const auto& [copy, mode] : files)
        commands << commitCommand(*copy, mode);
    if (!temporaries.isEmpty())
        commands << u"trap - EXIT HUP INT TERM"_s;

    switch (profile.serviceFormat) {
    case PlatformProfile::ServiceFormat::LaunchdPropertyList: {
        // Unloading a job that is not loaded fails, and is no failure here.
        const QString plist = shellWord(serviceDefinition.destination);
        commands << u"{ launchctl unload "_s + plist + u" 2>/dev/null || true; }"_s
                 << u"launchctl load "_s + plist;
        return commands.join(u" && "_s);
    }
    case PlatformProfile::ServiceFormat::SystemdUnit:
        break;
    }
    const QString unit = shellWord(QFileInfo(serviceDefinition.destination).fileName());
    // Restart, not start: a daemon already running keeps its old executable until then.
    commands << u"systemctl daemon-reload"_s << u"systemctl enable "_s + unit
             << u"systemctl restart "_s + unit;
    // pkexec's 126 and 127 mean the user backed out; the script's own (a command that could
    // not run) must not read as that.
    return commands.join(u" && "_s) +
           u" || { status=$?; case $status in 126|127) exit 1;; esac; exit $status; }"_s;
}

QStringList InstallScript::toolCommandLine(const PlatformProfile& profile, const QString& script)
{
    switch (profile.serviceFormat) {
    case PlatformProfile::ServiceFormat::SystemdUnit:
        return {profile.installerToolPath, u"/bin/sh"_s, u"-c"_s, script};
    case PlatformProfile::ServiceFormat::LaunchdPropertyList:
        break;
    }
    return {profile.installerToolPath, u"-e"_s,
            u"do shell script "_s + appleScriptLiteral(script) +
                u" with administrator privileges"_s};
}
