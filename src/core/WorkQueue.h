#pragma once

#include <QString>

#include <functional>
#include <memory>

// A serial queue on one thread of its own: tasks run one at a time, in the order queued.
// Destroying the queue never blocks: tasks already queued still run, then the thread ends by
// itself. Enqueue from any thread.
class WorkQueue
{
public:
    explicit WorkQueue(QString label);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    const QString& label() const { return m_label; }
    void enqueue(std::function<void()> task);

private:
    struct Shared;
    QString m_label;
    std::shared_ptr<Shared> m_shared;
};
