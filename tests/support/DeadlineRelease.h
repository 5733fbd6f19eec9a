#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::test {

// Runs `release` on a thread of its own once the test reaches the moment it waits for (done())
// or once `deadline` has passed, whichever comes first. For a hold (a sync holding the database)
// that must end when the GUI thread gets somewhere, where a GUI thread that waits for the hold
// instead would never get there: the deadline lets go of the hold, and done() says it was needed.
class DeadlineRelease
{
public:
    DeadlineRelease(std::chrono::milliseconds deadline, std::function<void()> release)
        : m_thread([this, deadline, release = std::move(release)] {
            {
                std::unique_lock lock(m_mutex);
                m_deadlinePassed = !m_changed.wait_for(lock, deadline, [this] { return m_reached; });
            }
            release();
        })
    { }
    // A test that failed before its moment still lets go of the hold.
    ~DeadlineRelease() { static_cast<void>(done()); }
    DeadlineRelease(const DeadlineRelease &) = delete;
    DeadlineRelease &operator=(const DeadlineRelease &) = delete;

    // The moment has come: returns once `release` has run, true when the deadline had passed
    // before it.
    bool done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_reached = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_deadlinePassed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_deadlinePassed = false;
    std::thread m_thread; // last: starts after the members it uses
};

} // namespace velmora::test
