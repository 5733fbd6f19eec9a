#pragma once

#include "Core/Database/WriteDrain.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace velmora {

// Runs a screen's edits (and the reads that must follow them) off the GUI thread, one job at a
// time in the order posted, and hands each result back to the screen on the GUI thread.
//
// Every job holds a ticket of the write drain from the moment it is posted until it has run, so
// quitting waits for it. Destroying the worker (the screen closing) neither waits for its jobs
// nor drops them: a queued edit still reaches the database; only its result, addressed to a
// screen that is gone, is dropped.
//
// Thread: post(), submit(), idle() from any thread; results are delivered on the GUI thread
// (the receiver must live there). waitForIdle() blocks the caller (tests and teardown only).
class EditWorker
{
public:
    // `drain` null: the program's (WriteDrain::shared()).
    explicit EditWorker(WriteDrain *drain = nullptr);
    ~EditWorker();
    EditWorker(const EditWorker &) = delete;
    EditWorker &operator=(const EditWorker &) = delete;

    // Runs `job` after every job posted before it. `what` names the write for the person while
    // it is pending, and `stillWanted` says whether it still is a change (WriteDrain::enter).
    void post(std::function<void()> job, const QString &what = QString(),
        std::function<bool()> stillWanted = {});

    // Runs `job` like post(), then `done` with its result on the GUI thread unless `receiver` is
    // gone by then.
    template <typename T>
    void submit(QObject *receiver, std::function<T()> job, std::function<void(T)> done,
        const QString &what = QString(), std::function<bool()> stillWanted = {})
    {
        QPointer<QObject> guard(receiver);
        post([guard, job = std::move(job), done = std::move(done)] {
            auto result = std::make_shared<T>(job());
            // Addressed to the application object: the receiver may be gone (checked on the GUI
            // thread, where it lives).
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, done, result] {
                    if (guard && done)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
        }, what, std::move(stillWanted));
    }

    // No job waiting or running.
    bool idle() const;
    // Blocks until every job posted so far has run.
    void waitForIdle() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

} // namespace velmora
