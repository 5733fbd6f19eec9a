#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "support/Gate.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

namespace velmora::test {

// Stops the next block a screen's own worker brings to the database queue until open(): not a
// block of the GUI thread, nor of the shared pools (whose reads fill the caches), nor of the
// workers named in `passing`. Hold::TheWorker stops only that worker, before it enters the
// queue. Hold::TheQueue has it enter the queue and wait there, as a write waiting for another
// program's lock does: every other block waits behind it.
//
// Opened when it goes, and disarmed if no worker came (arming the queue again, by anyone,
// replaces it): a failed test leaves no worker waiting and no step behind.
class HeldScreenWorker
{
public:
    enum class Hold
    {
        TheWorker,
        TheQueue,
    };

    HeldScreenWorker(DbQueue &queue, Hold hold, QStringList passing = {})
        : m_queue(queue)
    {
        // Shared with the step: a worker let go at the end still finds its gate.
        const std::shared_ptr<State> state = m_state;
        queue.runBeforeBlockForTesting(
            0,
            [state, &queue, hold] {
                const auto wait = [&state] {
                    state->reached = true;
                    state->gate.pass();
                };
                if (hold == Hold::TheWorker) {
                    wait();
                    return;
                }
                static_cast<void>(queue.sync([&](Database &) {
                    wait();
                    return true;
                }));
            },
            [passing = std::move(passing)] {
                QThread *thread = QThread::currentThread();
                WorkerPools &pools = WorkerPools::shared();
                return thread != QCoreApplication::instance()->thread()
                    && !passing.contains(thread->objectName())
                    && !pools.pool(WorkerPools::Kind::Database).contains(thread)
                    && !pools.pool(WorkerPools::Kind::TaskCache).contains(thread)
                    && !pools.pool(WorkerPools::Kind::Background).contains(thread);
            });
    }
    ~HeldScreenWorker()
    {
        m_queue.runBeforeBlockForTesting(0, {});
        open();
    }
    HeldScreenWorker(const HeldScreenWorker &) = delete;
    HeldScreenWorker &operator=(const HeldScreenWorker &) = delete;

    // A worker came and waits (with Hold::TheQueue, inside the queue). Any thread.
    bool reached() const { return m_state->reached; }
    void open() { m_state->gate.open(); }

private:
    struct State
    {
        Gate gate;
        std::atomic<bool> reached { false };
    };

    DbQueue &m_queue;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace velmora::test
