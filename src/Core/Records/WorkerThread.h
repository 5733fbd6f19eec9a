#pragma once

#include <QDeadlineTimer>
#include <QString>

class QObject;
class QThread;

namespace velmora {

// A screen's worker object on a thread of its own: the screen's jobs and the deliveries of the
// worker's observations run there, one after the other, in the order they were queued.
//
// When the screen goes, the thread is retired, not stopped: every job queued before runs (a
// message sent or a title committed just before the window closed is stored), then the thread
// ends and the worker is deleted on it. The GUI thread never waits for that; the program's
// teardown waits for the retired threads with what is left of the quit's bound
// (joinRetired()), after the write drain. Stopping the thread at once instead (QThread::quit
// and wait) would drop the events queued behind the running one, with their writes, and freeze
// the window for as long as the running job waits behind a sync.
//
// Thread: GUI thread. The worker must have no parent; it belongs to this object from here on.
class WorkerThread
{
public:
    WorkerThread(QObject *worker, const QString &name);
    // Retires the thread (above).
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Blocks until every retired thread has ended, or `deadline` passes: true when all ended.
    // Those that ended are released. For the teardown after the event loop, and for tests.
    static bool joinRetired(QDeadlineTimer deadline);
    // Retired threads that have not ended yet.
    static int retiredRunning();

private:
    QThread *m_thread;
    QObject *m_worker;
};

} // namespace velmora
