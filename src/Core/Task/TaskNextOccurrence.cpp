/*
 * Turns a finished repeating task into two rows: a kept occurrence with no rule, and the same task
 * moved on to its next term. createNextSeriesTask runs createIn on a copy of the task, inside one
 * queue block and one transaction, and then writes the moved task. Only after the commit does it
 * unmute both objects, hand them to the node sink and replace the caller's task. createIn asks
 * TaskSeriesCalculator for the next term and builds the kept occurrence through partlyCopyTask. It
 * moves the finished state and the subtasks onto that occurrence, inserts it with its attachment
 * rows, and copies the files last.
 */
#include "Core/Task/TaskNextOccurrence.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskAttachments.h"
#include "Core/Task/TaskNodeSink.h"
#include "Core/Task/TaskPartlyCopy.h"
#include "Core/Task/TaskSeriesCalculator.h"
#include "Core/Task/TaskServices.h"

namespace velmora {

TaskNextOccurrence::TaskNextOccurrence(
    DbQueue &queue, const DataFolder &folder, const TaskServices &services)
    : m_queue(queue)
    , m_folder(folder)
    , m_services(services)
{ }

bool TaskNextOccurrence::createNextSeriesTask(Task &task, QStringList *leftOutFiles)
{
    // Work on a copy whose node steps are muted: until the commit, neither the caller's object
    // nor the task cache may show a move that could still be rolled back.
    Task moved = task;
    moved.m_nodeStepsMuted = true;
    std::optional<Made> made;
    bool ruleEnded = false;

    // createIn and the update share `tx`, so a failing update also rolls back the inserted
    // occurrence and its attachment rows.
    const Result<void> done = m_queue.sync([&](Database &db) -> Result<void> {
        Result<void> written = db.transaction([&](Database &tx) -> Result<void> {
            Result<std::optional<Made>> next = createIn(tx, moved, m_folder, m_services);
            if (!next.ok())
                return next.error();
            if (!*next) {
                // createIn resets the rule only on SeriesEnded. A type that turned 0 here
                // therefore separates that case from NoTerm, NoRule, InvalidRule and the others,
                // which keep the rule.
                ruleEnded = moved.seriesType() == 0 && task.seriesType() != 0;
                // Nothing written: the transaction ends empty.
                return {};
            }
            made = std::move(*next);
            return moved.update(tx);
        });
        // A failed or empty transaction skips the node sink and returns `written` unchanged.
        if (!written.ok() || !made)
            return written;
        moved.m_nodeStepsMuted = false;
        made->kept.m_nodeStepsMuted = false;
        if (TaskNodeSink *nodes = m_services.nodes()) {
            nodes->addNewTask(moved, &db);
            nodes->addNewTask(made->kept, &db);
        }
        return {};
    });

    if (!done.ok()) {
        // Only a failed commit can leave copies behind; they belong to rows that do not exist.
        if (made)
            TaskAttachments::removeCopiedFiles(made->copied);
        VLOG_E(QStringLiteral("task %1: next occurrence not created: %2")
                   .arg(task.uid(), done.error().detail));
        return false;
    }
    if (!made) {
        // `moved` is dropped here, so the ended rule has to be removed from the caller's object
        // separately.
        if (ruleEnded)
            task.resetSeries();
        return false;
    }
    // `moved` was forced muted, so it takes back the caller's own muting state before replacing
    // the task.
    moved.m_nodeStepsMuted = task.m_nodeStepsMuted;
    task = std::move(moved);
    if (leftOutFiles)
        leftOutFiles->append(made->leftOutFiles);
    return true;
}

Result<std::optional<TaskNextOccurrence::Made>> TaskNextOccurrence::createIn(
    Database &tx, Task &moved, const DataFolder &folder, const TaskServices &services)
{
    using Outcome = TaskSeriesCalculator::Outcome;
    const TaskSeriesCalculator::Next next = TaskSeriesCalculator::next(
        moved.series(), moved.termBegin(), moved.termEnd(), services.clock());
    switch (next.outcome) {
    case Outcome::Found:
        break;
    case Outcome::SeriesEnded:
        moved.resetSeries();
        return std::optional<Made>();
    case Outcome::InvalidRule:
    case Outcome::OutOfReach:
        VLOG_W(QStringLiteral("task %1: its rule gives no next occurrence").arg(moved.uid()));
        return std::optional<Made>();
    case Outcome::NoTerm:
    case Outcome::NoRule:
    case Outcome::AfterSeriesEnd:
        return std::optional<Made>();
    }
    const TaskSeriesOccurrence &occurrence = *next.occurrence;

    Result<TaskPartlyCopy> partly = moved.partlyCopyTask(tx, folder);
    if (!partly.ok())
        return partly.error();
    Task copy = std::move(partly->newTask);
    // A new task has no node yet: its setters have nothing to tell the cache.
    copy.m_nodeStepsMuted = true;

    copy.setParentUid(moved.parentUid());
    // The kept occurrence gets order values one below the moved task: order 5 and orderNew 2.0
    // give 4 and 1.0. The customer order drops only when the current user is the customer.
    copy.setOrder(moved.order() - 1);
    copy.setCustomerOrder(
        moved.customerIsCurrentUser() ? moved.customerOrder() - 1 : moved.customerOrder());
    copy.setOrderNew(moved.orderNew() - 1.0);
    copy.setTime(moved.time());
    // Tracked time goes to the kept occurrence, and the subtask counters of `moved` are zeroed.
    // The update below moves every subtask to the copy.
    moved.setTime(std::nullopt);
    copy.setPlan(moved.plan());
    moved.setExistUnreadCompletedSubtasks(false);
    moved.setNotCompletedSubtasksCount(0);
    moved.setExistUnreadNotCompletedSubtasks(false);
    moved.setCompletedSubtasksCount(0);
    copy.setPerformerEmail(moved.performerEmail());
    copy.resetSeries();
    // Reparents every direct child of the moved task onto the copy. It increments parentUidUsn and
    // sets usn to 0 on each child, just as the copy itself gets usn 0.
    if (Result<void> r = tx.execute(
            QStringLiteral("update Tasks set parentUid = ?, parentUidUsn = parentUidUsn + 1, "
                           "usn = 0 where parentUid = ?"),
            { copy.uid(), moved.uid() });
        !r.ok())
        return r.error();
    copy.setStatus(moved.status());
    copy.setUsn(0);
    copy.setTermBegin(moved.termBegin());
    copy.setTermEnd(moved.termEnd());
    copy.setCustomerTermBegin(moved.customerTermBegin());
    copy.setCustomerTermEnd(moved.customerTermEnd());
    copy.setIsReaded(moved.isReaded());
    copy.setCheckList(moved.checkList());
    // The kept occurrence keeps the ticks, while the moved task starts over with every item
    // unticked.
    moved.setCheckList(Task::untickedCheckList(moved.checkList()));
    copy.setSharedAccess(moved.sharedAccess());

    // Shifts both terms by the occurrence's shift, then recalculates the original date from the
    // new term before the status resets.
    moved.setTerm(occurrence.begin, occurrence.end);
    moved.recalcOrigDate();
    moved.setStatus(TASK_STATUS::NOT_BEGIN);

    if (Result<void> r = copy.insert(tx); !r.ok())
        return r.error();
    for (const TaskAttachmentCopy &attachment : partly->attachments)
        if (Result<void> r = TaskAttachments::insertRows(tx, attachment); !r.ok())
            return r.error();
    // Last, so a failure before it leaves nothing on disk; a failure of it removes what it
    // copied and rolls the rows back.
    if (Result<void> r = TaskAttachments::copyFiles(partly->attachments); !r.ok())
        return r.error();
    copy.m_nodeStepsMuted = false;
    // `partly->attachments` is copied into `copied` so the caller can remove those files if its
    // own commit fails.
    return std::optional<Made>(Made { std::move(copy), partly->attachments, partly->leftOutFiles });
}

} // namespace velmora
