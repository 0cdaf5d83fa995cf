#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <memory>
#include <utility>

// Runs task on the main thread, in a later turn of its event loop, with the application as
// its context: for steps that hold their owner strongly and must run even after every other
// owner has let go. Any thread; the one way the core's background threads hand results back.
template<typename Task> void postToMainThread(Task task)
{
#if defined(__SANITIZE_THREAD__)
    // Qt orders its event queue with a futex lock that ThreadSanitizer cannot see; this
    // release and acquire state the same order for what the task carries.
    auto handOff = std::make_shared<std::atomic<bool>>(false);
    handOff->store(true, std::memory_order_release);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handOff = std::move(handOff), task = std::move(task)]() mutable {
            handOff->load(std::memory_order_acquire);
            task();
        },
        Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
#endif
}
