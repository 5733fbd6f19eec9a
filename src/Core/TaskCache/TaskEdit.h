#pragma once

#include "Core/Records/RecordEdit.h"
#include "Core/Task/Task.h"

#include <functional>
#include <vector>

namespace velmora {

class DbQueue;
class TasksCache;

// The shared way to edit (RecordEdit) applied to tasks, with what a task needs besides the row:
// the node steps of the task's setters (the task cache's copy of each changed field) wait for
// the commit, so a refused, failed or rolled-back edit never shows in a list; after the commit
// the cached node follows the stored task, `afterCommit` runs, and a sync is asked for.
//
//     TaskEdit edits(*context.dbQueue(), context.cache(), [context] { context.startSync(); });
//     EditResult<Task> r = edits.run(RecordEdit<Task>(uid, check, change));
//
// A change may write other tasks through the `Database &` it gets (a status passed on to the
// subtasks): their node steps wait for the same commit. Node moves and cache operations
// (Task::setParentUidNewParent, TasksCache::addNewTask) are not held: do them in `afterCommit`,
// or undo them when the edit did not store.
//
// Thread: a worker (never the GUI thread, never inside a block).
class TaskEdit
{
public:
    TaskEdit(DbQueue &queue, TasksCache &cache, std::function<void()> requestSync = {});

    // One edit, one transaction. `afterCommit` runs on this thread once the edit is stored.
    EditResult<Task> run(
        const RecordEdit<Task> &edit, const std::function<void()> &afterCommit = {}) const;
    // Several edits in one transaction (a batch): a database failure stores none of them and
    // each result says Failed; a refusal or a missing task leaves the others to be stored.
    std::vector<EditResult<Task>> runAll(const std::vector<RecordEdit<Task>> &edits,
        const std::function<void()> &afterCommit = {}) const;

    // Brings the cached node of a stored task in step with it: every value a node holds that
    // differs (a task without a node changes nothing).
    static void followNode(TasksCache &cache, const Task &stored);

private:
    DbQueue &m_queue;
    TasksCache &m_cache;
    std::function<void()> m_requestSync;
};

} // namespace velmora
