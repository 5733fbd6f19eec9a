#pragma once

#include "Core/Database/DbQueue.h"
#include "Core/Database/WorkerPools.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>
#include <type_traits>
#include <utility>

namespace velmora {

// The way a screen reads (or writes) without making the GUI thread wait: `work` runs on the
// program's database pool (WorkerPools, never Qt's global pool, which paints wait for) with the
// database queue, where it may wait for the queue; its result is handed to `done` on the GUI
// thread, queued, and only while `context` still lives (a closed picker or editor drops it). A
// queue closed before the job starts runs neither. `work` holds what it needs by value (uids,
// texts), never the screen's own rows.
//
// Thread: call it from the GUI thread.
template <typename Work, typename Done>
void readOnWorker(DbQueue &queue, QObject *context, Work &&work, Done &&done)
{
    using Result = std::decay_t<std::invoke_result_t<std::decay_t<Work> &, DbQueue &>>;
    WorkerPools::shared().start(WorkerPools::Kind::Database,
        [lease = queue.lease(), target = QPointer<QObject>(context),
            work = std::forward<Work>(work), done = std::forward<Done>(done)]() mutable {
            std::shared_ptr<Result> result;
            if (!lease.with([&](DbQueue &open) { result = std::make_shared<Result>(work(open)); }))
                return;
            // Through the application object, which outlives every screen: `target` may be
            // destroyed on the GUI thread at any moment and is looked at only there.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target = std::move(target), done = std::move(done), result]() mutable {
                    if (target)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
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
