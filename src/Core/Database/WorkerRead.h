#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmora {

namespace detail {

template <typename Work, typename Done>
void onDatabaseWorker(
    DbQueue &queue, QObject *context, Work &&work, Done &&done, WriteDrain::Ticket ticket)
{
    using Result = std::decay_t<std::invoke_result_t<std::decay_t<Work> &, DbQueue &>>;
    WorkerPools::shared().start(WorkerPools::Kind::Database,
        [lease = queue.lease(), target = QPointer<QObject>(context),
            work = std::forward<Work>(work), done = std::forward<Done>(done),
            ticket = std::move(ticket)]() mutable {
            std::shared_ptr<Result> result;
            const bool ran
                = lease.with([&](DbQueue &open) { result = std::make_shared<Result>(work(open)); });
            // Through the application object, which outlives every screen: `target` may be
            // destroyed on the GUI thread at any moment and is looked at only there.
            if (ran)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [target = std::move(target), done = std::move(done), result]() mutable {
                        if (target)
                            done(std::move(*result));
                    },
                    Qt::QueuedConnection);
            // The write has landed (or never will) and its answer is on its way: what waits for
            // the writes (a quit) takes its next turn after the screen has taken that answer.
            ticket.release();
        });
}

} // namespace detail

// The way a screen reads without making the GUI thread wait: `work` runs on the program's
// database pool (WorkerPools, never Qt's global pool, which paints wait for) with the database
// queue, where it may wait for the queue; its result is handed to `done` on the GUI thread,
// queued, and only while `context` still lives (a closed picker or editor drops it). A queue
// closed before the job starts runs neither. `work` holds what it needs by value (uids, texts),
// never the screen's own rows.
//
// Thread: call it from the GUI thread.
template <typename Work, typename Done>
void readOnWorker(DbQueue &queue, QObject *context, Work &&work, Done &&done)
{
    detail::onDatabaseWorker(
        queue, context, std::forward<Work>(work), std::forward<Done>(done), WriteDrain::Ticket());
}

// readOnWorker() for work that writes (a save, a read-then-write): it holds a ticket of the
// program's write drain from this call until `work` has run or was dropped with a closed queue,
// so quitting and a sign-out's wipe wait for it; one left to land after a wipe would bring a
// row of the signed-out account into the next one.
template <typename Work, typename Done>
void writeOnWorker(DbQueue &queue, QObject *context, Work &&work, Done &&done)
{
    detail::onDatabaseWorker(queue, context, std::forward<Work>(work), std::forward<Done>(done),
        WriteDrain::shared().enter());
}

// A write handed to a worker some other way (a screen's own pool, a test's): `job` holds a ticket
// of the program's write drain from this call until it has run (or is dropped without running).
// Any thread.
inline std::function<void()> heldByTheDrain(std::function<void()> job)
{
    return [ticket = WriteDrain::shared().enter(), job = std::move(job)]() mutable {
        if (job)
            job();
        ticket.release();
    };
}

// heldByTheDrain(`job`) on the program's database pool.
inline void writeOnWorker(std::function<void()> job)
{
    WorkerPools::shared().start(WorkerPools::Kind::Database, heldByTheDrain(std::move(job)));
}

// The same for work that needs no database (decoding pictures, reading files): `work()` runs on
// the program's background pool, `done` gets its result on the GUI thread while `context` lives.
template <typename Work, typename Done>
void runOnWorker(QObject *context, Work &&work, Done &&done)
{
    using Result = std::decay_t<std::invoke_result_t<std::decay_t<Work> &>>;
    WorkerPools::shared().start(WorkerPools::Kind::Background,
        [target = QPointer<QObject>(context), work = std::forward<Work>(work),
            done = std::forward<Done>(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target = std::move(target), done = std::move(done), result]() mutable {
                    if (target)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
}

} // namespace velmora
