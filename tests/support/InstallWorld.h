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
// script runs (install, mv, mkdir, chmod, rm, cp and head then do the real thing; launchctl
// and systemctl only record).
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
         {"install", "mv", "cp", "mkdir", "chmod", "rm", "head", "launchctl", "systemctl"}) {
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

// The calls of one installation: its folders; each file staged under its temporary name
// (cleared first, given its mode once verified); each then renamed over its destination; the
// service (re)started. repair: the executables are the installed copies, which only get their
// mode. The polkit rule, when there is one, is the built-in text written into stateDir.
inline QList<QStringList> installationCalls(const PlatformProfile& p, const QString& daemon,
                                            const QString& client, const QString& definition,
                                            const QString& stateDir, bool repair = false)
{
    const QString mkdir = QStringLiteral("mkdir");
    const QString chmod = QStringLiteral("chmod");
    const QString dashes = QStringLiteral("--");
    QList<QStringList> calls{{QStringLiteral("install"), QStringLiteral("-d"), QStringLiteral("-m"),
                              QStringLiteral("0755"), dashes, p.installDir},
                             {mkdir, QStringLiteral("-p"), dashes, p.runDir}};
    struct File
    {
        QString source;
        QString destination;
        QString mode;
        bool inPlace;
    };
    QList<File> files{
        {daemon, p.installDir + QStringLiteral("/corvane-daemon"), QStringLiteral("0755"), repair},
        {client, p.installDir + QStringLiteral("/corvane"), QStringLiteral("0755"), repair},
        {definition, p.serviceDefinitionPath, QStringLiteral("0644"), false}};
    if (!p.polkitRulePath.isEmpty()) {
        const QFileInfo rule(p.polkitRulePath);
        calls.append({mkdir, QStringLiteral("-p"), dashes, rule.path()});
        files.append({stateDir + QStringLiteral("/service/") + rule.fileName(), p.polkitRulePath,
                      QStringLiteral("0644"), false});
    }
    for (const File& file : files) {
        if (file.inPlace)
            continue;
        // The copy reads no more than the bytes the app digested.
        const QString temporary = InstallScript::temporaryName(file.destination);
        calls.append({QStringLiteral("rm"), QStringLiteral("-f"), dashes, temporary});
        calls.append({QStringLiteral("head"), QStringLiteral("-c"),
                      QString::number(QFileInfo(file.source).size())});
        calls.append({chmod, file.mode, dashes, temporary});
    }
    for (const File& file : files) {
        if (file.inPlace)
            calls.append({chmod, file.mode, dashes, file.destination});
        else
            calls.append({QStringLiteral("mv"), QStringLiteral("-f"), dashes,
                          InstallScript::temporaryName(file.destination), file.destination});
    }
    return calls << serviceCalls(p);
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
