/*
 * Switches autostart on and off by writing or removing one desktop file under the config folder.
 * Its presence is the whole setting: isEnabled does not read the contents. enable rewrites the
 * file each time, so a changed executable path is picked up. execArgument prepares that path for
 * the Exec line in steps whose order matters.
 */
#include "app/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

AutostartEntry::AutostartEntry(QString configHome) : m_configHome(std::move(configHome)) {}

QString AutostartEntry::configHomeFromEnvironment()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid and must be ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString AutostartEntry::filePath() const
{
    return m_configHome + QStringLiteral("/autostart/") + fileName;
}

bool AutostartEntry::isEnabled() const
{
    return QFileInfo::exists(filePath());
}

// For /opt/my $app the space calls for quotes and the $ gets a backslash, giving "/opt/my \$app";
// the last step doubles that backslash, giving "/opt/my \\$app".
QString AutostartEntry::execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    // Field codes start with %; a literal one is doubled.
    quoted.replace(u'%', QStringLiteral("%%"));
    // Looks at the original argument; a % alone needs no quotes, since doubling it is enough.
    const bool needsQuotes = std::any_of(argument.cbegin(), argument.cend(),
                                         [](QChar c) { return reserved.contains(c); });
    if (needsQuotes) {
        QString inner;
        for (QChar c : quoted) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                inner += u'\\';
            inner += c;
        }
        quoted = u'"' + inner + u'"';
    }
    // The Exec value is itself a string value, whose backslashes are escaped once more.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

QString AutostartEntry::contents(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Corvane Network\n"
                          "Comment=Private mesh network in the tray\n"
                          "Exec=%1\n"
                          "Icon=corvane-network\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

QString AutostartEntry::enable(const QString& executable) const
{
    const QString folder = QFileInfo(filePath()).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create ") + folder;
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The result is not checked here, because QSaveFile remembers a failed write and commit then
    // fails, leaving an earlier entry untouched.
    file.write(contents(executable).toUtf8());
    if (!file.commit())
        return file.errorString();
    return {};
}

QString AutostartEntry::disable() const
{
    QFile file(filePath());
    // A missing file is already the wanted result, so disabling twice succeeds.
    if (!file.exists() || file.remove())
        return {};
    return file.errorString();
}
