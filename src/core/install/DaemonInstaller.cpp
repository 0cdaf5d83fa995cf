#include "core/install/DaemonInstaller.h"

#include "core/install/InstallScript.h"
#include "core/install/ServiceDefinition.h"
#include "core/process/ChildProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThreadPool>

#include <system_error>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

// The app's own environment, unchanged: the tool's prompt needs the user's session.
QByteArrayList ownEnvironment()
{
    QByteArrayList entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.append(QByteArray(*entry));
    return entries;
}

QString decodeOutput(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Above the interactive priority of the pool's other work, like a task the user asked for.
constexpr int userInitiatedPriority = 1;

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

QString DaemonInstaller::serviceDefinitionSource() const
{
    const QString packaged = m_applicationDir + m_profile.packagedServiceDefinition;
    if (QFileInfo::exists(packaged))
        return packaged;

    const QString written = writtenServiceDefinition();
    const QString folder = QFileInfo(written).path();
    QDir().mkpath(folder);
    // Also narrows a folder left wider by someone else.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(written);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(ServiceDefinition::text(m_profile).toUtf8());
        file.commit();
    }
    return written;
}

QByteArray DaemonInstaller::sha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

InstallOutcome DaemonInstaller::run() const
{
    const QString definition = serviceDefinitionSource();
    // Digests last, right before the script is built: the window for a swap is the prompt's.
    const InstallScript::Copy daemon{m_daemonPath, ServiceDefinition::installedDaemon(m_profile),
                                     sha256(m_daemonPath)};
    const InstallScript::Copy client{m_cliPath, ServiceDefinition::installedClient(m_profile),
                                     sha256(m_cliPath)};
    const InstallScript::Copy service{definition, m_profile.serviceDefinitionPath,
                                      sha256(definition)};
    const QString script = InstallScript::build(m_profile, daemon, client, service);

    const QStringList commandLine = InstallScript::toolCommandLine(m_profile, script);
    QByteArrayList arguments;
    for (const QString& argument : commandLine)
        arguments.append(argument.toUtf8());
    auto started = ChildProcess::start(QFile::encodeName(m_profile.installerToolPath), arguments,
                                       ownEnvironment());
    if (const int* error = std::get_if<int>(&started))
        return {InstallOutcome::LaunchFailed{
            QString::fromStdString(std::generic_category().message(*error))}};

    ChildProcess& child = std::get<ChildProcess>(started);
    QByteArray output;
    // No limit: the administrator prompt may stay open as long as the user likes.
    child.collectOutput(ChildProcess::Clock::time_point::max(), output);
    return {InstallOutcome::ToolEnded{child.exitCode(), decodeOutput(output)}};
}

void DaemonInstaller::start(std::shared_ptr<const DaemonInstaller> installer,
                            std::weak_ptr<void> owner,
                            std::function<void(const InstallOutcome&)> onFinished)
{
    QThreadPool::globalInstance()->start(
        [installer = std::move(installer), owner = std::move(owner),
         onFinished = std::move(onFinished)] {
            if (owner.expired())
                return;
            InstallOutcome outcome = installer->run();
            auto held = owner.lock();
            if (!held)
                return;
            // The application is the context: the step must run even if every other owner
            // lets go meanwhile, and held keeps the owner alive until it has.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [held = std::move(held), onFinished, outcome = std::move(outcome)] {
                    onFinished(outcome);
                },
                Qt::QueuedConnection);
        },
        userInitiatedPriority);
}
