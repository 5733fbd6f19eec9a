#pragma once

#include "Core/Sync/ChangeApplyObserver.h"

#include <QDateTime>
#include <QHash>

#include <mutex>

namespace velmora {

class TasksCache;

// Keeps the task cache in step with every change document the applier commits (batch documents
// of sync runs and real-time documents alike). App installs one as the applier's process-wide
// task-cache observer (SDJSONParser2::Environment::taskCache).
//
//   * recordWritten: the written columns go to TasksCache::addOrUpdate under the record's table
//     name ("Tasks" nodes, "users", and the message and file marks of "TaskMessages" and
//     "TaskFiles"; other tables change nothing). The day boundary of the nodes' overdue marks
//     is read at the document's first record and used for all of its records.
//   * recordRemoved: a deleted task leaves the cache with all its cached descendants.
//   * documentCommitted: the tasks the document reported are linked under their parents at once
//     (a moved task, a new subtask), so a real-time document, which no run's end follows, also
//     shows them in place.
//   * documentRolledBack: a document that had already changed the cache reloads it from the
//     database, where none of its changes remain.
//   * detectAction is left to the run's change collector (SDChangingList), which the applier
//     tells directly; this observer ignores it.
//
// Thread: the calls come on the applying thread. The record calls come while the database
// queue is held: they touch only the cache's maps and nodes, never the queue. The document's end
// comes after the queue was released. Documents applied on two threads are told apart by thread.
class TaskCacheApplyObserver final : public ChangeApplyObserver
{
public:
    // `cache` null: the shared task cache at each call.
    explicit TaskCacheApplyObserver(TasksCache *cache = nullptr);
    ~TaskCacheApplyObserver() override;
    TaskCacheApplyObserver(const TaskCacheApplyObserver &) = delete;
    TaskCacheApplyObserver &operator=(const TaskCacheApplyObserver &) = delete;

    void recordWritten(const SDRecord::Meta &meta, qint64 rowId, const QString &uid,
        const QVariantMap &columns) override;
    void recordRemoved(const SDRecord::Meta &meta, const QString &uid) override;
    void documentCommitted() override;
    void documentRolledBack() override;

private:
    TasksCache &cache() const;
    // Notes that this thread's document changes the cache; returns the document's day boundary.
    QDateTime noteTouched();
    // Whether this thread's document changed the cache; forgets it.
    bool takeTouched();

    TasksCache *const m_cache;
    std::mutex m_mutex; // guards m_touching
    // Threads whose open document changed the cache, with the day boundary read at its first
    // record.
    QHash<Qt::HANDLE, QDateTime> m_touching;
};

} // namespace velmora
