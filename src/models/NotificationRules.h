#pragma once

#include "core/DaemonManager.h"
#include "core/status/StatusProblem.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// When the desktop is told about a change: a connection that drops by itself, a daemon that
// stops answering or answers again, an action that failed out of the user's sight. A change is
// shown at once when nothing of its kind was shown in the last window; changes within the window
// are held, and at its end one is shown only if the state then differs from the one last shown.
// So a drop is news at once, a flap back to what was shown shows nothing, and a flap that ends
// elsewhere shows once more. What the latest notification says of the connection ("Disconnected",
// or the daemon's return with "Not connected.") is kept true the same way: when the network
// changes it, a follow-up in its place tells the truth; when the user's own action does, the user
// knows and nothing follows. Pure: the time comes with every call, and the caller asks again at
// nextDeadline().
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
    void setEnabled(bool enabled)
    {
        m_enabled = enabled;
        if (!enabled)
            m_word.reset();
    }
    bool isEnabled() const { return m_enabled; }

    // What the windows that ended by now hold, then what the status changes. The first status
    // is where the states start from, not a change.
    QList<Notification> statusApplied(const Status& status, Clock::time_point now);
    // The failure, shown at once unless the panel that shows the error is open.
    std::optional<Notification> actionFailed(DaemonManager::UserAction action,
                                             const QString& networkName, const QString& message,
                                             bool errorOnScreen) const;
    // What the windows that ended by now hold.
    QList<Notification> settle(Clock::time_point now);
    // When the next window ends on a held change, if one is waiting.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    // A two-valued state and the value last told for it: a change is told at once, then the
    // window holds the ones after it.
    struct Coalesced
    {
        bool told = false;
        bool current = false;
        // The end of the window that began with the last notification of this kind.
        std::optional<Clock::time_point> quietUntil;

        // True when the new value is to be told now.
        bool observe(bool value, Clock::time_point now);
        // True when the window ended by now on a value other than the one told.
        bool endWindowBy(Clock::time_point now);
        // The current value as told; a notification shown for it starts a window.
        void tell(bool shown, Clock::time_point now, Clock::duration window);
        // Known without telling; the window, if one runs, keeps running.
        void reset(bool value) { told = current = value; }
        bool holding() const { return quietUntil && current != told; }
    };

    // What a notification shown said of the connection.
    struct ConnectionWord
    {
        Kind kind = Kind::Connection;
        bool connected = false;
        QString networkName;
    };

    void tellDaemon(Clock::time_point now, QList<Notification>& shown);
    void tellConnection(Clock::time_point now, QList<Notification>& shown);
    // The daemon's return told a connection the network has changed since: told again once
    // its window is over.
    void correctDaemonWord(Clock::time_point now, QList<Notification>& shown);
    bool daemonWordStale() const;
    bool holdsNow(const ConnectionWord& word) const;
    ConnectionWord wordNow(Kind kind) const { return {kind, m_connected.current, m_networkName}; }
    Notification connectionLost() const;
    Notification connectionBack() const;
    Notification daemonChanged(bool reachable) const;

    Clock::duration m_window;
    bool m_enabled = true;
    bool m_started = false;
    Coalesced m_connected;
    Coalesced m_reachable;
    // The network of the last connected status.
    QString m_networkName;
    // The daemon's stop was shown, so its return is news.
    bool m_daemonDownShown = false;
    // The latest word on the connection, while it stands: none once the daemon's stop was
    // shown (it says nothing of the connection) or the user's own action changed it.
    std::optional<ConnectionWord> m_word;
    std::optional<StatusProblem> m_problem;
};
