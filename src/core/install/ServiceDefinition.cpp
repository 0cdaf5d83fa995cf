#include "core/install/ServiceDefinition.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString xmlText(const QString& value)
{
    return value.toHtmlEscaped();
}

QString element(const QString& name, const QString& value, int indent)
{
    return QString(indent, u' ') + u'<' + name + u'>' + xmlText(value) + u"</"_s + name + u">\n"_s;
}

// Specifiers (%) are systemd's own, and so are variables ($) in the arguments (not in the
// program's path); a word with white space or quotes is one double-quoted word, not split.
QString unitWord(QString word, bool isProgram)
{
    word.replace(u'%', u"%%"_s);
    if (!isProgram)
        word.replace(u'$', u"$$"_s);
    const bool needsQuotes = word.isEmpty() || std::any_of(word.cbegin(), word.cend(), [](QChar c) {
                                 return c.isSpace() || c == u'"' || c == u'\'' || c == u'\\';
                             });
    if (!needsQuotes)
        return word;
    word.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'\n', u"\\n"_s);
    return u'"' + word + u'"';
}

// The state file's folder as systemd's StateDirectory= names it (relative to /var/lib), or
// none when the folder lies elsewhere or is no plain word.
QString stateDirectory(const QString& stateFile)
{
    static const QString stateRoot = u"/var/lib/"_s;
    const QString folder = stateFile.left(stateFile.lastIndexOf(u'/'));
    if (!folder.startsWith(stateRoot))
        return {};
    const QString relative = folder.mid(stateRoot.size());
    const bool plain = !relative.isEmpty() && !relative.split(u'/').contains(u".."_s) &&
                       std::all_of(relative.cbegin(), relative.cend(), [](QChar c) {
                           return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                  (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.' ||
                                  c == u'/';
                       });
    return plain ? relative : QString();
}

// Paths after "append:" are taken whole; only specifiers need escaping.
QString unitPath(QString path)
{
    return path.replace(u'%', u"%%"_s);
}

// A double-quoted JavaScript string literal.
QString javaScriptString(const QString& text)
{
    QString literal = u"\""_s;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar(0x2028) || c == QChar(0x2029)) {
            literal += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
            continue;
        }
        if (c == u'"' || c == u'\\')
            literal += u'\\';
        literal += c;
    }
    return literal + u'"';
}

} // namespace

QString ServiceDefinition::text(const PlatformProfile& profile)
{
    switch (profile.serviceFormat) {
    case PlatformProfile::ServiceFormat::SystemdUnit:
        return systemdUnit(profile);
    case PlatformProfile::ServiceFormat::LaunchdPropertyList:
        break;
    }
    return launchdPropertyList(profile);
}

QString ServiceDefinition::installedDaemon(const PlatformProfile& profile)
{
    return profile.installDir + u"/corvane-daemon"_s;
}

QString ServiceDefinition::installedClient(const PlatformProfile& profile)
{
    return profile.installDir + u"/corvane"_s;
}

QStringList ServiceDefinition::daemonCommandLine(const PlatformProfile& profile)
{
    return {installedDaemon(profile), u"--state="_s + profile.daemonStateFile,
            u"--socket="_s + profile.systemSocket, u"--tun="_s + profile.tunnelName,
            u"--no-telemetry"_s};
}

QString ServiceDefinition::launchdPropertyList(const PlatformProfile& profile)
{
    QString text = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\">\n"
                   "<dict>\n"_s;
    text += element(u"key"_s, u"Label"_s, 4) + element(u"string"_s, profile.serviceLabel, 4);
    text += element(u"key"_s, u"Program"_s, 4) + element(u"string"_s, installedDaemon(profile), 4);
    text += element(u"key"_s, u"ProgramArguments"_s, 4) + u"    <array>\n"_s;
    for (const QString& argument : daemonCommandLine(profile))
        text += element(u"string"_s, argument, 8);
    text += u"    </array>\n"_s;
    text += element(u"key"_s, u"RunAtLoad"_s, 4) + u"    <true/>\n"_s;
    text += element(u"key"_s, u"KeepAlive"_s, 4) + u"    <true/>\n"_s;
    text += element(u"key"_s, u"EnvironmentVariables"_s, 4) + u"    <dict>\n"_s +
            element(u"key"_s, u"BROWSER"_s, 8) + element(u"string"_s, u"echo"_s, 8) +
            u"    </dict>\n"_s;
    text += element(u"key"_s, u"StandardOutPath"_s, 4) + element(u"string"_s, profile.logPath, 4);
    text += element(u"key"_s, u"StandardErrorPath"_s, 4) + element(u"string"_s, profile.logPath, 4);
    text += u"</dict>\n</plist>"_s;
    return text;
}

QString ServiceDefinition::systemdUnit(const PlatformProfile& profile)
{
    QStringList command;
    for (const QString& word : daemonCommandLine(profile))
        command.append(unitWord(word, command.isEmpty()));
    const QString log = unitPath(profile.logPath);
    // Nothing else makes the state file's folder on a fresh system; systemd keeps it across
    // stops and restarts.
    const QString state = stateDirectory(profile.daemonStateFile);
    const QString stateLine = state.isEmpty() ? QString() : u"StateDirectory="_s + state + u'\n';
    // The socket stays at the system socket path the client looks for, so no RuntimeDirectory:
    // systemd would remove it, and the socket with it, when the service stops.
    return u"[Unit]\n"
           "Description=Corvane Network daemon\n"
           "After=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart="_s +
           command.join(u' ') + u'\n' + stateLine +
           u"Restart=always\n"
           "Environment=BROWSER=echo\n"
           "StandardOutput=append:"_s +
           log +
           u"\n"
           "StandardError=append:"_s +
           log +
           u"\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n"_s;
}

QString ServiceDefinition::systemdUnitName(const PlatformProfile& profile)
{
    return QFileInfo(profile.serviceDefinitionPath).fileName();
}

QString ServiceDefinition::polkitRule(const PlatformProfile& profile)
{
    // systemd asks polkit for manage-units with the unit and the verb as details; a normal
    // user's start of the service otherwise waits for an administrator's password.
    return u"// Corvane Network: a user at this computer, in the active session, may start its\n"
           "// daemon without an administrator's password. Stopping, restarting, enabling\n"
           "// or changing it still asks.\n"
           "polkit.addRule(function(action, subject) {\n"
           "    if (action.id == \"org.freedesktop.systemd1.manage-units\" &&\n"
           "        action.lookup(\"unit\") == "_s +
           javaScriptString(systemdUnitName(profile)) +
           u" &&\n"
           "        action.lookup(\"verb\") == \"start\" &&\n"
           "        subject.active && subject.local) {\n"
           "        return polkit.Result.YES;\n"
           "    }\n"
           "});\n"_s;
}
