#include "core/install/DaemonInstaller.h"

#include "core/install/InstallScript.h"
#include "core/install/ServiceDefinition.h"
#include "core/process/ChildProcess.h"
#include "core/process/Posix.h"
#include "core/process/RunInterrupt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Read in windows this large and cut back to the kept tail after each: room for everything a
// pipe can still hold when the tool ends (1 MiB at most, unprivileged), so its last lines,
// which say why it failed, are never the part left unread.
constexpr qsizetype readWindow = qsizetype(1024) * 1024 + DaemonInstaller::keptOutput;

// The last keptOutput bytes at most, from the start of a line (or of a character) on. Moved
// to the front in place, so the buffer is reused for the next window, never reallocated.
void keepTail(QByteArray& output)
{
    if (output.size() <= DaemonInstaller::keptOutput)
        return;
    const char* tail = output.constData() + output.size() - DaemonInstaller::keptOutput;
    const char* end = output.constData() + output.size();
    const char* newline = static_cast<const char*>(std::memchr(tail, '\n', end - tail));
    if (newline && newline + 1 < end) {
        tail = newline + 1;
    } else {
        while (tail < end && (uchar(*tail) & 0xc0) == 0x80)
            ++tail;
    }
    const qsizetype kept = end - tail;
    std::memmove(output.data(), tail, std::size_t(kept));
    output.truncate(kept);
}

// The tool's output until it ends, however long the prompt stays open, bounded in memory; or
// until interruptFd (when not -1) turns readable.
QByteArray collectTail(ChildProcess& child, int interruptFd)
{
    QByteArray output;
    for (;;) {
        const ChildProcess::Ending ending = child.collectOutput(
            ChildProcess::Clock::time_point::max(), output, readWindow, interruptFd);
        keepTail(output);
        if (ending != ChildProcess::Ending::OverLimit)
            return output;
    }
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat first;
    struct stat second;
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The copy of one executable, its digest still to take, or why there is nothing to copy.
std::variant<InstallScript::Copy, QString> executableCopy(const QString& what, const QString& found,
                                                          const QString& destination)
{
    if (found.isEmpty())
        return u"no "_s + what + u" was found to install"_s;
    // The script carries paths in UTF-8; one that does not survive that names another file.
    const auto passable = [](const QString& path) {
        return !path.contains(QChar(0)) && QFile::decodeName(QFile::encodeName(path)) == path;
    };
    if (!passable(found))
        return u"the path of the "_s + what + u" cannot be passed to the installer: "_s + found;
    const QFileInfo info(found);
    if (!info.isFile())
        return u"the "_s + what + u" was not found at "_s + found;
    // The script takes nothing through a link, so a link the app found is followed here.
    const QString source = info.isSymLink() ? info.canonicalFilePath() : found;
    if (!passable(source))
        return u"the path of the "_s + what + u" cannot be passed to the installer: "_s + source;
    // Repairing from the installed copy: copying it onto itself would fail.
    return InstallScript::Copy{source, destination, {}, 0, sameFile(source, destination)};
}

} // namespace

DaemonInstaller::DaemonInstaller(PlatformProfile profile, QString daemonPath, QString cliPath,
                                 QString applicationDir, QString stateDir)
    : m_profile(std::move(profile)), m_daemonPath(std::move(daemonPath)),
      m_cliPath(std::move(cliPath)), m_applicationDir(std::move(applicationDir)),
      m_stateDir(std::move(stateDir))
{
    if (m_applicationDir.isEmpty())
        m_applicationDir = u"."_s;
}

QString DaemonInstaller::writtenServiceDefinition() const
{
    return m_stateDir + u"/service/"_s + QFileInfo(m_profile.serviceDefinitionPath).fileName();
}

std::variant<ServiceDefinitionSource::File, QString>
DaemonInstaller::serviceDefinitionSource() const
{
    if (auto packaged = ServiceDefinitionSource::trustedPackaged(
            m_applicationDir + m_profile.packagedServiceDefinition))
        return *std::move(packaged);
    return ServiceDefinitionSource::writePrivate(
        m_stateDir, u"service"_s, QFileInfo(m_profile.serviceDefinitionPath).fileName(),
        ServiceDefinition::text(m_profile).toUtf8());
}

InstallOutcome DaemonInstaller::run(const RunInterrupt* interrupt) const
{
    const InstallOutcome::Tool tool =
        m_profile.serviceFormat == PlatformProfile::ServiceFormat::SystemdUnit
            ? InstallOutcome::Tool::Pkexec
            : InstallOutcome::Tool::AppleScript;
    const auto notStarted = [tool](QString reason) {
        return InstallOutcome{InstallOutcome::NotStarted{std::move(reason)}, tool};
    };

    // Nothing to install is said before any prompt.
    auto daemon =
        executableCopy(u"daemon"_s, m_daemonPath, ServiceDefinition::installedDaemon(m_profile));
    if (const QString* reason = std::get_if<QString>(&daemon))
        return notStarted(*reason);
    auto client =
        executableCopy(u"client"_s, m_cliPath, ServiceDefinition::installedClient(m_profile));
    if (const QString* reason = std::get_if<QString>(&client))
        return notStarted(*reason);
    const auto definition = serviceDefinitionSource();
    if (const QString* reason = std::get_if<QString>(&definition))
        return notStarted(*reason);
    const auto& definitionFile = std::get<ServiceDefinitionSource::File>(definition);
    const InstallScript::Copy service{
        definitionFile.path, m_profile.serviceDefinitionPath, definitionFile.sha256,
        definitionFile.size, sameFile(definitionFile.path, m_profile.serviceDefinitionPath)};
    // Always the built-in text: a rule that hands out rights is never taken from beside the app.
    std::optional<InstallScript::Copy> polkitRule;
    if (!m_profile.polkitRulePath.isEmpty()) {
        const auto written = ServiceDefinitionSource::writePrivate(
            m_stateDir, u"service"_s, QFileInfo(m_profile.polkitRulePath).fileName(),
            ServiceDefinition::polkitRule(m_profile).toUtf8());
        if (const QString* reason = std::get_if<QString>(&written))
            return notStarted(*reason);
        const auto& ruleFile = std::get<ServiceDefinitionSource::File>(written);
        polkitRule = InstallScript::Copy{ruleFile.path, m_profile.polkitRulePath, ruleFile.sha256,
                                         ruleFile.size};
    }

    // Digests last, right before the script is built: the window for a swap is the prompt's.
    for (InstallScript::Copy* copy :
         {&std::get<InstallScript::Copy>(daemon), &std::get<InstallScript::Copy>(client)}) {
        if (copy->inPlace)
            continue;
        const auto file = ServiceDefinitionSource::regularFile(copy->source);
        if (!file)
            return notStarted(u"cannot read "_s + copy->source);
        copy->sha256 = file->sha256;
        copy->size = file->size;
    }
    const QString script =
        InstallScript::build(m_profile, std::get<InstallScript::Copy>(daemon),
                             std::get<InstallScript::Copy>(client), service, polkitRule);

    const QStringList commandLine = InstallScript::toolCommandLine(m_profile, script);
    // The app's own environment, unchanged: the tool's prompt needs the user's session.
    auto started =
        ChildProcess::start(QFile::encodeName(m_profile.installerToolPath),
                            Posix::commandLine({}, commandLine), Posix::ChildEnvironment());
    if (const int* error = std::get_if<int>(&started)) {
        if (*error == ENOENT)
            return notStarted(QFileInfo(m_profile.installerToolPath).fileName() +
                              u" is not installed"_s);
        return notStarted(QString::fromStdString(std::generic_category().message(*error)));
    }

    ChildProcess& child = std::get<ChildProcess>(started);
    const QByteArray output = collectTail(child, interrupt ? interrupt->fd() : -1);
    // Never empty for bytes that are not UTF-8: a failure with a message is no cancel. Only
    // shown, never read back, so a leading byte order mark may go.
    return {InstallOutcome::ToolEnded{child.exitCode(), QString::fromUtf8(output)}, tool};
}
