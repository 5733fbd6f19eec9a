#include "Core/Records/EditWorker.h"

#include "Core/Database/GuiThreadGuard.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace velmora {

namespace {

// The edits' own threads: a long read elsewhere on the global pool (the task cache loading at
// start) never holds an edit back. Workers are serial each; two run side by side at most, and
// the database queue orders their blocks anyway.
QThreadPool &editPool()
{
    // Never destroyed: it would wait for running jobs while the program's statics go.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

} // namespace

struct EditWorker::State
{
    struct Job
    {
        std::function<void()> work;
        WriteDrain::Ticket ticket;
    };

    WriteDrain *drain = nullptr;
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::deque<Job> jobs;
    bool running = false;
};

EditWorker::EditWorker(WriteDrain *drain)
    : m_state(std::make_shared<State>())
{
    m_state->drain = drain ? drain : &WriteDrain::shared();
}

// The state lives on with the jobs still queued: they run, and their tickets hold the drain.
EditWorker::~EditWorker() = default;

void EditWorker::post(
    std::function<void()> job, const QString &what, std::function<bool()> stillWanted)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(
            { std::move(job), m_state->drain->enter(what, std::move(stillWanted)) });
        if (m_state->running)
            return;
        m_state->running = true;
    }
    std::shared_ptr<State> state = m_state;
    editPool().start([state] { drain(state); });
}

bool EditWorker::idle() const
{
    std::lock_guard lock(m_state->mutex);
    return !m_state->running && m_state->jobs.empty();
}

void EditWorker::waitForIdle() const
{
    GuiThreadGuard::check("EditWorker::waitForIdle", std::source_location::current());
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return !m_state->running && m_state->jobs.empty(); });
}

void EditWorker::drain(const std::shared_ptr<State> &state)
{
    for (;;) {
        State::Job job;
        {
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty()) {
                state->running = false;
                state->idle.notify_all();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job.work();
        // The ticket goes with the job, after its write.
    }
}

} // namespace velmora
