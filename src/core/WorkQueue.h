#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// A serial queue on one thread of its own: tasks run one at a time, in the order queued.
// Destroying the queue never blocks: tasks already queued still run, then the thread ends by
// itself. shutdown() instead drops what has not started and joins the thread within a bound.
// Enqueue from any thread.
class WorkQueue
{
public:
    explicit WorkQueue(QString label);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Dropped at once (destroyed on the calling thread) after shutdown().
    void enqueue(std::function<void()> task);

    // Drops the tasks not yet started and waits up to bound for the one running; true when the
    // thread has ended and been joined. Idempotent; from any thread but the queue's own.
    bool shutdown(std::chrono::duration<double> bound);
    bool isCurrentThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::thread::id m_threadId;
};
