#include "models/NotificationRules.h"

#include "core/Ellipsis.h"
#include "models/StatusText.h"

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
    return text.size() > limit ? Ellipsis::cut(text, limit - 1) : text;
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

bool NotificationRules::Coalesced::observe(bool value, Clock::time_point now)
{
    current = value;
    if (quietUntil && now < *quietUntil)
        return false;
    return current != told;
}

bool NotificationRules::Coalesced::endWindowBy(Clock::time_point now)
{
    if (!quietUntil || now < *quietUntil)
        return false;
    quietUntil.reset();
    return current != told;
}

void NotificationRules::Coalesced::tell(bool shown, Clock::time_point now, Clock::duration window)
{
    told = current;
    // Only a notification the user saw holds back the next one.
    if (shown)
        quietUntil = now + window;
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
    const bool daemonNews = m_reachable.observe(reachable, now);
    QList<Notification> connection;
    if (!m_reachable.told || (daemonNews && !reachable)) {
        // The desktop shows the daemon as stopped: that tells why the connection went, and the
        // daemon's return tells where the connection is.
        m_connected.reset(reachable && status.connected);
    } else if (!reachable) {
        // Without an answer the connection is unknown: it keeps its state.
    } else if (status.userActionInFlight) {
        // Asked for: where the connection now is needs no telling, nor does what the last
        // notification said of it need correcting.
        m_connected.reset(status.connected);
        if (m_word && !holdsNow(*m_word))
            m_word.reset();
    } else if (m_connected.observe(status.connected, now)) {
        tellConnection(now, connection);
    }
    // After the connection, so that a daemon's return tells where the connection is.
    if (daemonNews)
        tellDaemon(now, shown);
    shown.append(connection);
    correctDaemonWord(now, shown);
    return shown;
}

QList<NotificationRules::Notification> NotificationRules::settle(Clock::time_point now)
{
    QList<Notification> shown;
    if (m_reachable.endWindowBy(now)) {
        if (!m_reachable.current)
            m_connected.reset(false);
        tellDaemon(now, shown);
    }
    if (m_connected.endWindowBy(now))
        tellConnection(now, shown);
    correctDaemonWord(now, shown);
    return shown;
}

void NotificationRules::tellDaemon(Clock::time_point now, QList<Notification>& shown)
{
    bool show = false;
    if (!m_reachable.current) {
        show = m_enabled;
        m_daemonDownShown = m_enabled;
    } else {
        // Only a stop the user was told about is worth telling the end of: a daemon that
        // starts after the app (at login) is no news.
        show = std::exchange(m_daemonDownShown, false) && m_enabled;
    }
    if (show) {
        shown.append(daemonChanged(m_reachable.current));
        // A stopped daemon says nothing of the connection; its return tells where it is.
        if (m_reachable.current)
            m_word = wordNow(Kind::Daemon);
        else
            m_word.reset();
    }
    m_reachable.tell(show, now, m_window);
}

void NotificationRules::tellConnection(Clock::time_point now, QList<Notification>& shown)
{
    // A connection that comes back is no news, unless the last word on it was its drop; the
    // next drop is.
    const bool lostShown = m_word && m_word->kind == Kind::Connection && !m_word->connected;
    const bool show = m_enabled && (!m_connected.current || lostShown);
    if (show) {
        shown.append(m_connected.current ? connectionBack() : connectionLost());
        m_word = wordNow(Kind::Connection);
    }
    m_connected.tell(show, now, m_window);
}

bool NotificationRules::holdsNow(const ConnectionWord& word) const
{
    return word.connected == m_connected.current &&
           (!word.connected || word.networkName == m_networkName);
}

bool NotificationRules::daemonWordStale() const
{
    return m_word && m_word->kind == Kind::Daemon && m_reachable.current && m_reachable.told &&
           !holdsNow(*m_word);
}

void NotificationRules::correctDaemonWord(Clock::time_point now, QList<Notification>& shown)
{
    if (!daemonWordStale() || (m_reachable.quietUntil && now < *m_reachable.quietUntil))
        return;
    // In place of the return it corrects, and it starts a window of its own.
    shown.append(daemonChanged(true));
    m_word = wordNow(Kind::Daemon);
    m_reachable.tell(true, now, m_window);
}

std::optional<NotificationRules::Clock::time_point> NotificationRules::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next](bool waiting, const std::optional<Clock::time_point>& at) {
        if (waiting && at && (!next || *at < *next))
            next = at;
    };
    consider(m_reachable.holding() || daemonWordStale(), m_reachable.quietUntil);
    consider(m_connected.holding(), m_connected.quietUntil);
    return next;
}

std::optional<NotificationRules::Notification>
NotificationRules::actionFailed(DaemonManager::UserAction action, const QString& networkName,
                                const QString& message, bool errorOnScreen) const
{
    if (!m_enabled || errorOnScreen)
        return std::nullopt;
    // A client that could not be started in the user's words, as the panel shows it.
    Notification failure{Kind::ActionFailure, {}, messageBody(StatusText::errorShown(message))};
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

NotificationRules::Notification NotificationRules::connectionBack() const
{
    return {Kind::Connection, tr("Reconnected"),
            m_networkName.isEmpty() ? tr("The connection to the network is back.")
                                    : tr("The connection to %1 is back.").arg(m_networkName)};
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
    if (stopped)
        // The title says what happened; the body says what it means and what to do.
        return {Kind::Daemon, tr("Corvane daemon stopped"),
                tr("This device is off the network until the daemon runs again. Logging in "
                   "from the panel starts it.")};
    return {Kind::Daemon, tr("Can't reach the Corvane daemon"),
            m_problem ? m_problem->hint() : QString()};
}
