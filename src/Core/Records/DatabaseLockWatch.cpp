/*
 * A timer that runs only while an edit is kept for the Busy cause asks the probe, on a database
 * worker, whether the lock is free. The answer returns to the GUI thread through the application
 * object and reaches looked(), which hands the kept edits to KeptEdits::retryNow().
 * KeptEdits::changed starts and stops the timer.
 */
#include "Core/Records/DatabaseLockWatch.h"

#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/WorkerPools.h"
#include "Core/Log/Log.h"
#include "Core/Records/KeptEdits.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace velmora {

DatabaseLockWatch::DatabaseLockWatch(KeptEdits &kept, LockProbe probe, QObject *parent)
    : QObject(parent)
    , m_kept(kept)
    , m_probe(std::move(probe))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kInterval);
    connect(m_timer, &QTimer::timeout, this, &DatabaseLockWatch::look);
    connect(&m_kept, &KeptEdits::changed, this, &DatabaseLockWatch::keptChanged);
    keptChanged();
}

DatabaseLockWatch::~DatabaseLockWatch() = default;

DatabaseLockWatch::LockProbe DatabaseLockWatch::lockOf(DbQueue &queue)
{
    // The lambda holds a lease, not the queue. If the queue is gone, with() runs nothing and the
    // lock stays Unknown, which looked() treats as not free.
    return [lease = queue.lease()] {
        DbQueue::Lock lock = DbQueue::Lock::Unknown;
        static_cast<void>(lease.with([&lock](DbQueue &q) { lock = q.lockNow(); }));
        return lock;
    };
}

bool DatabaseLockWatch::watching() const
{
    return m_timer->isActive();
}

void DatabaseLockWatch::keptChanged()
{
    // Without a probe, the timer never runs.
    if (!m_probe || !m_kept.keptFor(DatabaseFailure::reason(DatabaseFailure::Cause::Busy))) {
        m_timer->stop();
        return;
    }
    if (!m_timer->isActive())
        m_timer->start();
}

void DatabaseLockWatch::look()
{
    // At most one probe is in flight. While the keeper is not idle, its own attempts are running,
    // so no look is made.
    if (m_looking || !m_kept.idle())
        return;
    m_looking = true;
    QPointer<DatabaseLockWatch> self(this);
    WorkerPools::shared().start(WorkerPools::Kind::Database, [self, probe = m_probe] {
        const DbQueue::Lock lock = probe();
        // Addressed to the application object: the watch may be gone (checked on the GUI thread,
        // where it lives).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, lock] {
                if (self)
                    self->looked(lock);
            },
            Qt::QueuedConnection);
    });
}

void DatabaseLockWatch::looked(DbQueue::Lock lock)
{
    m_looking = false;
    // Watching and idleness are checked again because either can change while the probe runs on
    // the worker.
    if (lock != DbQueue::Lock::Free || !watching() || !m_kept.idle())
        return;
    VLOG_I(QStringLiteral("the other program let go of the database: the edits kept for its lock "
                          "are tried now"));
    m_kept.retryNow();
}

} // namespace velmora
