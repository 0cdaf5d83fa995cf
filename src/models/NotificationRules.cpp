#include "models/NotificationRules.h"

#include <algorithm>

namespace {

// Names and error texts come from the daemon and its servers; bounded, and without the
// control characters a notification server might act on.
constexpr qsizetype nameLimit = 80;
constexpr qsizetype messageLimit = 400;

QString withoutControls(const QString& text, bool keepLines)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n' && keepLines)
            result.append(c);
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            result.append(u' ');
        else
            result.append(c);
    }
    return result;
}

QString cut(QString text, qsizetype limit)
{
    if (text.size() > limit) {
        text.truncate(limit - 1);
        // Never half a surrogate pair.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        text.append(QChar(0x2026));
    }
    return text;
}

QString messageBody(const QString& message)
{
    return cut(withoutControls(message, true).trimmed(), messageLimit);
}

// Outside text made fit for one line of a notification.
QString oneLine(const QString& text, qsizetype limit)
{
    return cut(withoutControls(text, false).simplified(), limit);
}

} // namespace

void NotificationRules::Settling::observe(bool value, Clock::time_point now, Clock::duration window)
{
    if (value == current)
        return;
    current = value;
    // Back where it settled: the change is undone and shows nothing. Otherwise the window
    // starts again, so a state that keeps flapping never settles.
    if (current == settled)
        due.reset();
    else
        due = now + window;
}

void NotificationRules::Settling::reset(bool value)
{
    settled = current = value;
    due.reset();
}

bool NotificationRules::Settling::settleBy(Clock::time_point now)
{
    if (!due || now < *due)
        return false;
    due.reset();
    const bool changed = settled != current;
    settled = current;
    return changed;
}

QList<NotificationRules::Notification> NotificationRules::statusApplied(const Status& status,
                                                                        Clock::time_point now)
{
    QList<Notification> shown = settle(now);
    const bool reachable = !status.problem;
    if (status.problem)
        m_problem = status.problem;
    if (reachable && status.connected)
        m_networkName = oneLine(status.networkName, nameLimit);
    if (!m_started) {
        m_started = true;
        m_reachable.reset(reachable);
        m_connected.reset(reachable && status.connected);
        return shown;
    }
    m_reachable.observe(reachable, now, m_window);
    if (!reachable) {
        // Without an answer the connection is unknown: it keeps its settled state, and when the
        // daemon stays away, its own notification tells why the connection went.
        m_connected.reset(m_connected.settled);
    } else if (status.userActionInFlight) {
        // Asked for: where the connection now is becomes where it settled.
        m_connected.reset(status.connected);
    } else {
        m_connected.observe(status.connected, now, m_window);
    }
    return shown;
}

QList<NotificationRules::Notification> NotificationRules::settle(Clock::time_point now)
{
    QList<Notification> shown;
    if (m_reachable.settleBy(now)) {
        if (!m_reachable.settled) {
            m_connected.reset(false);
            if (m_enabled) {
                shown.append(daemonChanged(false));
                m_daemonDownShown = true;
            }
        } else if (std::exchange(m_daemonDownShown, false) && m_enabled) {
            // Only a stop the user was told about is worth telling the end of: a daemon that
            // starts after the app (at login) is no news.
            shown.append(daemonChanged(true));
        }
    }
    if (m_connected.settleBy(now) && !m_connected.settled && m_enabled)
        shown.append(connectionLost());
    return shown;
}

std::optional<NotificationRules::Clock::time_point> NotificationRules::nextDeadline() const
{
    if (m_reachable.due && m_connected.due)
        return std::min(*m_reachable.due, *m_connected.due);
    return m_reachable.due ? m_reachable.due : m_connected.due;
}

std::optional<NotificationRules::Notification>
NotificationRules::actionFailed(DaemonManager::UserAction action, const QString& networkName,
                                const QString& message, bool errorOnScreen) const
{
    if (!m_enabled || errorOnScreen)
        return std::nullopt;
    Notification failure{Kind::ActionFailure, {}, messageBody(message)};
    const QString name = oneLine(networkName, nameLimit);
    switch (action) {
    case DaemonManager::UserAction::Login:
        failure.summary = tr("Login failed");
        break;
    case DaemonManager::UserAction::Switch:
        failure.summary = tr("Couldn't switch networks");
        break;
    case DaemonManager::UserAction::Remove:
        failure.summary =
            name.isEmpty() ? tr("Couldn't remove the network") : tr("Couldn't remove %1").arg(name);
        break;
    }
    return failure;
}

NotificationRules::Notification NotificationRules::connectionLost() const
{
    return {Kind::Connection, tr("Disconnected"),
            m_networkName.isEmpty() ? tr("The connection to the network was lost.")
                                    : tr("The connection to %1 was lost.").arg(m_networkName)};
}

NotificationRules::Notification NotificationRules::daemonChanged(bool reachable) const
{
    if (reachable) {
        QString body = tr("Not connected.");
        if (m_connected.current)
            body = m_networkName.isEmpty() ? tr("Connected.")
                                           : tr("Connected to %1.").arg(m_networkName);
        return {Kind::Daemon, tr("Corvane daemon is running again"), body};
    }
    const bool stopped = m_problem && m_problem->kind == StatusProblem::Kind::DaemonNotRunning;
    return {Kind::Daemon,
            stopped ? tr("Corvane daemon stopped") : tr("Can't reach the Corvane daemon"),
            m_problem ? m_problem->hint() : QString()};
}
