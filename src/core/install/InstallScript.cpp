#include "core/install/InstallScript.h"

#include "core/install/ServiceDefinition.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString copyCommand(const InstallScript::Copy& copy)
{
    return u"cp -- "_s + InstallScript::shellWord(copy.source) + u' ' +
           InstallScript::shellWord(copy.destination);
}

// The source is a file the user's own processes may change; what lands in the root-owned
// destination must be the file the app looked at, or it goes again.
QString verifyCommand(const PlatformProfile& profile, const InstallScript::Copy& copy)
{
    const QString destination = InstallScript::shellWord(copy.destination);
    return u"{ [ \"$("_s + profile.digestCommand + u" < "_s + destination +
           u" | cut -d ' ' -f 1)\" = "_s +
           InstallScript::shellWord(QString::fromLatin1(copy.sha256)) + u" ] || { rm -f "_s +
           destination + u"; printf '%s\\n' "_s +
           InstallScript::shellWord(InstallScript::changedLine(copy.source)) +
           u" >&2; false; }; }"_s;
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

QString InstallScript::build(const PlatformProfile& profile, const Copy& daemon, const Copy& client,
                             const Copy& serviceDefinition)
{
    const QString installedDaemon = shellWord(daemon.destination);
    const QString installedClient = shellWord(client.destination);
    QStringList commands{
        u"mkdir -p "_s + shellWord(profile.installDir),
        copyCommand(daemon),
        verifyCommand(profile, daemon),
        copyCommand(client),
        verifyCommand(profile, client),
        u"chmod +x "_s + installedDaemon,
        u"chmod +x "_s + installedClient,
        u"mkdir -p "_s + shellWord(profile.runDir),
        copyCommand(serviceDefinition),
        verifyCommand(profile, serviceDefinition),
    };
    switch (profile.serviceFormat) {
    case PlatformProfile::ServiceFormat::LaunchdPropertyList:
        commands << u"launchctl load "_s + shellWord(serviceDefinition.destination);
        break;
    case PlatformProfile::ServiceFormat::SystemdUnit:
        commands << u"systemctl daemon-reload"_s
                 << u"systemctl enable --now "_s +
                        shellWord(QFileInfo(serviceDefinition.destination).fileName());
        break;
    }
    return commands.join(u" && "_s);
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
