#pragma once

#include <condition_variable>
#include <mutex>

namespace velmora::test {

// A gate a job on another thread waits at until the test opens it (a job that waits behind a
// sync, say). Thread: open() and pass() from any thread.
class Gate
{
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace velmora::test
