#pragma once

#include "TestSandbox.h"
#include "core/PlatformProfile.h"
#include "core/install/InstallScript.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// What the installation tests share: a profile whose every destination lies in the sandbox,
// the fake administrator tool, and stand-ins on PATH that record each system command the
// script runs (install, mv, mkdir, chmod, rm and cp then do the real thing; launchctl and
// systemctl only record).
namespace InstallWorld {

inline const QString fakeAdminTool = QStringLiteral(CORVANE_TEST_BIN "/fake_admin_tool");

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

inline mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777
                                                                    : mode_t(-1);
}

// Both formats with every destination inside the sandbox.
inline PlatformProfile sandboxProfile(const TestSandbox& sandbox, bool macOS)
{
    PlatformProfile p = macOS ? PlatformProfile::forMacOS() : PlatformProfile::forLinux();
    const QString root = sandbox.root();
    p.installDir = root + QStringLiteral("/system/install dir");
    p.runDir = root + QStringLiteral("/system/var/run");
    p.serviceDefinitionPath =
        root + (macOS ? QStringLiteral("/system/LaunchDaemons/com.corvane.daemon.plist")
                      : QStringLiteral("/system/systemd/corvane-daemon.service"));
    // Its folder is left for the script to make.
    if (!macOS)
        p.polkitRulePath =
            root + QStringLiteral("/system/polkit-1/rules.d/50-corvane-daemon.rules");
    p.installerToolPath = fakeAdminTool;
    // shasum comes with perl, which a minimal system may lack; both print the same.
    if (QStandardPaths::findExecutable(QStringLiteral("shasum")).isEmpty())
        p.digestCommand = QStringLiteral("sha256sum");
    QDir().mkpath(QFileInfo(p.serviceDefinitionPath).path());
    return p;
}

// Puts the recorders first on PATH; the caller restores PATH.
inline bool installRecorders(const TestSandbox& sandbox)
{
    const QString bin = sandbox.root() + QStringLiteral("/recorders");
    const QByteArray log =
        InstallScript::shellWord(sandbox.root() + QStringLiteral("/calls.log")).toUtf8();
    for (const char* name :
         {"install", "mv", "cp", "mkdir", "chmod", "rm", "launchctl", "systemctl"}) {
        const QByteArray command(name);
        const bool real = command != "launchctl" && command != "systemctl";
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (real && found.isEmpty())
            return false;
        // Fields end with US (0x1f) and calls with RS (0x1e), so no path can split a call.
        if (!TestSandbox::writeExecutable(
                bin + u'/' + QString::fromLatin1(name),
                "#!/bin/sh\n{ printf '%s\\037' " + command + " \"$@\"; printf '\\036'; } >> " +
                    log + "\n" +
                    (real ? "exec " + InstallScript::shellWord(found).toUtf8() + " \"$@\"\n"
                          : QByteArray())))
            return false;
    }
    qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
    return true;
}

inline QList<QStringList> recordedCalls(const TestSandbox& sandbox)
{
    QList<QStringList> calls;
    const QString log = QString::fromUtf8(readAll(sandbox.root() + QStringLiteral("/calls.log")));
    for (const QString& record : log.split(QChar(0x1e), Qt::SkipEmptyParts)) {
        QStringList fields = record.split(QChar(0x1f));
        fields.removeLast();
        calls.append(fields);
    }
    return calls;
}

inline void clearRecordedCalls(const TestSandbox& sandbox)
{
    QFile::remove(sandbox.root() + QStringLiteral("/calls.log"));
}

// The calls that install one file at destination from source through its temporary name.
inline QList<QStringList> installCalls(const QString& mode, const QString& source,
                                       const QString& destination)
{
    const QString temporary = InstallScript::temporaryName(destination);
    return {
        {QStringLiteral("install"), QStringLiteral("-m"), mode, QStringLiteral("--"), source,
         temporary},
        {QStringLiteral("mv"), QStringLiteral("-f"), QStringLiteral("--"), temporary, destination}};
}

// The calls that install the built-in polkit rule, written into stateDir; none without one.
inline QList<QStringList> polkitRuleCalls(const PlatformProfile& p, const QString& stateDir)
{
    if (p.polkitRulePath.isEmpty())
        return {};
    const QFileInfo destination(p.polkitRulePath);
    const QString written = stateDir + QStringLiteral("/service/") + destination.fileName();
    return QList<QStringList>{{QStringLiteral("mkdir"), QStringLiteral("-p"), QStringLiteral("--"),
                               destination.path()}}
           << installCalls(QStringLiteral("0644"), written, p.polkitRulePath);
}

// The calls that (re)start the installed service.
inline QList<QStringList> serviceCalls(const PlatformProfile& p)
{
    if (p.serviceFormat == PlatformProfile::ServiceFormat::LaunchdPropertyList)
        return {{QStringLiteral("launchctl"), QStringLiteral("unload"), p.serviceDefinitionPath},
                {QStringLiteral("launchctl"), QStringLiteral("load"), p.serviceDefinitionPath}};
    const QString unit = QFileInfo(p.serviceDefinitionPath).fileName();
    return {{QStringLiteral("systemctl"), QStringLiteral("daemon-reload")},
            {QStringLiteral("systemctl"), QStringLiteral("enable"), unit},
            {QStringLiteral("systemctl"), QStringLiteral("restart"), unit}};
}

// True when path and every folder above it belong to root or to us and nobody else may write
// there: where a packaged file counts as the app's own.
inline bool safeFromOthers(const QString& path)
{
    QString current = QFileInfo(path).canonicalFilePath();
    if (current.isEmpty())
        return false;
    for (;;) {
        struct stat info;
        if (::stat(QFile::encodeName(current).constData(), &info) != 0 ||
            (info.st_uid != 0 && info.st_uid != ::geteuid()) || (info.st_mode & 022) != 0)
            return false;
        if (current == QStringLiteral("/"))
            return true;
        current = QFileInfo(current).path();
    }
}

// A folder nobody else can change, for packaged copies that must be trusted: inside the build
// tree, as the sandbox's shared temporary folder does not count. Invalid when even that is
// open to others.
inline std::unique_ptr<QTemporaryDir> trustedFolder()
{
    auto dir =
        std::make_unique<QTemporaryDir>(QStringLiteral(CORVANE_TEST_BIN "/../trusted-XXXXXX"));
    if (!dir->isValid() || !safeFromOthers(dir->path()))
        return nullptr;
    return dir;
}

} // namespace InstallWorld
