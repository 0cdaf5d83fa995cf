/*
 * Raises two real signals in the test process and checks that the watcher turns each into a Qt
 * signal carrying its number, in the order raised.
 */
#include "core/process/TerminationSignalWatcher.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

// Termination signals become a signal on the main thread, each one in order.
class TestTerminationSignalWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terminationSignalsReachTheEventLoop();
};

void TestTerminationSignalWatcher::terminationSignalsReachTheEventLoop()
{
    // Must exist before the raises: by default SIGTERM and SIGHUP end the process.
    TerminationSignalWatcher watcher;
    QSignalSpy requested(&watcher, &TerminationSignalWatcher::terminationRequested);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    QTRY_COMPARE(requested.count(), 2);
    QCOMPARE(requested.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(requested.at(1).at(0).toInt(), SIGHUP);
}

QTEST_GUILESS_MAIN(TestTerminationSignalWatcher)
#include "tst_terminationsignalwatcher.moc"
