#include "core/WorkQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <pthread.h>

struct WorkQueue::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
    bool finished = false;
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

WorkQueue::WorkQueue(QString label) : m_shared(std::make_shared<Shared>())
{
    m_thread = std::thread([shared = m_shared, label = std::move(label)] {
        setThreadName(label);
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->closing || !shared->tasks.empty(); });
            if (shared->tasks.empty())
                break; // closing and drained
            auto task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // release what the task captured before taking the lock again
            lock.lock();
        }
        shared->finished = true;
        shared->ended.notify_all();
    });
    m_threadId = m_thread.get_id();
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closing = true;
    }
    m_shared->wake.notify_one();
    if (m_thread.joinable())
        m_thread.detach();
}

void WorkQueue::enqueue(std::function<void()> task)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->closing) {
            m_shared->tasks.push_back(std::move(task));
            m_shared->wake.notify_one();
            return;
        }
    }
    task = nullptr; // outside the lock: what it holds may enqueue again as it goes
}

bool WorkQueue::shutdown(std::chrono::duration<double> bound)
{
    std::deque<std::function<void()>> dropped;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->closing = true;
        dropped.swap(m_shared->tasks);
    }
    m_shared->wake.notify_one();
    dropped.clear();
    if (!m_thread.joinable() || isCurrentThread())
        return !m_thread.joinable();
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->ended.wait_for(lock, bound, [this] { return m_shared->finished; }))
        return false; // still running; the destructor lets it go
    lock.unlock();
    m_thread.join();
    return true;
}
