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
    const Decision decided = noteTouched();
    if (decided.loadAtCommit)
        return;
    if (!cache().addOrUpdate(meta.databaseTableName(), rowId, uid, columns, decided.startOfToday))
        noteMissing(uid);
}

void TaskCacheApplyObserver::recordRemoved(const SDRecord::Meta &meta, const QString &uid)
{
    // Table names compare in any letter case, as SQLite's do.
    if (meta.databaseTableName().compare(Task::meta().databaseTableName(), Qt::CaseInsensitive))
        return;
    if (noteTouched().loadAtCommit)
        return;
    // The server's delete removes only the task's own row; its subtasks' rows stay (until the
    // server deletes them too, or for good: a colleague's subtask outlives its parent), and so
    // do their nodes, at the top level.
    cache().removeTask(uid);
}

void TaskCacheApplyObserver::documentWritten(Database &db)
{
    QStringList missing;
    QDateTime startOfToday;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_touching.find(QThread::currentThreadId());
        if (it == m_touching.end() || it->loadAtCommit || it->missing.isEmpty())
            return;
        missing.swap(it->missing);
        startOfToday = it->startOfToday;
    }
    missing.removeDuplicates();
    // Read through the document's own transaction: the rows as it leaves them, and the nodes in
    // the cache before any other block of the queue can read or change those rows.
    (void)cache().addTasksFromRows(db, missing, startOfToday);
}

void TaskCacheApplyObserver::documentCommitted()
{
    const std::optional<Document> document = takeTouched();
    if (!document)
        return;
    if (!document->loadAtCommit) {
        cache().finishSyncCreateTree();
        return;
    }
    // Failure is logged by the load; the next load tries again.
    (void)cache().reloadAll();
}

void TaskCacheApplyObserver::documentRolledBack()
{
    if (!takeTouched())
        return;
    VLOG_W(QStringLiteral("change document rolled back; the task cache is read again"));
    // Failure is logged by the load; the cache then keeps what it held.
    (void)cache().downloadAllTasksFromDB();
}

TaskCacheApplyObserver::Decision TaskCacheApplyObserver::noteTouched()
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_touching.constFind(thread);
        if (it != m_touching.constEnd())
            return Decision(*it);
    }
    // Read outside the lock: the day boundary resolves the user's time zone (and a document
    // loaded whole at its commit needs none). Only this thread adds its entry.
    Document document;
    document.loadAtCommit = cache().emptyAndIdle();
    if (!document.loadAtCommit)
        document.startOfToday = cache().startOfToday();
    std::lock_guard lock(m_mutex);
    m_touching.insert(thread, document);
    return document;
}

void TaskCacheApplyObserver::noteMissing(const QString &uid)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_touching.find(QThread::currentThreadId());
    if (it != m_touching.end())
        it->missing << uid;
}

std::optional<TaskCacheApplyObserver::Document> TaskCacheApplyObserver::takeTouched()
{
    std::lock_guard lock(m_mutex);
    const auto it = m_touching.constFind(QThread::currentThreadId());
    if (it == m_touching.constEnd())
        return std::nullopt;
    const Document document = *it;
    m_touching.erase(it);
    return document;
}

} // namespace velmora
