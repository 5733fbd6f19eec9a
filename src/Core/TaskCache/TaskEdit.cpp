/*
 * Runs task edits in one transaction on the database queue, holding the setters' cache-node steps
 * until the transaction succeeds. After a commit, each written task's cached node is brought in
 * step with the stored task, then afterCommit and the sync request run, only when at least one
 * edit wrote. A failed transaction returns a failed result for every edit and lets no node step
 * through.
 */
#include "Core/TaskCache/TaskEdit.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Task/SDTaskPropertiesData.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

namespace velmora {

TaskEdit::TaskEdit(DbQueue &queue, TasksCache &cache, std::function<void()> requestSync)
    : m_queue(queue)
    , m_cache(cache)
    , m_requestSync(std::move(requestSync))
{ }

EditResult<Task> TaskEdit::run(
    const RecordEdit<Task> &edit, const std::function<void()> &afterCommit) const
{
    // runAll yields one result per edit on success and on failure, so front() of a one-edit run is
    // that edit's result.
    return std::move(runAll({ edit }, afterCommit).front());
}

std::vector<EditResult<Task>> TaskEdit::runAll(
    const std::vector<RecordEdit<Task>> &edits, const std::function<void()> &afterCommit) const
{
    std::vector<EditResult<Task>> results;
    // The setters' node steps wait here; without commit() they are dropped.
    TasksCacheNodeSink::HeldSteps held;
    const Result<void> stored = m_queue.sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            // Cleared at the start so that only the results of the attempt that committed remain,
            // should the block run more than once.
            results.clear();
            for (const RecordEdit<Task> &edit : edits) {
                Result<EditResult<Task>> applied = edit.applyIn(tx);
                // An error aborts the whole transaction, so no edit of the batch is stored; a
                // refusal comes back as a result that did not write and the loop goes on.
                if (!applied.ok())
                    return applied.error();
                results.push_back(std::move(applied.value()));
            }
            return {};
        });
    });
    if (!stored.ok()) {
        std::vector<EditResult<Task>> failed;
        for (size_t i = 0; i < edits.size(); ++i)
            failed.push_back(RecordEdit<Task>::failed(stored.error()));
        return failed;
    }
    // Only now, after the commit, do the held node steps reach the cache; on the failure path
    // above, HeldSteps is destroyed without commit() and drops them.
    held.commit();
    bool written = false;
    for (const EditResult<Task> &result : results) {
        // Edits that stored nothing leave their node alone and do not trigger the callbacks.
        if (!result.written())
            continue;
        written = true;
        followNode(m_cache, *result.stored);
    }
    if (written) {
        if (afterCommit)
            afterCommit();
        if (m_requestSync)
            m_requestSync();
    }
    return results;
}

void TaskEdit::followNode(TasksCache &cache, const Task &task)
{
    // The live node, so the setters below change it directly; a task without one is left alone.
    const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(task.uid());
    if (!node)
        return;
    if (node->getName() != task.name())
        node->setName(task.name());
    // A present but empty comment counts as no comment.
    const bool hasComment = task.comment() && !task.comment()->isEmpty();
    if (node->getExistComment() != hasComment)
        node->setExistComment(hasComment);
    // Status, work period and tracked time together: the row shows the running time from them.
    node->setStatusAndPlan(taskStatusRaw(task.status()), task.inWorkTime(), task.time());
    if (node->getPerformerEmail() != task.performerEmail()
        || node->getExistPerformer() != task.existPerformer()
        || node->getPerformerIsCurrentUser() != task.performerIsCurrentUser()) {
        // Only a properties record carries the performer's image file; a plain task passes none.
        if (const auto *properties = dynamic_cast<const SDTaskPropertiesData *>(&task))
            node->setPerformer(task.existPerformer(), task.performerIsCurrentUser(),
                task.performerEmail(), properties->performerImageFile());
        else
            node->setPerformer(
                task.existPerformer(), task.performerIsCurrentUser(), task.performerEmail());
    }
    if (node->getSharedAccess() != task.sharedAccess())
        node->setSharedAccess(task.sharedAccess());
    if (node->getTags() != task.tagUidsStr())
        node->setTagUidsStr(task.tagUidsStr());
    if (node->getProjectUid() != task.projectUid())
        node->setProjectUid(task.projectUid());
    if (node->getMarkerUid() != task.markerUid())
        node->setMarkerUid(task.markerUid());
    if (node->getCheckListString() != task.checkList())
        node->setCheckList(task.checkList());
    if (node->getIsReaded() != task.isReaded())
        node->setIsReaded(task.isReaded());
    if (node->getIsFocused() != task.isFocused())
        node->setIsFocused(task.isFocused());
    if (node->getIsPerformerReaded() != task.isPerformerReaded())
        node->setIsPerformerReaded(task.isPerformerReaded());
    if (node->getOrderNew() != task.orderNew())
        node->setOrderNew(task.orderNew());
    // The overdue mark by the lists' rule on the new terms (the record's own rule differs), as
    // the term's node step decides it.
    node->setTerm(task.termBegin(), task.termEnd(), task.customerTermBegin(),
        task.customerTermEnd(), false);
    // The first call stored the new terms with the mark cleared; taskIsOverdue reads those terms
    // against the start of today, and this call writes its answer.
    node->setTerm(task.termBegin(), task.termEnd(), task.customerTermBegin(),
        task.customerTermEnd(), node->taskIsOverdue(cache.startOfToday()));
}

} // namespace velmora
