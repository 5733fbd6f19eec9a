#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test {

// Guards a block that can only fail by hanging (a deadlock between threads): when the block
// outlives `deadline`, the watchdog prints what hung and aborts the test program, because a
// deadlocked thread can be neither unwound nor joined. Keeps the failure well inside the test
// runner's own time-out and names it.
class Watchdog
{
public:
    Watchdog(std::string what, std::chrono::milliseconds deadline)
        : m_thread([this, what = std::move(what), deadline] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, deadline, [this] { return m_disarmed; }))
                return;
            std::fprintf(stderr, "Watchdog: %s did not finish within %lld ms: deadlock\n",
                what.c_str(), static_cast<long long>(deadline.count()));
            std::fflush(stderr);
            std::abort();
        })
    { }

    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::thread m_thread; // last: starts after the members it uses
};

} // namespace velmora::test
