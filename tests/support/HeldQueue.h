#pragma once

#include "Core/Database/DbQueue.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::test {

// Holds the database queue on a thread of its own, as a sync applying a change document does,
// from construction until release() (or destruction). While it is held, a screen that entered
// the queue on the GUI thread would hang there: tests open screens under it to show they do not.
//
// With `write`, the hold is a transaction halfway through, as such a sync is: `write` runs first
// inside it, and what it wrote is committed when the queue is let go (rolled back when it
// answers false); written() then tells whether the commit happened.
class HeldQueue
{
public:
    explicit HeldQueue(DbQueue &queue, std::function<bool(Database &)> write = {})
        : m_thread([this, &queue, write = std::move(write)] {
            if (!write) {
                queue.sync([this](Database &) { hold(); });
                return;
            }
            m_written = queue.inTransaction([&](Database &db) {
                const bool wrote = write(db);
                hold();
                return wrote;
            });
        })
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~HeldQueue() { release(); }
    HeldQueue(const HeldQueue &) = delete;
    HeldQueue &operator=(const HeldQueue &) = delete;

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // After release(): the transaction `write` began was committed.
    bool written() const { return m_written; }

private:
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
    bool m_written = false;
    std::thread m_thread; // last: starts after the members it uses
};

} // namespace velmora::test
