/*
 * Keeps one queue of jobs under a mutex and at most one drain task on the global thread pool.
 * post() appends a job and starts a drain only when none is running. The drain pops and runs jobs
 * one by one until the queue is empty or the worker is stopped.
 */
#include "ViewControllers/Boards/SerialWorker.h"

#include <QThreadPool>

#include <deque>
#include <mutex>

namespace velmora {

struct SerialWorker::State
{
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopped = false;
};

SerialWorker::SerialWorker()
    : m_state(std::make_shared<State>())
{
}

SerialWorker::~SerialWorker()
{
    std::lock_guard lock(m_state->mutex);
    m_state->stopped = true;
    m_state->jobs.clear();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        if (m_state->running)
            return;
        m_state->running = true;
    }
    // The pool task holds its own reference, so the state outlives the worker while a job is still
    // running.
    std::shared_ptr<State> state = m_state;
    QThreadPool::globalInstance()->start([state] { drain(state); });
}

bool SerialWorker::idle() const
{
    std::lock_guard lock(m_state->mutex);
    return !m_state->running && m_state->jobs.empty();
}

void SerialWorker::drain(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped || state->jobs.empty()) {
                state->running = false;
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // The job runs outside the lock, so a job may call post() on the same worker without
        // deadlocking on the non-recursive mutex.
        job();
    }
}

} // namespace velmora
