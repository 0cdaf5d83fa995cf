#include "core/DaemonManager.h"

#include "core/ExecutablePaths.h"
#include "core/LoginServer.h"
#include "core/MainThread.h"
#include "core/WorkQueue.h"
#include "core/install/DaemonInstaller.h"
#include "core/process/ChildReaper.h"
#include "core/process/RunInterrupt.h"
#include "core/process/ServiceStarter.h"
#include "core/profiles/ProfileList.h"
#include "core/status/StatusSnapshot.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// The last owner may be a task on the work queue; a QObject must die on its own thread.
struct MainThreadDeleter
{
    void operator()(DaemonManager* manager) const
    {
        if (QThread::currentThread() == manager->thread())
            delete manager;
        else
            manager->deleteLater();
    }
};

// Timers count whole milliseconds.
std::chrono::milliseconds timerInterval(std::chrono::duration<double> time)
{
    return std::chrono::round<std::chrono::milliseconds>(time);
}

// The id itself stays out of the text: it may hold control characters.
const QString unusableProfileIdText = u"error: this profile's id cannot be passed to the client"_s;

} // namespace

struct DaemonManager::RefreshResult
{
    std::optional<StatusSnapshot> status;
    // Why the status did not decode; set exactly when status is not.
    std::optional<StatusProblem> problem;
    std::optional<QList<NetworkProfile>> profiles;
    bool profileListFailed = false;
};

std::shared_ptr<DaemonManager> DaemonManager::create(DaemonEnvironment env)
{
    std::shared_ptr<DaemonManager> manager(new DaemonManager(std::move(env)), MainThreadDeleter{});
    manager->initialize();
    // Quitting must not wait out a run's time limit or leave the client running.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, manager.get(),
                         &DaemonManager::shutdown);
    return manager;
}

DaemonManager::DaemonManager(DaemonEnvironment env)
    : m_env(std::move(env)), m_workQueue(std::make_unique<WorkQueue>(workQueueLabel)),
      m_refresh(m_env.timings.profileRefreshInterval), m_profileDetails(m_env.settingsFile)
{
    const ExecutablePaths paths = ExecutablePaths::resolve(m_env);
    m_daemonPath = paths.daemonPath;
    m_runner = std::make_shared<const CommandRunner>(
        paths.cliPath, m_env.homeDir, m_env.profile.systemSocket, m_env.timings.commandTimeout);
    m_installer = std::make_shared<const DaemonInstaller>(
        m_env.profile, m_daemonPath, paths.cliPath, m_env.applicationDir, m_runner->stateDir());
    m_installInterrupt = std::make_shared<RunInterrupt>();
}

DaemonManager::~DaemonManager()
{
    stop(InstallationOnStop::LeaveRunning);
}

void DaemonManager::shutdown()
{
    stop(InstallationOnStop::End);
}

void DaemonManager::stop(InstallationOnStop installation)
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_statusTimer)
        m_statusTimer->stop();
    m_runner->interruptRuns();
    if (installation == InstallationOnStop::End)
        m_installInterrupt->trigger();
    m_workQueue->shutdown(m_env.timings.shutdownWait);
    // Released instead: the queue lets its thread go, which ends with the tool.
    if (m_installQueue && installation == InstallationOnStop::End)
        m_installQueue->shutdown(m_env.timings.shutdownWait);
    // The ended runs' children get their grace; whatever is left then is killed and reaped.
    ChildReaper::instance().waitUntilIdle(ChildReaper::Clock::now() + ChildReaper::gracePeriod +
                                          std::chrono::milliseconds(100));
}

void DaemonManager::initialize()
{
    checkDaemonInstalled();
    startStatusPolling();
}

QString DaemonManager::statusLabel(bool isConnected, const QString& backendState)
{
    if (isConnected)
        return u"Connected"_s;
    if (backendState == u"Running"_s || backendState == u"Starting"_s)
        return u"Connecting..."_s;
    if (backendState == u"NeedsLogin"_s)
        return u"Needs Login"_s;
    if (backendState == u"NoState"_s || backendState.isEmpty())
        return stoppedStatus;
    return backendState;
}

DaemonManager::HeaderColor DaemonManager::headerColor(bool isConnected, const QString& backendState)
{
    if (isConnected)
        return HeaderColor::Green;
    if (backendState == u"Running"_s || backendState == u"Starting"_s ||
        backendState == u"NeedsLogin"_s)
        return HeaderColor::Orange;
    return HeaderColor::Secondary;
}

void DaemonManager::checkDaemonInstalled()
{
    setDaemonInstalled(ExecutablePaths::installed(m_env.profile.installDir));
}

// Refresh -------------------------------------------------------------------------------------

void DaemonManager::startStatusPolling()
{
    delete m_statusTimer;
    refreshStatus();
    m_statusTimer = new QTimer(this);
    // A coarse timer may fire up to 5 % early; a tick must come a whole interval later.
    m_statusTimer->setTimerType(Qt::PreciseTimer);
    m_statusTimer->setInterval(timerInterval(m_env.timings.pollInterval));
    QObject::connect(m_statusTimer, &QTimer::timeout, this, [this] { refreshStatus(); });
    m_statusTimer->start();
}

void DaemonManager::refreshStatus(bool forceProfiles, Completion completion)
{
    // Always a later turn of the main loop, also on the main thread; dropped with the controller.
    QMetaObject::invokeMethod(
        this,
        [this, forceProfiles, completion = std::move(completion)] {
            if (m_shutDown)
                return;
            const auto admission =
                m_refresh.request(forceProfiles, m_profiles.isEmpty(), m_env.clock());
            if (!admission.accepted) {
                if (completion)
                    completion();
                return;
            }
            ++m_refreshesStarted;
            m_workQueue->enqueue([weak = weak_from_this(), readProfiles = admission.readProfiles,
                                  lastAddress = m_ipAddress, completion] {
                auto self = weak.lock();
                if (!self)
                    return;
                RefreshResult result = runRefresh(*self->m_runner, readProfiles, lastAddress);
                postToMainThread(
                    [self = std::move(self), result = std::move(result), completion]() mutable {
                        self->applyRefresh(std::move(result), completion);
                    });
            });
        },
        Qt::QueuedConnection);
}

DaemonManager::RefreshResult DaemonManager::runRefresh(const CommandRunner& runner,
                                                       bool readProfiles,
                                                       const QString& lastAddress)
{
    RefreshResult result;
    // Decoding and sorting stay off the main thread, which only assigns.
    QByteArray output = runner.runCLIBytes({u"status"_s, u"--json"_s}, runner.commandTimeout());
    // A deep copy of the start, for telling why should it not decode: the decoder parses the
    // output in place only while nobody else shares it.
    const QByteArray head(output.constData(), std::min(output.size(), qsizetype(4096)));
    result.status = StatusSnapshot::fromStatusBytes(std::move(output));
    if (!result.status)
        result.problem = StatusProblem::classify(head);
    // A new address means another profile may be current (a switch, or a login from
    // elsewhere). An older list would then mark the previous profile, and this device's new
    // details would be remembered under it; reading the list now keeps the two in step.
    const bool addressChanged =
        result.status && result.status->isConnected && result.status->ipAddress != lastAddress;
    if (readProfiles || addressChanged) {
        const QString listText = runner.runCLI({u"switch"_s, u"--list"_s});
        result.profiles = ProfileList::parse(listText);
        result.profileListFailed = CommandRunner::hasCommandError(listText);
    }
    return result;
}

void DaemonManager::applyRefresh(RefreshResult result, Completion completion)
{
    // The settings are read at most once per poll; every step works on this copy.
    std::optional<ProfileDetailsStore::Map> stored;
    if (result.profiles) {
        stored = m_profileDetails.load();
        // A failed list run says nothing about which profiles still exist: keep their details.
        if (!result.profileListFailed)
            m_profileDetails.prune(*result.profiles, *stored);
        QList<NetworkProfile> listed =
            ProfileDetailsStore::enrich(std::move(*result.profiles), *stored);
        // Mostly the list is the one published already; keep that one.
        setProfiles(listed == m_profiles ? m_profiles : std::move(listed));
        m_refresh.profilesApplied(m_env.clock());
    }
    applyStatus(std::move(result.status), stored);
    // After the fields the status sets, so a view reading it sees them already.
    setStatusProblem(std::move(result.problem));
    // Its runs began after the action's had ended, so its status shows what the action did.
    const bool settlesAction = m_actionSettlesAt && m_refreshesStarted >= *m_actionSettlesAt;
    Q_EMIT statusApplied();
    if (settlesAction)
        m_actionSettlesAt.reset();

    const bool followUp = m_refresh.finish();
    if (completion)
        completion();
    if (followUp)
        refreshStatus(true);
}

void DaemonManager::applyStatus(std::optional<StatusSnapshot> snapshot,
                                std::optional<ProfileDetailsStore::Map>& stored)
{
    if (!snapshot) {
        setBackendState(stoppedStatus);
        setIsConnected(false);
        setIpAddress({});
        setHostname({});
        setDevices({});
        return;
    }
    setBackendState(std::move(snapshot->backendState));
    setIsConnected(snapshot->isConnected);
    setIpAddress(std::move(snapshot->ipAddress));
    setHostname(std::move(snapshot->hostname));
    if (m_isConnected)
        rememberCurrentProfileDetails(m_ipAddress, m_hostname, stored);
    setErrorMessage(std::nullopt);
    setDevices(std::move(snapshot->devices));
}

void DaemonManager::rememberCurrentProfileDetails(const QString& ipAddress, const QString& hostname,
                                                  std::optional<ProfileDetailsStore::Map>& stored)
{
    if (ipAddress.isEmpty() && hostname.isEmpty())
        return;
    auto target = std::find_if(m_profiles.cbegin(), m_profiles.cend(),
                               [](const NetworkProfile& p) { return p.isCurrent; });
    if (target == m_profiles.cend() && m_pendingCurrentProfileID) {
        target =
            std::find_if(m_profiles.cbegin(), m_profiles.cend(), [this](const NetworkProfile& p) {
                return p.id == *m_pendingCurrentProfileID;
            });
    }
    if (target == m_profiles.cend())
        return;

    const QString id = target->id;
    const NetworkProfileDetails details{ipAddress, hostname};
    if (!stored)
        stored = m_profileDetails.load();
    // Polls repeat the same details every few seconds; only a change needs the disk.
    if (!stored->contains(id) || stored->value(id) != details) {
        stored->insert(id, details);
        m_profileDetails.save(*stored);
    }
    if (m_pendingCurrentProfileID == id)
        m_pendingCurrentProfileID.reset();
    // Nothing new to fill in: assign the list it already is (still a notifying assignment)
    // rather than building a copy on every connected poll.
    if (ProfileDetailsStore::isEnriched(m_profiles, *stored))
        setProfiles(m_profiles);
    else
        setProfiles(ProfileDetailsStore::enrich(m_profiles, *stored));
}

// Actions -------------------------------------------------------------------------------------

template<typename Work, typename Apply> void DaemonManager::runThenApply(Work work, Apply apply)
{
    beginUserAction();
    m_workQueue->enqueue(
        [weak = weak_from_this(), work = std::move(work), apply = std::move(apply)] {
            auto self = weak.lock();
            if (!self)
                return;
            auto output = work(*self);
            postToMainThread([self = std::move(self), output = std::move(output), apply]() mutable {
                self->endUserAction();
                apply(*self, std::move(output));
            });
        });
}

void DaemonManager::endUserAction()
{
    --m_actionsRunning;
    // A refresh already under way may have read the status before the action's run ended.
    m_actionSettlesAt = m_refreshesStarted + 1;
}

void DaemonManager::failUserAction(UserAction action, const QString& profileId,
                                   const QString& message)
{
    setErrorMessage(message);
    Q_EMIT userActionFailed(action, profileId, message);
}

void DaemonManager::connectNetwork()
{
    runThenApply([](const DaemonManager& self) { return self.m_runner->runCLI({u"up"_s}); },
                 [](DaemonManager& self, const QString& output) {
                     if (CommandRunner::hasCommandError(output))
                         self.setErrorMessage(output);
                     self.refreshStatus(true);
                 });
}

void DaemonManager::disconnectNetwork()
{
    runThenApply(
        [](const DaemonManager& self) {
            self.m_runner->runCLI({u"down"_s});
            return 0; // the output is not looked at
        },
        [](DaemonManager& self, int) { self.refreshStatus(true); });
}

void DaemonManager::connectWithAuthKey(QString authKey, QString hostname, Completion completion)
{
    runThenApply(
        [authKey = std::move(authKey), hostname = std::move(hostname)](const DaemonManager& self) {
            self.ensureDaemonRunning();
            const QString deviceName = LoginServer::prepareDeviceName(hostname);
            // The key goes to the client as its own argument, untouched, and nowhere else.
            QStringList arguments{u"login"_s,
                                  u"--login-server="_s + LoginServer::loginServer(deviceName),
                                  u"--authkey"_s, authKey};
            if (!deviceName.isEmpty())
                arguments << u"--hostname"_s << deviceName;
            return self.m_runner->runCLIWithTimeout(arguments, self.m_env.timings.loginTimeout);
        },
        [completion = std::move(completion)](DaemonManager& self, const QString& output) {
            const bool failed = CommandRunner::hasCommandError(output);
            if (failed)
                self.setErrorMessage(output);
            // The controller runs its own refresh completions, so it is alive when this one runs.
            DaemonManager* manager = &self;
            self.refreshStatus(true, [manager, failed, output, completion] {
                if (manager->m_isConnected)
                    manager->setErrorMessage(std::nullopt);
                else if (failed) // the refresh cleared it
                    manager->failUserAction(UserAction::Login, {}, output);
                if (completion)
                    completion();
            });
        });
}

void DaemonManager::ensureDaemonRunning() const
{
    const QString probe =
        m_runner->runCLIWithTimeout({u"status"_s, u"--json"_s}, m_env.timings.probeTimeout);
    if (!probe.isEmpty() && !CommandRunner::hasCommandError(probe))
        return;
    // Bounded like the probe: a tool that never returns must not hold every later run.
    ServiceStarter::start(m_env.profile.serviceManagerPath, m_env.profile.serviceStartArguments,
                          m_env.timings.probeTimeout, &m_runner->interrupt());
    m_runner->interrupt().sleepFor(m_env.timings.serviceSettleTime);
}

void DaemonManager::switchProfile(const QString& id)
{
    if (!ProfileList::isPassableId(id)) {
        failUserAction(UserAction::Switch, id, unusableProfileIdText);
        return;
    }
    m_pendingCurrentProfileID = id;
    runThenApply(
        [id](const DaemonManager& self) {
            self.m_runner->runCLI({u"switch"_s, id}); // its output is not looked at
            self.m_runner->interrupt().sleepFor(self.m_env.timings.switchPause);
            return self.m_runner->runCLI({u"up"_s});
        },
        [id](DaemonManager& self, const QString& output) {
            if (CommandRunner::hasCommandError(output))
                self.failUserAction(UserAction::Switch, id, output);
            self.refreshStatus(true);
        });
}

void DaemonManager::removeProfile(const QString& id)
{
    if (!ProfileList::isPassableId(id)) {
        failUserAction(UserAction::Remove, id, unusableProfileIdText);
        return;
    }
    runThenApply(
        [id](const DaemonManager& self) {
            return self.m_runner->runCLI(
                {u"debug"_s, u"api"_s, u"DELETE"_s, u"/api/v0/profiles/"_s + id});
        },
        [id](DaemonManager& self, const QString& output) {
            if (CommandRunner::hasCommandError(output)) {
                self.failUserAction(UserAction::Remove, id, output);
                return;
            }
            auto stored = self.m_profileDetails.load();
            stored.remove(id);
            self.m_profileDetails.save(stored);
            QList<NetworkProfile> remaining = self.m_profiles;
            remaining.removeIf([&id](const NetworkProfile& p) { return p.id == id; });
            self.setProfiles(std::move(remaining));
            self.setErrorMessage(std::nullopt);
            self.refreshStatus(true);
        });
}

void DaemonManager::installAndStartDaemon(InstallCompletion completion)
{
    if (m_shutDown)
        return;
    // Reinstalling restarts the daemon, which drops the connection on purpose.
    beginUserAction();
    // A thread of its own, made on first use: the prompt may stay open for as long as the user
    // likes while client runs go on.
    if (!m_installQueue)
        m_installQueue = std::make_unique<WorkQueue>(installQueueLabel);
    // The controller is held only weakly while the tool runs: when it is gone before the work
    // starts or by the time the tool has ended, nothing more happens.
    m_installQueue->enqueue([installer = m_installer, interrupt = m_installInterrupt,
                             weak = weak_from_this(), completion = std::move(completion)] {
        if (weak.expired())
            return;
        InstallOutcome outcome = installer->run(interrupt.get());
        auto self = weak.lock();
        if (!self)
            return;
        postToMainThread([self = std::move(self), outcome = std::move(outcome), completion] {
            self->applyInstallation(outcome, completion);
        });
    });
}

void DaemonManager::applyInstallation(const InstallOutcome& outcome,
                                      const InstallCompletion& completion)
{
    if (m_shutDown)
        return; // ended by quitting, not by the tool
    endUserAction();
    if (!outcome.succeeded()) {
        setErrorMessage(outcome.errorMessage());
    } else {
        setDaemonInstalled(true);
        setErrorMessage(std::nullopt);
        QTimer::singleShot(timerInterval(m_env.timings.installRefreshDelay), this,
                           [this] { refreshStatus(true); });
    }
    if (completion)
        completion(outcome.succeeded());
}

// Published fields: every assignment notifies, also when nothing changed ----------------------

void DaemonManager::setIsConnected(bool value)
{
    m_isConnected = value;
    Q_EMIT isConnectedChanged();
    Q_EMIT statusChanged();
}

void DaemonManager::setBackendState(QString value)
{
    m_backendState = std::move(value);
    Q_EMIT backendStateChanged();
    Q_EMIT statusChanged();
}

void DaemonManager::setIpAddress(QString value)
{
    m_ipAddress = std::move(value);
    Q_EMIT ipAddressChanged();
}

void DaemonManager::setHostname(QString value)
{
    m_hostname = std::move(value);
    Q_EMIT hostnameChanged();
}

void DaemonManager::setDevices(QList<DeviceInfo> value)
{
    // Freeing a list of many devices costs the main thread tens of milliseconds; let the
    // work queue do it. Notify first, so views sharing the old list drop it and the work
    // queue holds its last reference.
    QList<DeviceInfo> old = std::exchange(m_devices, std::move(value));
    Q_EMIT devicesChanged();
    m_workQueue->enqueue([old = std::move(old)] {});
}

void DaemonManager::setProfiles(QList<NetworkProfile> value)
{
    m_profiles = std::move(value);
    Q_EMIT profilesChanged();
}

void DaemonManager::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void DaemonManager::setStatusProblem(std::optional<StatusProblem> value)
{
    m_statusProblem = std::move(value);
    Q_EMIT statusProblemChanged();
}

void DaemonManager::setDaemonInstalled(bool value)
{
    m_daemonInstalled = value;
    Q_EMIT daemonInstalledChanged();
}
