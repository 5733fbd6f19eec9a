#include "Core/Database/WriteDrain.h"
#include "Core/Records/WorkerThread.h"

#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/Watchdog.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Posts `job` to the worker as a screen does: queued, holding a ticket of the drain until it ran.
void post(QObject *worker, WriteDrain &drain, std::function<void()> job)
{
    WriteDrain::Ticket ticket = drain.enter();
    QMetaObject::invokeMethod(
        worker,
        [job = std::move(job), ticket]() mutable {
            job();
            ticket.release();
        },
        Qt::QueuedConnection);
}

} // namespace

// A screen closes while its worker waits behind a sync with a write queued behind: closing does
// not wait, the queued write still runs, and the retired thread ends and deletes the worker.
TEST(WorkerThread, ARetiredThreadFinishesItsQueueWithoutTheGuiWaiting)
{
    WriteDrain drain;
    Gate sync;
    std::atomic<int> stored { 0 };
    auto *worker = new QObject;
    const QPointer<QObject> watched(worker);
    QThread *ranOn = nullptr;
    {
        // Covers the thread's retirement below (declared first, it goes last).
        const Watchdog closing("closing a screen whose worker is busy", 10s);
        WorkerThread thread(worker, QStringLiteral("test worker"));
        post(worker, drain, [&] { sync.pass(); });
        post(worker, drain, [&] {
            ranOn = QThread::currentThread();
            ++stored;
        });
    }
    EXPECT_EQ(stored.load(), 0);
    EXPECT_EQ(drain.pending(), 2) << "both writes are still owed";
    EXPECT_EQ(WorkerThread::retiredRunning(), 1);

    sync.open();
    EXPECT_TRUE(drain.wait(10s));
    EXPECT_EQ(stored.load(), 1);
    EXPECT_NE(ranOn, QThread::currentThread()) << "on the worker's own thread";
    EXPECT_TRUE(WorkerThread::joinRetired(QDeadlineTimer(10s)));
    EXPECT_EQ(WorkerThread::retiredRunning(), 0);
    EXPECT_TRUE(watched.isNull()) << "the worker went with its thread";
}

// A retired thread that does not end in time is reported and left running, never waited for
// beyond the bound; it is released once it has ended.
TEST(WorkerThread, JoiningIsBounded)
{
    WriteDrain drain;
    Gate sync;
    auto *worker = new QObject;
    {
        WorkerThread thread(worker, QStringLiteral("stuck worker"));
        post(worker, drain, [&] { sync.pass(); });
    }
    EXPECT_FALSE(WorkerThread::joinRetired(QDeadlineTimer(20ms)));
    EXPECT_EQ(WorkerThread::retiredRunning(), 1);
    sync.open();
    EXPECT_TRUE(WorkerThread::joinRetired(QDeadlineTimer(10s)));
    EXPECT_EQ(WorkerThread::retiredRunning(), 0);
    drainEvents();
}
