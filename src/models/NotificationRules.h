#pragma once

#include "core/DaemonManager.h"
#include "core/status/StatusProblem.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// When the desktop is told about a change: a connection that drops by itself, a daemon that
// stops answering or answers again, an action that failed out of the user's sight. A change of
// state is shown once it has held for the settle window, so a state that flaps shows nothing
// until it settles and a change undone within the window shows nothing at all. Pure: the time
// comes with every call, and the caller asks again at nextDeadline().
class NotificationRules
{
    Q_DECLARE_TR_FUNCTIONS(NotificationRules)

public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds defaultSettleWindow{30};

    // Each kind replaces the last notification of its own kind on the desktop.
    enum class Kind
    {
        Connection,
        Daemon,
        ActionFailure
    };

    struct Notification
    {
        Kind kind = Kind::Connection;
        QString summary;
        QString body; // plain text
        friend bool operator==(const Notification&, const Notification&) = default;
    };

    // One status as the controller applied it.
    struct Status
    {
        bool connected = false;
        // The current profile's network, when known.
        QString networkName;
        std::optional<StatusProblem> problem;
        // The status follows an action of the user's: what it shows was asked for.
        bool userActionInFlight = false;
    };

    explicit NotificationRules(Clock::duration settleWindow = defaultSettleWindow)
        : m_window(settleWindow)
    {}

    // Off: nothing is shown; states are still followed, so turning it on shows no backlog.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    // What settled up to now, then takes the status in. The first status is where the states
    // start from, not a change.
    QList<Notification> statusApplied(const Status& status, Clock::time_point now);
    // The failure, shown at once unless the panel that shows the error is open.
    std::optional<Notification> actionFailed(DaemonManager::UserAction action,
                                             const QString& networkName, const QString& message,
                                             bool errorOnScreen) const;
    // The changes that have held for the window by now.
    QList<Notification> settle(Clock::time_point now);
    // When the next change settles, if one is waiting.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    // A two-valued state that counts as changed once it has held for the window.
    struct Settling
    {
        bool settled = false;
        bool current = false;
        std::optional<Clock::time_point> due;

        void observe(bool value, Clock::time_point now, Clock::duration window);
        void reset(bool value);
        // True when the current value settled by now and differs from the settled one.
        bool settleBy(Clock::time_point now);
    };

    Notification connectionLost() const;
    Notification daemonChanged(bool reachable) const;

    Clock::duration m_window;
    bool m_enabled = true;
    bool m_started = false;
    Settling m_connected;
    Settling m_reachable;
    // The network of the last connected status.
    QString m_networkName;
    // The daemon's stop was shown, so its return is news.
    bool m_daemonDownShown = false;
    std::optional<StatusProblem> m_problem;
};
