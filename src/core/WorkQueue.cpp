#include "WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

struct WorkQueue::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
};

namespace {

void setThreadName(const QString& label)
{
#if defined(__APPLE__)
    pthread_setname_np(label.toUtf8().constData());
#else
    // Linux rejects thread names over 15 bytes; the cut label still reads well in a debugger.
    const QByteArray name = label.toUtf8().left(15);
    pthread_setname_np(pthread_self(), name.constData());
#endif
}

} // namespace

WorkQueue::WorkQueue(QString label)
    : m_label(std::move(label)), m_shared(std::make_shared<Shared>())
{
    std::thread([shared = m_shared, label = m_label] {
        setThreadName(label);
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->closing || !shared->tasks.empty(); });
            if (shared->tasks.empty())
                return; // closing and drained
            auto task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // release what the task captured before taking the lock again
            lock.lock();
        }
    }).detach();
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closing = true;
    }
    m_shared->wake.notify_one();
}

void WorkQueue::enqueue(std::function<void()> task)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->tasks.push_back(std::move(task));
    }
    m_shared->wake.notify_one();
}
