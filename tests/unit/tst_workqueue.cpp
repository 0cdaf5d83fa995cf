#include "core/WorkQueue.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// The serial queue under the controller: order, one thread, and a bounded shutdown.
class TestWorkQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsInOrderOnOneThread();
    void shutdown_data();
    void shutdown();
};

void TestWorkQueue::runsInOrderOnOneThread()
{
    WorkQueue queue(QStringLiteral("com.corvane.client.daemon"));
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        queue.enqueue([&, i] {
            std::this_thread::sleep_for(100us); // lets a second thread overtake, if there were one
            std::lock_guard lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    QTRY_VERIFY([&] {
        std::lock_guard lock(mutex);
        return order.size() == 50;
    }());

    std::lock_guard lock(mutex);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(order[i], i);
        QCOMPARE(threads[i], threads[0]);
    }
    QVERIFY(threads[0] != std::this_thread::get_id());
}

void TestWorkQueue::shutdown_data()
{
    QTest::addColumn<int>("runningMs"); // how long the task in flight takes
    QTest::addColumn<bool>("joined");

    QTest::addRow("task ends within the bound") << 100 << true;
    QTest::addRow("task outlasts the bound") << 1500 << false;
}

// The task in flight finishes; the ones behind it never start, and neither does one queued
// after the shutdown. The wait never passes its bound.
void TestWorkQueue::shutdown()
{
    QFETCH(int, runningMs);
    QFETCH(bool, joined);
    auto queue = std::make_unique<WorkQueue>(QStringLiteral("q"));
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    std::atomic<int> laterRan = 0;
    queue->enqueue([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(runningMs));
        finished = true;
    });
    for (int i = 0; i < 5; ++i)
        queue->enqueue([&] { ++laterRan; });
    QTRY_VERIFY(started.load());

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(queue->shutdown(500ms), joined);
    QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()));
    QCOMPARE(finished.load(), joined);

    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    queue->enqueue([held = std::move(held), &laterRan] { ++laterRan; });
    QVERIFY(watch.expired()); // dropped at once, not kept for a thread that is gone
    queue.reset();            // a queue whose thread still runs lets it go without waiting
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
    QCOMPARE(laterRan.load(), 0);
}

QTEST_GUILESS_MAIN(TestWorkQueue)
#include "tst_workqueue.moc"
