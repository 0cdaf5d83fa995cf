#pragma once

#include "core/PlatformProfile.h"
#include "core/install/InstallOutcome.h"
#include "core/install/ServiceDefinitionSource.h"

#include <QByteArray>
#include <QString>

#include <variant>

class RunInterrupt;

// Installs the daemon and its client as a system service with administrator rights: picks
// the service definition (the app's packaged copy when no other user can have changed it,
// else the built-in text written into a private folder of the state folder), digests every
// file it will install, and runs the script through the profile's administrator tool,
// waiting as long as the prompt stays open. Immutable, so one instance may be shared by
// threads; run() blocks, so the controller calls it on a thread of its own.
class DaemonInstaller
{
public:
    DaemonInstaller(PlatformProfile profile, QString daemonPath, QString cliPath,
                    QString applicationDir, QString stateDir);

    // The file to install as the service definition and its digest, or why there is none;
    // writes the built-in text when the app carries no copy it can trust.
    std::variant<ServiceDefinitionSource::File, QString> serviceDefinitionSource() const;
    // Where the built-in text goes: a folder of the state folder only the user may enter.
    QString writtenServiceDefinition() const;

    // Waits for the tool however long its prompt stays open, unless interrupt is triggered:
    // the tool alone (it shares the app's process group) is then ended as a client run is.
    InstallOutcome run(const RunInterrupt* interrupt = nullptr) const;

    // The most of the tool's output kept for the reason shown: its last lines.
    static constexpr qsizetype keptOutput = 4 * 1024;

private:
    PlatformProfile m_profile;
    QString m_daemonPath;
    QString m_cliPath;
    QString m_applicationDir;
    QString m_stateDir;
};
