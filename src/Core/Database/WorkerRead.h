#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace velmora {

// The way a screen reads (or writes) without making the GUI thread wait: `work` runs on the
// process's thread pool, where it may enter the database queue; its result is handed to `done`
// on the GUI thread, queued, and only while `context` still lives (a closed picker or editor
// drops it). `work` must hold what it needs by value (uids, not rows of the screen).
//
// Thread: call it from the GUI thread.
template <typename Work, typename Done>
void readOnWorker(QObject *context, Work &&work, Done &&done)
{
    using Result = std::decay_t<std::invoke_result_t<std::decay_t<Work> &>>;
    QThreadPool::globalInstance()->start(
        [target = QPointer<QObject>(context), work = std::forward<Work>(work),
            done = std::forward<Done>(done)]() mutable {
            auto result = std::make_shared<Result>(work());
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

} // namespace velmora
