/*
 * Plays timed sequences of events to the notification rules and compares everything they show,
 * without waiting for real time. The small builder functions make the events and the expected
 * notifications, so a table row reads as a timeline in seconds. sequences() turns the seconds into
 * clock points, fires the deadlines that are due before each event, passes the event on and
 * records what comes back. The comparison covers order, time, kind and wording. A second test
 * calls the rules directly to see what happens when the timer comes late or early.
 */
#include "models/NotificationRules.h"

#include <QTest>

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = NotificationRules::Kind;
using Action = DaemonManager::UserAction;

namespace {

// One thing that reaches the rules, at a time in seconds from the start.
struct Event
{
    // Decides which fields count: a Status uses only status, a Failure uses action, network,
    // message and panelOpen, and the two switches use nothing but the time.
    enum class Type
    {
        Status,
        Failure,
        SwitchOff,
        SwitchOn
    };
    // Events stand in a list in ascending order, because the timers run forward up to each one and
    // cannot go back.
    double at = 0;
    Type type = Type::Status;
    NotificationRules::Status status;
    Action action = Action::Login;
    QString network;
    QString message;
    bool panelOpen = false;
};

// A notification as it came out, at a time in milliseconds from the start.
struct Shown
{
    qint64 atMs = 0;
    Kind kind = Kind::Connection;
    QString summary;
    QString body;
    // Compares all four fields, so a right text at a wrong time fails as well.
    friend bool operator==(const Shown&, const Shown&) = default;
};

// QTest finds this by argument-dependent lookup to print the elements that differ, and deletes the
// string afterwards. Summary and body go into one arg() call, so a percent sign with a digit in
// the summary is not taken for a place to fill.
char* toString(const Shown& shown)
{
    return QTest::toString(u"%1 ms kind %2: \"%3\" / \"%4\""_s.arg(shown.atMs)
                               .arg(int(shown.kind))
                               .arg(shown.summary, shown.body));
}

// The asked flag marks the status as one that comes while an action of the user's is in flight.
Event status(double at, bool connected, const QString& network, bool asked = false)
{
    Event e;
    e.at = at;
    e.status.connected = connected;
    e.status.networkName = network;
    e.status.userActionInFlight = asked;
    return e;
}
// Routine polls: connected to a network, or not.
Event up(double at, const QString& network = u"net1"_s)
{
    return status(at, true, network);
}
// Carries no network name, so the name in a drop's text has to come from an earlier status.
Event down(double at)
{
    return status(at, false, {});
}
// The status that follows an action of the user's.
Event asked(double at, bool connected, const QString& network = u"net1"_s)
{
    return status(at, connected, connected ? network : QString(), true);
}
// Disconnected like down(), but with a problem attached, which is what tells a daemon that is gone
// from a lost connection.
Event gone(double at, StatusProblem::Kind kind = StatusProblem::Kind::DaemonNotRunning)
{
    Event e = status(at, false, {});
    e.status.problem = StatusProblem{kind, u"dial unix: connection refused"_s};
    return e;
}
// Sets the type itself, since a new Event is a Status.
Event failed(double at, Action action, const QString& message, bool panelOpen = false,
             const QString& network = {})
{
    Event e;
    e.at = at;
    e.type = Event::Type::Failure;
    e.action = action;
    e.message = message;
    e.panelOpen = panelOpen;
    e.network = network;
    return e;
}
Event switched(double at, bool on)
{
    Event e;
    e.at = at;
    e.type = on ? Event::Type::SwitchOn : Event::Type::SwitchOff;
    return e;
}

// Takes seconds like the events and stores whole milliseconds: 35 becomes 35000.
Shown shown(double at, Kind kind, const QString& summary, const QString& body)
{
    return {qint64(at * 1000), kind, summary, body};
}
Shown lost(double at, const QString& network = u"net1"_s)
{
    return shown(at, Kind::Connection, u"Disconnected"_s,
                 u"The connection to %1 was lost."_s.arg(network));
}
Shown regained(double at, const QString& network = u"net1"_s)
{
    return shown(at, Kind::Connection, u"Reconnected"_s,
                 u"The connection to %1 is back."_s.arg(network));
}
// The wording for DaemonNotRunning only. The row with a timeout spells out its own.
Shown stopped(double at)
{
    return shown(at, Kind::Daemon, u"Corvane daemon stopped"_s,
                 u"This device is off the network until the daemon runs again. Logging in from "
                 u"the panel starts it."_s);
}
// The body tells how the connection stands when the notification is shown, which can differ from
// when the daemon came back.
Shown back(double at, const QString& body = u"Connected to net1."_s)
{
    return shown(at, Kind::Daemon, u"Corvane daemon is running again"_s, body);
}

// An hour past the clock's zero, so an event at 0 seconds is not equal to a default time point.
const auto start = NotificationRules::Clock::time_point{} + 1h;

NotificationRules::Clock::time_point timeAt(double seconds)
{
    return start + std::chrono::duration_cast<NotificationRules::Clock::duration>(
                       std::chrono::duration<double>(seconds));
}

} // namespace

// Lets the lists be stored in a QVariant, which QTest's columns and QFETCH work through.
Q_DECLARE_METATYPE(QList<Event>)
Q_DECLARE_METATYPE(QList<Shown>)

// Which changes reach the desktop, and when: sequences of statuses, failures and the switch,
// with the timer run at every deadline the rules ask for.
class TestNotificationRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
    void aLateTimerStillShowsOnce();
};

void TestNotificationRules::sequences_data()
{
    QTest::addColumn<QList<Event>>("events");
    QTest::addColumn<QList<Shown>>("expected");

    // The first status is only the starting point, so being connected from the beginning is not
    // reported.
    QTest::addRow("routine polls show nothing")
        << QList{up(0), up(5), up(10), up(15)} << QList<Shown>{};
    // The drop opens a window of 30 seconds. The later polls repeat a state already told, so
    // nothing comes at its end either.
    QTest::addRow("a single drop shows at once")
        << QList{up(0), down(5), down(10), down(40), down(80)} << QList{lost(5)};
    // The window runs from 5 to 35. The return at 34 is held, and the timer shows it at 35, before
    // the poll at 70.
    QTest::addRow("a drop and return within the window: the return when it ends")
        << QList{up(0), down(5), up(34), up(70)} << QList{lost(5), regained(35)};
    // At 35 the connection is down again, as the last notification said, so there is nothing to
    // tell.
    QTest::addRow("drop, return, drop within the window shows one")
        << QList{up(0), down(5), up(15), down(25), down(60)} << QList{lost(5)};
    // Each notification opens the next window. The timer at 95 runs before the poll of the same
    // second and still sees the connection of 90, so the return shows there and the drop at 95
    // waits until 125.
    QTest::addRow("flapping shows at most one a window")
        << QList{up(0),  down(5),  up(10), down(20), up(30), down(40),
                 up(50), down(60), up(70), down(80), up(90), down(95)}
        << QList{lost(5), regained(35), lost(65), regained(95), lost(125)};
    QTest::addRow("a return and a drop after the window show at once")
        << QList{up(0), down(5), up(50), down(90)} << QList{lost(5), regained(50), lost(90)};
    // The return shown at 35 opens a window of its own up to 65, so the drop at 36 has to wait.
    QTest::addRow("a drop just after a window that ended connected")
        << QList{up(0), down(5), up(10), down(36)} << QList{lost(5), regained(35), lost(65)};
    QTest::addRow("back on another network")
        << QList{up(0), down(5), up(50, u"net2"_s)} << QList{lost(5), regained(50, u"net2"_s)};
    QTest::addRow("a network without a name")
        << QList{up(0, {}), down(5)}
        << QList{shown(5, Kind::Connection, u"Disconnected"_s,
                       u"The connection to the network was lost."_s)};
    // The line break turns into a space and the control character disappears, so the name cannot
    // break up the text.
    QTest::addRow("the name of the network it left, on one line")
        << QList{up(0, u"home\nnet\u0007"_s), down(5)} << QList{lost(5, u"home net"_s)};

    // The flag comes with the first status only. The later polls find the same state and must not
    // report it as a drop.
    QTest::addRow("our Disconnect shows nothing")
        << QList{up(0), asked(5, false), down(10), down(60)} << QList<Shown>{};
    QTest::addRow("a switch passing through disconnected shows nothing")
        << QList{up(0), asked(5, false), asked(6, true, u"net2"_s), up(10, u"net2"_s)}
        << QList<Shown>{};
    QTest::addRow("a drop after a login of ours shows")
        << QList{down(0), asked(10, true), up(12), down(20)} << QList{lost(20)};
    // The return at 10 is held until 35, and the user's own Disconnect at 12 settles it before
    // then.
    QTest::addRow("our Disconnect after a drop adds nothing")
        << QList{up(0), down(5), up(10), asked(12, false), down(60)} << QList{lost(5)};
    QTest::addRow("a login of ours after a drop: nothing follows")
        << QList{up(0), down(5), asked(10, true), up(12), up(60)} << QList{lost(5)};
    // The login cancels the held return but not the window from 5, so the drop at 20 still waits
    // until 35.
    QTest::addRow("a login of ours, then a drop within the window: shown when it ends")
        << QList{up(0), down(5), asked(10, true), up(12), down(20), down(50)}
        << QList{lost(5), lost(35)};

    // A daemon that is gone also means no connection, but only the stop is told, not a drop as
    // well.
    QTest::addRow("the daemon stops, then comes back: one each, of one kind")
        << QList{up(0), gone(5), gone(10), up(60), up(65)} << QList{stopped(5), back(60)};
    QTest::addRow("the daemon comes back disconnected: no drop besides")
        << QList{up(0), gone(5), down(50), down(120)}
        << QList{stopped(5), back(50, u"Not connected."_s)};
    QTest::addRow("a stop and return within the window: the return when it ends")
        << QList{up(0), gone(5), up(15), gone(20), up(30), up(60)} << QList{stopped(5), back(35)};
    // The return shown at 40 says not connected, which is out of date from 41.5. Its window ends
    // at 70, and the corrected text comes then.
    QTest::addRow("back not connected, connected within the window: told when it ends")
        << QList{up(0), gone(5), down(40), up(41.5), up(60), up(100)}
        << QList{stopped(5), back(40, u"Not connected."_s), back(70)};
    // The window from 40 is over at 70, so the connection at 80 corrects the text at once.
    QTest::addRow("back not connected, connected after the window: told at once")
        << QList{up(0), gone(5), down(40), down(75), up(80), up(120)}
        << QList{stopped(5), back(40, u"Not connected."_s), back(80)};
    QTest::addRow("back connected, on another network by the window's end")
        << QList{up(0), gone(5), up(40), up(50, u"net2"_s)}
        << QList{stopped(5), back(40), back(70, u"Connected to net2."_s)};
    // The text of 40 is out of date here too, but the user brought the change about, so it is not
    // corrected.
    QTest::addRow("back not connected, then a login of ours: nothing follows")
        << QList{up(0), gone(5), down(40), asked(45, true), up(50), up(100)}
        << QList{stopped(5), back(40, u"Not connected."_s)};
    // The drop is of another kind, so the window of the daemon's return does not hold it. Nor does
    // the return get a second text at 70.
    QTest::addRow("back connected, then a drop: the drop tells, once")
        << QList{up(0), gone(5), up(40), down(50), down(100)}
        << QList{stopped(5), back(40), lost(50)};
    QTest::addRow("a stop, return and stop within the window shows one")
        << QList{up(0), gone(5), up(15), gone(20), gone(60)} << QList{stopped(5)};
    QTest::addRow("a daemon that misses a poll, then the connection drops")
        << QList{up(0), gone(5, StatusProblem::Kind::TimedOut), down(10), down(60)}
        << QList{shown(5, Kind::Daemon, u"Can't reach the Corvane daemon"_s,
                       u"The daemon did not answer in time"_s),
                 back(35, u"Not connected."_s)};
    // The return held from 10 comes out at 35 with the state of that moment, so its body covers
    // the drop and no notification of its own follows.
    QTest::addRow("a drop while the daemon's return is held: its return tells")
        << QList{up(0), gone(5), up(10), down(15)}
        << QList{stopped(5), back(35, u"Not connected."_s)};
    // The stop at 50 waits for the window from 40 to end at 70. That opens another up to 100,
    // which holds the return of 80.
    QTest::addRow("a stop while its return shows is held to the window's end")
        << QList{up(0), gone(5), up(40), gone(50), gone(75), up(80), up(120)}
        << QList{stopped(5), back(40), stopped(70), back(100)};
    // By 60 the daemon is back, as last shown, so the held stop is dropped. What remains is the
    // lost connection, whose kind has no window open.
    QTest::addRow("a drop while a stop is held shows at once")
        << QList{up(0), gone(5), up(40), gone(50), down(60), down(90)}
        << QList{stopped(5), back(40), lost(60)};
    QTest::addRow("a daemon that starts after the app is no news")
        << QList{gone(0), gone(5), up(10), up(60)} << QList<Shown>{};
    // Each kind has its own window, so the stop at 10 does not wait for the one the drop opened at
    // 5.
    QTest::addRow("a drop, then the daemon stops: one each")
        << QList{up(0), down(5), gone(10), gone(60)} << QList{lost(5), stopped(10)};

    {
        // Polled every 5 s: three stop and start cycles of 14 s each, then quiet.
        QList<Event> cycles{up(0)};
        // Gone at 5, 10, 20, 25 and 35, up at 15, 30, 40 and 45. The timer at 35 runs before that
        // second's poll and sees the state of 30, so the return shows. The stop at 35 is over
        // before the next window ends at 65.
        for (double t = 5; t <= 47; t += 5)
            cycles.append(std::fmod(t - 5, 14.0) < 7 ? gone(t) : up(t));
        cycles.append(up(200));
        QTest::addRow("three stop and start cycles: two in all")
            << cycles << QList{stopped(5), back(35)};
        // Polled every 2 s: the connection changes every 6 s, 25 times, then stays.
        QList<Event> flaps{up(0)};
        // Three polls make a stretch: 2, 4 and 6 are down, 8, 10 and 12 are up. At 32 the timer
        // finds the connection still down, as shown, and the poll of that second then brings the
        // return at once.
        for (double t = 2; t <= 152; t += 2)
            flaps.append(int((t - 1) / 6) % 2 ? up(t) : down(t));
        flaps.append(up(300));
        QTest::addRow("25 flaps: one a window, each true when shown")
            << flaps
            << QList{lost(2), regained(32), lost(62), regained(92), lost(122), regained(152)};
    }
    QTest::addRow("switched off: nothing")
        << QList{switched(0, false),
                 up(1),
                 down(5),
                 up(50),
                 gone(60),
                 up(100),
                 failed(110, Action::Login, u"error: invalid key"_s)}
        << QList<Shown>{};
    // Without the switch the connection at 50 would correct the text of 40 when its window ends at
    // 70.
    QTest::addRow("switched off and on: an old word is not corrected")
        << QList{up(0), gone(5), down(40), switched(45, false), switched(46, true), up(50), up(100)}
        << QList{stopped(5), back(40, u"Not connected."_s)};
    // Switching off discards the return held since 10, so nothing comes at 35.
    QTest::addRow("switched off while a change is held")
        << QList{up(0), gone(5), up(10), switched(20, false), up(60)} << QList{stopped(5)};
    // Statuses are still followed while the switch is off. The drop at 5 went unshown, so the
    // return at 45 is not shown either, but the connection it brings makes the drop at 80 news.
    QTest::addRow("switched on again: only what changes later")
        << QList{switched(0, false), up(1), down(5), switched(40, true), up(45), down(80)}
        << QList{lost(80)};
    QTest::addRow("a stop that went unshown makes no return")
        << QList{switched(0, false), up(1), gone(5), switched(40, true), up(50)} << QList<Shown>{};

    QTest::addRow("a login failing with the panel closed shows at once")
        << QList{up(0), failed(3, Action::Login, u"  error: invalid key\n"_s)}
        << QList{shown(3, Kind::ActionFailure, u"Login failed"_s, u"error: invalid key"_s)};
    // The message with the path is replaced by one the user can act on, so the path does not
    // appear in the body.
    QTest::addRow("a login that could not start the client says it is missing")
        << QList{failed(3, Action::Login,
                        u"error: cannot run /home/jo/dev/build/corvane-linux-amd64: No such file "
                        u"or directory"_s)}
        << QList{shown(3, Kind::ActionFailure, u"Login failed"_s,
                       u"The Corvane client is missing. Install the Corvane daemon and its "
                       u"client from the download page."_s)};
    QTest::addRow("a failure with the panel open shows nothing")
        << QList{failed(3, Action::Switch, u"error: x"_s, true),
                 failed(4, Action::Login, u"error: y"_s, true),
                 failed(5, Action::Remove, u"error: z"_s, true, u"net2"_s)}
        << QList<Shown>{};
    // Failures have no window: three in three seconds all show. A line break inside the message
    // stays, and without a name the summary says "the network".
    QTest::addRow("each failure shows, of one kind")
        << QList{failed(3, Action::Switch, u"error: no route"_s),
                 failed(4, Action::Remove, u"error: busy\nretry later"_s, false, u"net2"_s),
                 failed(5, Action::Remove, u"error: busy"_s)}
        << QList{shown(3, Kind::ActionFailure, u"Couldn't switch networks"_s, u"error: no route"_s),
                 shown(4, Kind::ActionFailure, u"Couldn't remove net2"_s,
                       u"error: busy\nretry later"_s),
                 shown(5, Kind::ActionFailure, u"Couldn't remove the network"_s, u"error: busy"_s)};
    QTest::addRow("a failure and a drop, each of its kind")
        << QList{up(0), down(5), failed(10, Action::Login, u"error: expired"_s)}
        << QList{lost(5), shown(10, Kind::ActionFailure, u"Login failed"_s, u"error: expired"_s)};
}

void TestNotificationRules::sequences()
{
    QFETCH(QList<Event>, events);
    QFETCH(QList<Shown>, expected);

    // The window from which the expected times are worked out: a drop shown at 5 holds back its
    // kind until 35.
    NotificationRules rules(30s);
    QList<Shown> seen;
    const auto record = [&](const QList<NotificationRules::Notification>& notifications,
                            NotificationRules::Clock::time_point at) {
        for (const auto& n : notifications)
            seen.append({std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count(),
                         n.kind, n.summary, n.body});
    };
    // The timer: fires at every deadline up to the time given.
    const auto runTimersUntil = [&](NotificationRules::Clock::time_point until) {
        // The deadline is asked for again after every step, because showing something can open a
        // new window. The loop relies on settle() clearing the deadline or moving it on.
        while (const auto deadline = rules.nextDeadline()) {
            // A deadline equal to the time given still fires, so a timer goes before an event of
            // the same second.
            if (*deadline > until)
                break;
            record(rules.settle(*deadline), *deadline);
        }
    };

    for (const Event& event : events) {
        const auto now = timeAt(event.at);
        runTimersUntil(now);
        switch (event.type) {
        case Event::Type::Status:
            record(rules.statusApplied(event.status, now), now);
            break;
        case Event::Type::Failure:
            // A failure is answered at once or not at all. It takes no time and leaves nothing for
            // the timer.
            if (const auto failure =
                    rules.actionFailed(event.action, event.network, event.message, event.panelOpen))
                record({*failure}, now);
            break;
        case Event::Type::SwitchOff:
        case Event::Type::SwitchOn:
            rules.setEnabled(event.type == Event::Type::SwitchOn);
            break;
        }
    }
    // Far beyond the last event, so whatever is still held comes out and is compared too.
    runTimersUntil(timeAt(1e6));
    QCOMPARE(seen, expected);
    // With everything settled no deadline may remain, or a timer would go on being set for
    // nothing.
    QVERIFY(!rules.nextDeadline());
}

// Leaves out the timer on purpose and lets the polls do its work, then calls settle() too early,
// on time and long after.
void TestNotificationRules::aLateTimerStillShowsOnce()
{
    NotificationRules rules(30s);
    const NotificationRules::Status running{true, u"net1"_s, std::nullopt, false};
    const NotificationRules::Status stopped{
        false, {}, StatusProblem{StatusProblem::Kind::DaemonNotRunning, {}}, false};
    QVERIFY(rules.statusApplied(running, timeAt(0)).isEmpty());
    QCOMPARE(rules.statusApplied(stopped, timeAt(5)).size(), 1);
    // A deadline exists only while something is held. The open window alone needs no timer.
    QVERIFY(!rules.nextDeadline());
    QVERIFY(rules.statusApplied(running, timeAt(10)).isEmpty());
    QCOMPARE(rules.nextDeadline(), timeAt(35));
    // The timer did not come; the next poll brings what the window held, once.
    const auto late = rules.statusApplied(running, timeAt(50));
    QCOMPARE(late.size(), 1);
    QCOMPARE(late.first().summary, u"Corvane daemon is running again"_s);
    QVERIFY(rules.statusApplied(running, timeAt(55)).isEmpty());
    // The next window runs from when the late one was shown; a timer that fires early finds
    // nothing, and the deadline stays.
    QVERIFY(rules.statusApplied(stopped, timeAt(60)).isEmpty());
    QVERIFY(rules.settle(timeAt(79.5)).isEmpty());
    // Counted from the late showing, 50 + 30 = 80, and not from the missed deadline, which would
    // give 65.
    QCOMPARE(rules.nextDeadline(), timeAt(80));
    QCOMPARE(rules.settle(timeAt(80)).size(), 1);
    QVERIFY(rules.settle(timeAt(200)).isEmpty());
}

QTEST_APPLESS_MAIN(TestNotificationRules)
#include "tst_notificationrules.moc"
