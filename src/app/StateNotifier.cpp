/*
 * Feeds the controller's statuses and failed actions into m_rules and shows on the desktop the
 * notifications that come back. A status can leave a change waiting in the rules; a single-shot
 * timer set to their next deadline then runs settleDue() to collect it. Both calls that give the
 * rules a time are followed by armSettleTimer(), which keeps the timer in step with them.
 */
#include "app/StateNotifier.h"

#include "core/DaemonManager.h"
#include "core/profiles/SettingsFileLeftovers.h"
#include "platform/DesktopNotifications.h"

#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

DesktopNotifications::Notification forDesktop(const NotificationRules::Notification& shown)
{
    switch (shown.kind) {
    case NotificationRules::Kind::Connection:
        return {u"connection"_s, shown.summary, shown.body, u"network.disconnected"_s};
    case NotificationRules::Kind::Daemon:
        return {u"daemon"_s, shown.summary, shown.body, u"network"_s};
    case NotificationRules::Kind::ActionFailure:
        // Leaves the switch for the return below, which any value without a case would also reach.
        break;
    }
    return {u"failure"_s, shown.summary, shown.body, u"network.error"_s};
}

} // namespace

// The initialisers read m_options because options has been moved from by then; this relies on
// m_options being declared before m_rules and m_settings.
StateNotifier::StateNotifier(DaemonManager* daemon, DesktopNotifications* desktop, Options options,
                             QObject* parent)
    : QObject(parent), m_daemon(daemon), m_desktop(desktop), m_options(std::move(options)),
      m_rules(m_options.settleWindow),
      m_settings(m_options.settingsFile.isEmpty()
                     ? std::make_unique<QSettings>()
                     : std::make_unique<QSettings>(m_options.settingsFile, QSettings::IniFormat))
{
    // On when nothing is stored yet. Set before the signals are connected, so the first status
    // already meets the user's choice.
    m_rules.setEnabled(m_settings->value(enabledKey, true).toBool());
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, &StateNotifier::settleDue);
    connect(m_daemon, &DaemonManager::statusApplied, this, &StateNotifier::onStatusApplied);
    connect(m_daemon, &DaemonManager::userActionFailed, this, &StateNotifier::onActionFailed);
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
StateNotifier::~StateNotifier() = default;

void StateNotifier::setNotificationsEnabled(bool enabled)
{
    if (enabled == m_rules.isEnabled())
        return;
    m_rules.setEnabled(enabled);
    // A writer killed mid-save leaves a lock that would hold this one for about 30 s.
    SettingsFileLeftovers::removeDeadLock(m_settings->fileName());
    m_settings->setValue(enabledKey, enabled);
    // Writes the value now; setValue() alone would leave it in memory until a later pass of the
    // event loop.
    m_settings->sync();
    Q_EMIT notificationsEnabledChanged(enabled);
}

void StateNotifier::onStatusApplied()
{
    const QList<NetworkProfile>& profiles = m_daemon->profiles();
    const auto current = std::find_if(profiles.cbegin(), profiles.cend(),
                                      [](const NetworkProfile& p) { return p.isCurrent; });
    NotificationRules::Status status;
    status.connected = m_daemon->isConnected();
    status.networkName = current == profiles.cend() ? QString() : current->networkName;
    status.problem = m_daemon->statusProblem();
    status.userActionInFlight = m_daemon->userActionInFlight();
    show(m_rules.statusApplied(status, NotificationRules::Clock::now()));
    armSettleTimer();
}

void StateNotifier::onActionFailed(DaemonManager::UserAction action, const QString& profileId,
                                   const QString& message)
{
    // Asked at the moment of the failure, since the panel may open or close between two failures.
    const bool onScreen = m_options.errorOnScreen && m_options.errorOnScreen();
    if (const auto failure = m_rules.actionFailed(action, networkOf(profileId), message, onScreen))
        show({*failure});
}

// An id that matches no profile gives an empty name, just as an empty id does.
QString StateNotifier::networkOf(const QString& profileId) const
{
    if (profileId.isEmpty())
        return {};
    const QList<NetworkProfile>& profiles = m_daemon->profiles();
    const auto profile = std::find_if(profiles.cbegin(), profiles.cend(),
                                      [&](const NetworkProfile& p) { return p.id == profileId; });
    return profile == profiles.cend() ? QString() : profile->networkName;
}

void StateNotifier::show(const QList<NotificationRules::Notification>& notifications)
{
    for (const NotificationRules::Notification& notification : notifications)
        m_desktop->show(forDesktop(notification));
}

void StateNotifier::settleDue()
{
    show(m_rules.settle(NotificationRules::Clock::now()));
    armSettleTimer();
}

void StateNotifier::armSettleTimer()
{
    const auto deadline = m_rules.nextDeadline();
    // Stopping matters when an earlier call armed the timer for a change that is no longer
    // waiting.
    if (!deadline) {
        m_settleTimer.stop();
        return;
    }
    // Rounded up: a timer that fires early only finds nothing due and is armed again.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - NotificationRules::Clock::now());
    // Restarting replaces any earlier wait. A deadline 1.2 ms ahead waits 2 ms; one 5 ms past
    // gives -5, raised to 0, and fires on the next pass of the event loop.
    m_settleTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}
