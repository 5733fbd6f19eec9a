#include "Core/TaskCache/TaskCacheApplyObserver.h"

#include "Core/Log/Log.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/TasksCache.h"

#include <QThread>

namespace velmora {

TaskCacheApplyObserver::TaskCacheApplyObserver(TasksCache *cache)
    : m_cache(cache)
{ }

TaskCacheApplyObserver::~TaskCacheApplyObserver() = default;

TasksCache &TaskCacheApplyObserver::cache() const
{
    return m_cache ? *m_cache : TasksCache::shared();
}

void TaskCacheApplyObserver::recordWritten(
    const SDRecord::Meta &meta, qint64 rowId, const QString &uid, const QVariantMap &columns)
{
    const QDateTime startOfToday = noteTouched();
    cache().addOrUpdate(meta.databaseTableName(), rowId, uid, columns, startOfToday);
}

void TaskCacheApplyObserver::recordRemoved(const SDRecord::Meta &meta, const QString &uid)
{
    // Table names compare in any letter case, as SQLite's do.
    if (meta.databaseTableName().compare(Task::meta().databaseTableName(), Qt::CaseInsensitive))
        return;
    (void)noteTouched(); // the day boundary is not needed for a removal
    // The server's delete removes only the task's own row; its subtasks' rows stay until the
    // server deletes them too. The cache drops them now, so no list shows a subtask under a
    // task that is gone.
    cache().removeTask(uid);
}

void TaskCacheApplyObserver::documentCommitted()
{
    if (takeTouched())
        cache().finishSyncCreateTree();
}

void TaskCacheApplyObserver::documentRolledBack()
{
    if (!takeTouched())
        return;
    VLOG_W(QStringLiteral("change document rolled back; the task cache is read again"));
    // Failure is logged by the load; the cache then keeps what it held.
    (void)cache().downloadAllTasksFromDB();
}

QDateTime TaskCacheApplyObserver::noteTouched()
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_touching.constFind(thread);
        if (it != m_touching.constEnd())
            return *it;
    }
    // Read outside the lock: it resolves the user's time zone. Only this thread adds its entry.
    const QDateTime startOfToday = cache().startOfToday();
    std::lock_guard lock(m_mutex);
    m_touching.insert(thread, startOfToday);
    return startOfToday;
}

bool TaskCacheApplyObserver::takeTouched()
{
    std::lock_guard lock(m_mutex);
    return m_touching.remove(QThread::currentThreadId());
}

} // namespace velmora
