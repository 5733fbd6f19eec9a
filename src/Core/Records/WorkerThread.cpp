#include "Core/Records/WorkerThread.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Log/Log.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <mutex>
#include <vector>

namespace velmora {

namespace {

// The retired threads that have not been released yet. A thread releases itself (deleteLater,
// on the GUI thread) when it ends while the event loop runs; joinRetired() releases the rest.
struct Retired
{
    std::mutex mutex;
    std::vector<QPointer<QThread>> threads;
};

Retired &retired()
{
    // Never destroyed: a retired thread may end while the program's statics go.
    static Retired *list = new Retired;
    return *list;
}

} // namespace

WorkerThread::WorkerThread(QObject *worker, const QString &name)
    : m_thread(new QThread)
    , m_worker(worker)
{
    m_thread->setObjectName(name);
    m_worker->moveToThread(m_thread);
    // Deleted on its own thread as that thread ends: its observations end there.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

WorkerThread::~WorkerThread()
{
    QThread *thread = m_thread;
    {
        std::lock_guard lock(retired().mutex);
        std::erase_if(retired().threads, [](const QPointer<QThread> &t) { return t.isNull(); });
        retired().threads.emplace_back(thread);
    }
    // Released once it has ended; QThread's destructor waits only for the last moments of a
    // thread that has already finished its work.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued behind every job posted so far: the thread ends once those have run. Later events
    // (an observation's delivery) are dropped with the worker.
    QMetaObject::invokeMethod(m_worker, [thread] { thread->quit(); }, Qt::QueuedConnection);
}

bool WorkerThread::joinRetired(QDeadlineTimer deadline)
{
    std::vector<QPointer<QThread>> threads;
    {
        std::lock_guard lock(retired().mutex);
        threads.swap(retired().threads);
    }
    bool all = true;
    std::vector<QPointer<QThread>> running;
    for (const QPointer<QThread> &thread : threads) {
        if (!thread)
            continue;
        if (GuiThreadGuard::wait(*thread, deadline)) {
            delete thread.data();
            continue;
        }
        all = false;
        VLOG_E(QStringLiteral("the worker thread \"%1\" did not end in time; what it still "
                              "queues is lost")
                   .arg(thread->objectName()));
        running.push_back(thread);
    }
    if (!running.empty()) {
        std::lock_guard lock(retired().mutex);
        retired().threads.insert(retired().threads.end(), running.begin(), running.end());
    }
    return all;
}

int WorkerThread::retiredRunning()
{
    std::lock_guard lock(retired().mutex);
    int count = 0;
    for (const QPointer<QThread> &thread : retired().threads)
        if (thread && !thread->isFinished())
            ++count;
    return count;
}

} // namespace velmora
