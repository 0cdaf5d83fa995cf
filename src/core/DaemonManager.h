#pragma once

#include "core/DaemonEnvironment.h"
#include "core/RefreshScheduler.h"
#include "core/process/CommandRunner.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/ProfileDetailsStore.h"
#include "core/status/DeviceInfo.h"
#include "core/status/StatusProblem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DaemonInstaller;
class QTimer;
class RunInterrupt;
struct InstallOutcome;
class WorkQueue;
struct StatusSnapshot;

// The one controller of the app: everything known about the daemon, published as properties
// the views observe, and every action on it. Lives on the main thread; call it there (only
// refreshStatus() may be called from any thread). Client runs happen on its own serial work
// queue. Create it with create(): queued steps that must outlive a release hold it through
// shared ownership, all others refer to it weakly.
class DaemonManager : public QObject, public std::enable_shared_from_this<DaemonManager>
{
    Q_OBJECT
    // Every assignment notifies, also when the value does not change.
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QString backendState READ backendState NOTIFY backendStateChanged)
    Q_PROPERTY(QString ipAddress READ ipAddress NOTIFY ipAddressChanged)
    Q_PROPERTY(QString hostname READ hostname NOTIFY hostnameChanged)
    Q_PROPERTY(QList<DeviceInfo> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QList<NetworkProfile> profiles READ profiles NOTIFY profilesChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(bool daemonInstalled READ daemonInstalled NOTIFY daemonInstalledChanged)
    // Why the last status could not be read; none after a status that decoded.
    Q_PROPERTY(
        std::optional<StatusProblem> statusProblem READ statusProblem NOTIFY statusProblemChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY statusChanged)
    Q_PROPERTY(HeaderColor headerColor READ headerColor NOTIFY statusChanged)

public:
    using Completion = std::function<void()>;
    // Told whether the daemon was installed; errorMessage() has the reason when not.
    using InstallCompletion = std::function<void(bool installed)>;

    // A semantic colour; the interface maps it onto its palette.
    enum class HeaderColor
    {
        Green,
        Orange,
        Secondary
    };
    Q_ENUM(HeaderColor)

    // The actions whose failure is reported through userActionFailed.
    enum class UserAction
    {
        Login,
        Switch,
        Remove
    };
    Q_ENUM(UserAction)

    static inline const QString stoppedStatus = QStringLiteral("Stopped");
    static inline const QString workQueueLabel = QStringLiteral("com.corvane.client.daemon");
    static inline const QString installQueueLabel = QStringLiteral("com.corvane.install");

    // Resolves the executables, tests the installation and starts polling.
    static std::shared_ptr<DaemonManager>
    create(DaemonEnvironment env = DaemonEnvironment::system());
    ~DaemonManager() override;

    bool isConnected() const { return m_isConnected; }
    const QString& backendState() const { return m_backendState; }
    const QString& ipAddress() const { return m_ipAddress; }
    const QString& hostname() const { return m_hostname; }
    const QList<DeviceInfo>& devices() const { return m_devices; }
    const QList<NetworkProfile>& profiles() const { return m_profiles; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool daemonInstalled() const { return m_daemonInstalled; }
    const std::optional<StatusProblem>& statusProblem() const { return m_statusProblem; }
    QString statusLabel() const { return statusLabel(m_isConnected, m_backendState); }
    HeaderColor headerColor() const { return headerColor(m_isConnected, m_backendState); }

    // True from the start of an action of the user's (connect, login, disconnect, switch,
    // remove, install) until the first status read after its run is applied: a change that
    // status shows is one the user asked for.
    bool userActionInFlight() const
    {
        return m_actionsRunning > 0 || m_actionSettlesAt.has_value();
    }

    static QString statusLabel(bool isConnected, const QString& backendState);
    static HeaderColor headerColor(bool isConnected, const QString& backendState);

    // Views may clear or set the message they show (the auth key window does).
    void setErrorMessage(std::optional<QString> message);

    void startStatusPolling();
    void refreshStatus(bool forceProfiles = false, Completion completion = {});

    void connectNetwork();
    void connectWithAuthKey(QString authKey, QString hostname = {}, Completion completion = {});
    void disconnectNetwork();
    // An id the client could not take as a plain argument (see ProfileList::isPassableId) is
    // refused with an error message, before anything runs or changes.
    void switchProfile(const QString& id);
    void removeProfile(const QString& id);

    void checkDaemonInstalled();
    // Installs the daemon as a system service with administrator rights, on a thread the
    // controller owns. completion runs on the main thread once the fields are assigned, unless
    // the controller is released or shut down first. Each call is an installation of its own,
    // run after the ones before it.
    void installAndStartDaemon(InstallCompletion completion = {});

    // Stops polling, ends the client run in flight and the installation's tool (its prompt
    // may still be open) and joins both threads within a bound; nothing runs afterwards.
    // Connected to QCoreApplication::aboutToQuit when an application exists. The destructor
    // does the same but leaves an installation to end with its tool, holding nothing of the
    // controller. Idempotent; main thread.
    void shutdown();

    const QString& cliPath() const { return m_runner->cliPath(); }
    const QString& daemonPath() const { return m_daemonPath; }
    const std::optional<QString>& pendingCurrentProfileID() const
    {
        return m_pendingCurrentProfileID;
    }

Q_SIGNALS:
    void isConnectedChanged();
    void backendStateChanged();
    void ipAddressChanged();
    void hostnameChanged();
    void devicesChanged();
    void profilesChanged();
    void errorMessageChanged();
    void daemonInstalledChanged();
    void statusProblemChanged();
    // statusLabel or headerColor may have changed: isConnected or backendState was assigned.
    void statusChanged();
    // A refresh assigned its fields, every one of them by now: once per refresh, read or not.
    // While it is delivered, userActionInFlight() tells whether this status may show what an
    // action of the user's did.
    void statusApplied();
    // A login, switch or removal failed; message is the text errorMessage now holds. profileId
    // names the profile switched to or removed (empty for a login).
    void userActionFailed(DaemonManager::UserAction action, const QString& profileId,
                          const QString& message);

private:
    // Read access for tests and benchmarks (DaemonManagerInternals.h).
    friend struct DaemonManagerInternals;

    explicit DaemonManager(DaemonEnvironment env);
    void initialize();
    enum class InstallationOnStop
    {
        End,
        LeaveRunning,
    };
    void stop(InstallationOnStop installation);
    void applyInstallation(const InstallOutcome& outcome, const InstallCompletion& completion);

    // What the work queue hands back to the main thread after a refresh's runs.
    struct RefreshResult;
    // The runs of one refresh, on the work queue.
    static RefreshResult runRefresh(const CommandRunner& runner, bool readProfiles,
                                    const QString& lastAddress);
    void applyRefresh(RefreshResult result, Completion completion);
    // stored: the profile details if this poll has read them already; read at most once.
    void applyStatus(std::optional<StatusSnapshot> snapshot,
                     std::optional<ProfileDetailsStore::Map>& stored);
    // Makes sure the daemon answers, starting its service job if not. Work queue only.
    void ensureDaemonRunning() const;

    void rememberCurrentProfileDetails(const QString& ipAddress, const QString& hostname,
                                       std::optional<ProfileDetailsStore::Map>& stored);

    // Runs a task on the work queue, then its result on the main thread, holding the
    // controller strongly there. Does nothing when the controller is gone before the task.
    template<typename Work, typename Apply> void runThenApply(Work work, Apply apply);
    // Brackets an action of the user's for userActionInFlight: begin before its run, end on
    // the main thread once the run is over.
    void beginUserAction() { ++m_actionsRunning; }
    void endUserAction();
    void failUserAction(UserAction action, const QString& profileId, const QString& message);

    void setIsConnected(bool value);
    void setBackendState(QString value);
    void setIpAddress(QString value);
    void setHostname(QString value);
    void setDevices(QList<DeviceInfo> value);
    void setProfiles(QList<NetworkProfile> value);
    void setDaemonInstalled(bool value);
    void setStatusProblem(std::optional<StatusProblem> value);

    const DaemonEnvironment m_env;

    bool m_isConnected = false;
    QString m_backendState = stoppedStatus;
    QString m_ipAddress;
    QString m_hostname;
    QList<DeviceInfo> m_devices;
    QList<NetworkProfile> m_profiles;
    std::optional<QString> m_errorMessage;
    std::optional<StatusProblem> m_statusProblem;

    QTimer* m_statusTimer = nullptr;
    QString m_daemonPath;
    // Shared with queued tasks, which must not reach into a released controller.
    std::shared_ptr<const CommandRunner> m_runner;
    std::unique_ptr<WorkQueue> m_workQueue;
    RefreshScheduler m_refresh;
    std::optional<QString> m_pendingCurrentProfileID;
    ProfileDetailsStore m_profileDetails;
    std::shared_ptr<const DaemonInstaller> m_installer;
    // Ends the installation's tool on shutdown; shared with the installation itself.
    std::shared_ptr<RunInterrupt> m_installInterrupt;
    std::unique_ptr<WorkQueue> m_installQueue;
    bool m_shutDown = false;
    // Refreshes admitted so far; the one being applied is the latest.
    quint64 m_refreshesStarted = 0;
    int m_actionsRunning = 0;
    // The refresh whose status ends the settling of the last finished action.
    std::optional<quint64> m_actionSettlesAt;

    bool m_daemonInstalled = false;
};
