#pragma once

#include "Core/Sync/ChangeApplyObserver.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>

namespace velmora {

class TasksCache;

// Keeps the task cache in step with every change document the applier commits (batch documents
// of sync runs and real-time documents alike). App installs one as the applier's process-wide
// task-cache observer (SDJSONParser2::Environment::taskCache).
//
//   * recordWritten: the written columns go to TasksCache::addOrUpdate under the record's table
//     name ("Tasks" nodes, "users", and the message and file marks of "TaskMessages" and
//     "TaskFiles"; other tables change nothing). The day boundary of the nodes' overdue marks
//     is read at the document's first record and used for all of its records. A task without a
//     node (new here) is noted: the written columns alone are not the task.
//   * documentWritten: the noted tasks get their nodes, built from their whole rows as the
//     document left them (one read through the open transaction; TasksCache::addTasksFromRows).
//   * A document whose first record finds the cache without any task (a first sync, which may
//     bring 100,000 tasks) leaves its records to a load of the whole cache from the database at
//     its commit (TasksCache::downloadAllTasksFromDB): reading the committed rows costs a
//     fraction of building each node from its merged columns as it is written.
//   * recordRemoved: a deleted task's node leaves the cache; its subtasks, whose rows stay, keep
//     their nodes at the top level.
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
    void documentWritten(Database &db) override;
    void documentCommitted() override;
    void documentRolledBack() override;

private:
    // What a document's first record decided for all of its records.
    struct Decision
    {
        QDateTime startOfToday; // the day boundary of the nodes' overdue marks
        bool loadAtCommit = false; // the cache held no task: it is loaded whole at the commit
    };
    struct Document : Decision
    {
        QStringList missing; // tasks written without a node, built from their rows at the end
    };

    TasksCache &cache() const;
    // Notes that this thread's document changes the cache; returns what its first record decided
    // (without the tasks noted missing: a copy of those held over the next noteMissing() would
    // make each of a large document's records copy them all).
    Decision noteTouched();
    // Notes a task this thread's document wrote that has no node.
    void noteMissing(const QString &uid);
    // Whether this thread's document changed the cache, and how; forgets it.
    std::optional<Document> takeTouched();

    TasksCache *const m_cache;
    std::mutex m_mutex; // guards m_touching
    // Threads whose open document changed the cache.
    QHash<Qt::HANDLE, Document> m_touching;
};

} // namespace velmora
