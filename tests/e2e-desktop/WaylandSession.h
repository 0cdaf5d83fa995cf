#pragma once

#include "Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

// A private Wayland desktop for one test: its own temporary HOME, XDG folders, runtime folder
// and D-Bus session, with the app under test. A compositor that
// refuses root runs as another account, with the bar it shows and the session bus; everything
// else (the app, the simulator, the test's tools) stays the caller, so the build folder may sit
// where that account cannot enter (a clone in root's 0700 home).
class WaylandSession
{
public:
    struct Account
    {
        uid_t uid;
        gid_t gid;
    };

    explicit WaylandSession(std::optional<Account> account = std::nullopt)
        : m_account(account && account->uid != geteuid() ? account : std::nullopt)
    {
        const QStringList dirs{QStringLiteral("home"),  QStringLiteral("home/.corvane"),
                               QStringLiteral("run"),   QStringLiteral("config"),
                               QStringLiteral("cache"), QStringLiteral("data"),
                               QStringLiteral("state"), QStringLiteral("shots")};
        for (const QString& dir : dirs)
            QDir(m_dir.path()).mkpath(dir);
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QFile::setPermissions(runtimeDir(), ownerOnly);
        if (m_account) {
            // The account's programs read their configuration here and keep the compositor's
            // sockets in run/; the caller's programs have a runtime folder of their own, which
            // Qt refuses when another account owns it.
            QFile::setPermissions(root(), ownerOnly | QFile::ExeOther | QFile::ReadOther);
            own(root());
            for (const QString& dir : dirs)
                own(root() + u'/' + dir);
            QDir(root()).mkpath(QStringLiteral("caller-run"));
            QFile::setPermissions(callerRuntimeDir(), ownerOnly);
        }
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "SWAYSOCK",
              "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
              "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "SESSION_MANAGER"})
            m_env.remove(QLatin1String(name));
        m_env.insert(QStringLiteral("HOME"), home());
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), callerRuntimeDir());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), root() + QStringLiteral("/state"));
    }

    virtual ~WaylandSession() { stopAll(); }

    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    // The session's runtime folder: the compositor's sockets.
    QString runtimeDir() const { return root() + QStringLiteral("/run"); }
    // The runtime folder of the caller's programs (the same folder without another account).
    QString callerRuntimeDir() const
    {
        return m_account ? root() + QStringLiteral("/caller-run") : runtimeDir();
    }
    // What the caller's programs run with.
    QProcessEnvironment& environment() { return m_env; }
    const QProcessEnvironment& environment() const { return m_env; }

    // The same as the session's account has it: its own runtime folder and name.
    QProcessEnvironment accountEnvironment() const
    {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        if (const passwd* pw = m_account ? getpwuid(m_account->uid) : nullptr) {
            env.insert(QStringLiteral("USER"), QString::fromLocal8Bit(pw->pw_name));
            env.insert(QStringLiteral("LOGNAME"), QString::fromLocal8Bit(pw->pw_name));
        }
        return env;
    }

    // A file the test wrote for the session's programs.
    bool writeFile(const QString& relative, const QByteArray& text) const
    {
        const QString path = root() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text) != text.size())
            return false;
        file.close();
        own(QFileInfo(path).path());
        own(path);
        return true;
    }

    void own(const QString& path) const
    {
        if (m_account &&
            chown(QFile::encodeName(path).constData(), m_account->uid, m_account->gid) != 0)
            qWarning("could not hand %s to the session's account", qPrintable(path));
    }

    enum Who
    {
        AsCaller,
        AsAccount // the session's account: the compositor, its bar, the session bus
    };

    // Started now with its standard error (and output, unless read) in <root>/<name>.log;
    // ended, SIGTERM and then SIGKILL, when the session ends.
    QProcess* spawn(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& env, bool readOutput = false, Who who = AsCaller)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        const QString log = logPath(QFileInfo(program).fileName());
        process->setStandardErrorFile(log, QIODevice::Append);
        if (!readOutput)
            process->setStandardOutputFile(log, QIODevice::Append);
        if (who == AsAccount)
            asAccount(*process);
        process->start(program, arguments);
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    QProcess* spawn(const QString& program, const QStringList& arguments, bool readOutput = false)
    {
        return spawn(program, arguments, m_env, readOutput);
    }

    // One run of a tool to completion; its standard output.
    QByteArray runRaw(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
                      Who who = AsCaller) const
    {
        return runRaw(who == AsAccount ? accountEnvironment() : m_env, program, arguments,
                      timeoutMs, who);
    }

    // The same in an environment of its own.
    QByteArray runRaw(const QProcessEnvironment& env, const QString& program,
                      const QStringList& arguments, int timeoutMs = 10000, Who who = AsCaller) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        if (who == AsAccount)
            asAccount(process);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        return process.readAllStandardOutput();
    }

    QString run(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
                Who who = AsCaller) const
    {
        return QString::fromLocal8Bit(runRaw(program, arguments, timeoutMs, who)).trimmed();
    }

    // The first line a program prints (an address, a display number), or nothing.
    static std::optional<QString> firstLine(QProcess& process, int timeoutMs = 10000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && process.state() == QProcess::Running &&
               waited.elapsed() < timeoutMs)
            process.waitForReadyRead(100);
        if (!process.canReadLine())
            return std::nullopt;
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    // The session bus; with another account it runs as that account and lets the caller in too.
    bool startSessionBus()
    {
        QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")};
        if (m_account) {
            const QByteArray config =
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                               "Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <include>/usr/share/dbus-1/session.conf</include>\n"
                               "  <policy context=\"default\"><allow user=\"%1\"/></policy>\n"
                               "</busconfig>\n")
                    .arg(callerName())
                    .toUtf8();
            if (!writeFile(QStringLiteral("session-bus.conf"), config))
                return false;
            arguments = QStringList{
                QStringLiteral("--config-file=") + root() + QStringLiteral("/session-bus.conf"),
                QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
        }
        QProcess* bus =
            spawn(QStringLiteral("dbus-daemon"), arguments, accountEnvironment(), true, AsAccount);
        const auto address = firstLine(*bus);
        if (!address)
            return false;
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
        return true;
    }

    // The app as a user's launcher starts it: the session's environment plus the desktop's.
    QProcess* startApp(const QProcessEnvironment& env)
    {
        m_launched.start();
        m_app =
            spawn(QStringLiteral(CORVANE_TEST_BIN) + QStringLiteral("/corvane-network"), {}, env);
        return m_app;
    }

    QProcess* app() const { return m_app; }
    qint64 sinceLaunchMs() const { return m_launched.isValid() ? m_launched.elapsed() : -1; }

    // Every program's log.
    QStringList logFiles() const
    {
        QStringList logs;
        for (const QFileInfo& log : QDir(root()).entryInfoList({QStringLiteral("*.log")}))
            logs << log.filePath();
        return logs;
    }

    // Children first, the servers they talk to last.
    void stopAll()
    {
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
            stop(**it);
        m_processes.clear();
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(2000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // The name of the account the test runs as.
    static QString callerName()
    {
        const passwd* pw = getpwuid(geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid());
    }

    // The account compositors that refuse root run as, made on first use; for any other caller
    // the caller itself.
    static std::optional<Account> unprivilegedAccount(QString* why)
    {
        static const char* name = "corvane-e2e";
        if (geteuid() != 0)
            return Account{geteuid(), getegid()};
        if (!getpwnam(name)) {
            QProcess useradd;
            useradd.start(QStringLiteral("useradd"),
                          {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                           QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"),
                           QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                           QLatin1String(name)});
            useradd.waitForFinished(20000);
        }
        const passwd* pw = getpwnam(name);
        if (!pw) {
            *why = QStringLiteral("could not create the account %1 (useradd)").arg(name);
            return std::nullopt;
        }
        return Account{pw->pw_uid, pw->pw_gid};
    }

private:
    QString logPath(const QString& name) const
    {
        const QString path = root() + u'/' + name + QStringLiteral(".log");
        if (!QFileInfo::exists(path)) {
            QFile(path).open(QIODevice::WriteOnly);
            own(path);
        }
        return path;
    }

    void asAccount(QProcess& process) const
    {
        if (!m_account)
            return;
        const Account account = *m_account;
        process.setChildProcessModifier([account] {
            if (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0)
                _exit(126);
        });
    }

    QTemporaryDir m_dir;
    std::optional<Account> m_account;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QProcess* m_app = nullptr;
    QElapsedTimer m_launched;
};
