#include "core/install/InstallScript.h"

#include "core/install/ServiceDefinition.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The source is a file the user's own processes may change; what lands in the root-owned
// destination must be the file the app looked at, or it goes again.
QString verifyCommand(const PlatformProfile& profile, const QString& installed,
                      const InstallScript::Copy& copy)
{
    const QString target = InstallScript::shellWord(installed);
    return u"{ [ \"$("_s + profile.digestCommand + u" < "_s + target +
           u" | cut -d ' ' -f 1)\" = "_s +
           InstallScript::shellWord(QString::fromLatin1(copy.sha256)) + u" ] || { rm -f -- "_s +
           target + u"; printf '%s\\n' "_s +
           InstallScript::shellWord(InstallScript::changedLine(copy.source)) +
           u" >&2; false; }; }"_s;
}

// A new copy never opens the old file for writing (a running daemon's is busy) and is never
// half there: it is written beside it, checked, then renamed over it.
QStringList installCommands(const PlatformProfile& profile, const InstallScript::Copy& copy,
                            const QString& mode)
{
    const QString destination = InstallScript::shellWord(copy.destination);
    if (copy.inPlace)
        return {u"chmod "_s + mode + u" -- "_s + destination};
    const QString temporary = InstallScript::temporaryName(copy.destination);
    const QString temporaryWord = InstallScript::shellWord(temporary);
    return {
        u"install -m "_s + mode + u" -- "_s + InstallScript::shellWord(copy.source) + u' ' +
            temporaryWord,
        verifyCommand(profile, temporary, copy),
        u"mv -f -- "_s + temporaryWord + u' ' + destination,
    };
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
                         u"install -d -m 0755 -- "_s + shellWord(profile.installDir)};
    commands << installCommands(profile, daemon, u"0755"_s);
    commands << installCommands(profile, client, u"0755"_s);
    commands << u"mkdir -p -- "_s + shellWord(profile.runDir);
    commands << installCommands(profile, serviceDefinition, u"0644"_s);
    if (polkitRule) {
        // polkit makes its rules folder (0700, its own); -p leaves that one as it is. The
        // temporary name does not end in ".rules", so polkit never reads a half-checked copy.
        commands << u"mkdir -p -- "_s + shellWord(QFileInfo(polkitRule->destination).path());
        commands << installCommands(profile, *polkitRule, u"0644"_s);
    }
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
