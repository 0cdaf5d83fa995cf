#pragma once

#include "core/DaemonEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// A throw-away world for one test: its own HOME, settings file, install folder and system
// socket path, so no test reaches the user's real files or /var/run.
class TestSandbox
{
public:
    TestSandbox()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        QDir(m_dir.path()).mkpath(QStringLiteral("app"));
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QDir(m_dir.path()).mkpath(QStringLiteral("bin"));
        qputenv("HOME", home().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("/.config")).toUtf8());
    }

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString appDir() const { return root() + QStringLiteral("/app"); }
    QString binDir() const { return root() + QStringLiteral("/bin"); }
    QString installDir() const { return root() + QStringLiteral("/install"); }
    QString systemSocket() const { return root() + QStringLiteral("/run/corvane.sock"); }
    QString settingsFile() const { return root() + QStringLiteral("/settings.ini"); }

    // An environment whose every path lies inside the sandbox; the service tool does not exist
    // until a test writes one at binDir()/service-tool.
    DaemonEnvironment environment() const
    {
        DaemonEnvironment env;
        env.homeDir = home();
        env.applicationDir = appDir();
        env.machineName = QStringLiteral("x86_64");
        env.developerBuildDir = QStringLiteral("dev/build");
        env.settingsFile = settingsFile();
        env.profile = PlatformProfile::forThisSystem();
        env.profile.installDir = installDir();
        env.profile.systemSocket = systemSocket();
        env.profile.serviceManagerPath = binDir() + QStringLiteral("/service-tool");
        return env;
    }

    // Writes an executable file (a shell script when it starts with "#!").
    static bool writeExecutable(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(content);
        file.close();
        return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    static bool touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir m_dir;
};
