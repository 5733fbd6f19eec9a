#pragma once

#include <functional>
#include <memory>

namespace velmora {

// Runs the screen's database work off the GUI thread, one job at a time in the order given, on
// the process's thread pool (no thread of its own). A write and the reload queued after it
// therefore run in that order.
//
// Jobs hold what they need by value; the worker's own state is shared with the job that is
// running, so destroying the worker never waits for a job (one that is running finishes, the
// rest are dropped). Results go back to the GUI thread through a queued call guarded by the
// receiver's QPointer, never through the worker.
//
// Thread: post() and idle() from any thread.
class SerialWorker
{
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    void post(std::function<void()> job);
    // No job waiting or running.
    bool idle() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace velmora
