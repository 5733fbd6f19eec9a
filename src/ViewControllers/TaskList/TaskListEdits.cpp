/*
 * Turns the task list's gestures (status presses, renames, new tasks and subtasks, folding,
 * keyboard moves, indent and outdent, drops, pastes and deletes) into database writes through the
 * context's DbQueue and keeps the TasksCache nodes in step. Each result comes back as a
 * TaskListEditOutcome naming what to refresh, select, announce or play. Single-task edits are
 * RecordEdit checks and writes run by TaskEdit, whose result kinds are mapped to outcomes;
 * multi-task moves run in one transaction inside queue->sync. Parent changes move cache nodes at
 * once, so they are noted in NodeMoves and put back when the write does not land, and any
 * HeldSteps is committed only after its transaction succeeds. A missing queue or uncached task
 * gives a refusal, with no message or the not-saved text.
 */
#include "ViewControllers/TaskList/TaskListEdits.h"

#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskNodeSink.h"
#include "Core/Task/TaskServices.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Task/TaskAttachments.h"
#include "Core/Task/TaskSiblingOrder.h"
#include "Core/Task/TaskStatusChange.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/DateUtils.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace velmora {

namespace {

using Side = TaskSiblingOrder::Side;
using Slot = TaskSiblingOrder::Slot;

QString notSaved()
{
    return SDLoc::STR_TASKLIST_NOT_SAVED();
}

// The list's own text for a failed write, with the database's reason when it names one.
QString notSaved(const EditOutcome &failed)
{
    // Example: a failure whose reason is "disk full" gives the not-saved text, a space, then "disk
    // full"; an empty reason gives the bare text.
    return failed.reason.isEmpty() ? notSaved() : notSaved() + QLatin1Char(' ') + failed.reason;
}

QString newUid()
{
    // A random UUID without braces, upper-cased; every new task and every uid handed out by
    // newTaskUid comes from here.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isFinishedStatus(TASK_STATUS s)
{
    // The four statuses that take a row out of a list that hides completed tasks; setStatus uses
    // them to decide whether the list's structure changed.
    return s == TASK_STATUS::COMPLETED || s == TASK_STATUS::READY || s == TASK_STATUS::CANCELLED
        || s == TASK_STATUS::REJECTED;
}

// Moves of cached nodes made while records change: a task record moves its node at once, so a
// write that fails afterwards puts every node back where it was.
class NodeMoves
{
public:
    // Records the parent a node had before this move; a null parent means it was top-level.
    void note(const QString &uid, const std::optional<QString> &oldParent)
    {
        m_moves.push_back({ uid, oldParent });
    }
    // Walks the moves newest first, so a node moved twice ends under its first parent. Without a
    // node sink nothing is restored; a node that cannot be put back is logged and the rest still
    // go back. The list is cleared, so a second call does nothing.
    void revert()
    {
        TaskNodeSink *nodes = TaskServices::current().nodes();
        if (!nodes)
            return;
        for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it)
            if (!nodes->moveNode(it->first, it->second))
                VLOG_E(QStringLiteral("task %1 could not be put back in the task cache")
                           .arg(it->first));
        m_moves.clear();
    }

private:
    std::vector<std::pair<QString, std::optional<QString>>> m_moves;
};

// A record's parent as its node path: the uid and every ancestor's uid.
QSet<QString> selfAndAncestors(const SDTaskListCellDataPtr &node)
{
    // Used to refuse a drop or paste that would put a task under itself or its own descendant: if
    // any moved uid is in this set, it would become its own ancestor.
    QSet<QString> out = node->findAllParents();
    out.insert(node->getUid());
    return out;
}

// Places `moved` next to `anchor` (same parent) through the sibling order: just before or after
// it when the user authored it (its order may be renumbered); otherwise next to the sibling on
// the far side of it, or at that end of the level.
Result<void> placeNextTo(Task &moved, const Task &anchor, Side side, Database &db)
{
    // The anchor can take a neighbour beside it only when the user authored it and it is not the
    // task being moved.
    if (anchor.customerIsCurrentUser() && anchor.uid() != moved.uid())
        return TaskSiblingOrder::move(moved, &anchor, side, db);
    // Otherwise look one step further on the same side. Example: anchor A, side After, far sibling
    // B authored by the user: the task goes before B, which is still right after A.
    Result<std::optional<Task>> far = TaskSiblingOrder::neighbour(anchor, side, db);
    if (!far.ok())
        return far.error();
    if (*far && (*far)->customerIsCurrentUser() && (*far)->uid() != moved.uid())
        return TaskSiblingOrder::move(
            moved, &**far, side == Side::Before ? Side::After : Side::Before, db);
    // Neither sibling can take a neighbour: the task goes to the top or bottom of its level and
    // the whole row is rewritten.
    Result<double> end = Task::calcNextOrderNew(side == Side::After, moved.parentUid(), db);
    if (!end.ok())
        return end.error();
    moved.setOrderNew(*end);
    return moved.update(db);
}

// Where a block placed next to `anchor` (same parent) goes, by the rule of placeNextTo: next to
// the anchor when the user authored it or it moves along; otherwise next to the sibling on the
// far side of it, or at that end of the level.
Result<Slot> slotNextTo(const Task &anchor, Side side, const QSet<QString> &block, Database &db)
{
    // Like placeNextTo, but a sibling that is itself in the moving block can be a neighbour too,
    // since its own order is being set in the same pass; nothing is written here, only the slot is
    // chosen.
    if (anchor.customerIsCurrentUser() || block.contains(anchor.uid()))
        return Slot::nextTo(anchor.uid(), side);
    Result<std::optional<Task>> far = TaskSiblingOrder::neighbour(anchor, side, db);
    if (!far.ok())
        return far.error();
    if (*far && ((*far)->customerIsCurrentUser() || block.contains((*far)->uid())))
        return Slot::nextTo((*far)->uid(), side == Side::Before ? Side::After : Side::Before);
    // Example: dropping after an anchor the user did not author, with no usable far sibling, gives
    // the bottom of the level.
    return side == Side::After ? Slot::bottom() : Slot::top();
}

// The sibling under `parent` with the largest order not above `value` (none: none), other than
// `exclude`: where a task dropped next to a row of another level belongs among its siblings
// (lists show subtasks whose parent they do not list beside top-level tasks).
Result<std::optional<Task>> siblingAtOrBelow(
    Database &db, const std::optional<QString> &parent, double value, const QString &exclude)
{
    // Two queries because a SQL comparison with NULL never matches: top-level siblings need "is
    // null", not "= ?".
    if (parent)
        return Task::fetchOne(db,
            QStringLiteral("select * from tasks where parentUid = ? and orderNew <= ? and uid <> ? "
                           "order by orderNew desc limit 1"),
            { *parent, value, exclude });
    return Task::fetchOne(db,
        QStringLiteral("select * from tasks where parentUid is null and orderNew <= ? and uid <> ? "
                       "order by orderNew desc limit 1"),
        { value, exclude });
}

Result<std::vector<Task>> fetchTasks(Database &db, const QStringList &uids)
{
    // No uids: an empty list without a query. Otherwise the uids are bound as one JSON array
    // parameter that json_each expands, so any number of them takes a single placeholder.
    if (uids.isEmpty())
        return std::vector<Task>();
    return Task::fetchAll(db,
        QStringLiteral("select * from Tasks where uid in (select value from json_each(?))"),
        { Task::jsonArrayText(uids) });
}

// Writes the columns whose values differ from `asRead` (the task as read in this transaction),
// by the shared edit's rule. A move changes a handful of columns; rewriting the whole row would
// also rewrite its unique uid entry and fire the project trigger, which together cost more than
// the move itself.
Result<void> updateChangedColumns(Task &task, const Task &asRead, Database &db)
{
    // `asRead` must be an unmodified copy taken before any setter ran on `task`; otherwise no
    // column would count as changed.
    return task.updateColumns(db, changedColumns(asRead, task));
}

// Moves in the outline are the author's.
RecordEdit<Task>::Check onlyAuthorMoves()
{
    // The check returns no value to let the write go ahead, or the message that refuses it.
    return [](const Task &task) -> std::optional<QString> {
        if (task.canEdit())
            return std::nullopt;
        return SDLoc::STR_TASKLIST_ONLY_AUTHOR_MOVES();
    };
}

// What a move that stored nothing tells the list.
TaskListEditOutcome moveRefused(
    const EditResult<Task> &result, const QString &uid, const QString &what)
{
    // Refused carries the check's message; Failed is logged and shown as the not-saved text with
    // the database's reason.
    switch (result.kind) {
    case EditOutcome::Kind::Refused:
        return TaskListEditOutcome::refused(result.message);
    case EditOutcome::Kind::Failed:
        VLOG_E(QStringLiteral("task %1 was not %2: %3").arg(uid, what, result.detail));
        return TaskListEditOutcome::refused(notSaved(result));
    case EditOutcome::Kind::Written:
    case EditOutcome::Kind::Unchanged:
    case EditOutcome::Kind::Gone:
        break;
    }
    // Gone ends here with no message, and so does Unchanged, which indent and outdent get when the
    // parent did not change.
    return TaskListEditOutcome::refused(QString());
}

} // namespace

TaskListEditOutcome TaskListEditOutcome::refused(const QString &message)
{
    // Only ok and message are set; every other field keeps its default, so nothing is refreshed or
    // selected.
    TaskListEditOutcome outcome;
    outcome.ok = false;
    outcome.message = message;
    return outcome;
}

TaskListEdits::TaskListEdits(DataSourceContext context)
    : m_context(std::move(context))
{ }

// ---- status ----

std::optional<TASK_STATUS> TaskListEdits::spaceStatus(bool customer, bool performer)
{
    // The customer's press finishes the task outright; a performer who is not the customer can
    // only mark it ready. Example: both flags true gives COMPLETED.
    if (customer)
        return TASK_STATUS::COMPLETED;
    if (performer)
        return TASK_STATUS::READY;
    return std::nullopt;
}

TaskListEditOutcome TaskListEdits::setStatus(const QString &uid, TASK_STATUS status,
    bool hideCompletedTasks, const std::optional<Shown> &shown)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    // The node is needed both to refuse an unknown uid and to read which subtasks the list shows
    // for the cascade.
    const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid);
    if (!queue || !node)
        return TaskListEditOutcome::refused(QString());
    const QDateTime now = DateUtils::localDate(m_context.clock());
    const bool done = TaskStatusChange::isDone(status);
    // The subtasks the list shows follow a completion, as the user sees them.
    const QStringList cascade = done
        ? SDTaskListCellData::findChildrens({}, node->childrens(hideCompletedTasks), hideCompletedTasks)
        : QStringList();
    const DataFolder &folder = m_context.dataFolder();
    // `next` is filled by TaskStatusChange::apply when it makes a next occurrence; `cascaded`
    // collects the subtasks whose write actually landed.
    std::optional<TaskNextOccurrence::Made> next;
    QStringList cascaded;

    // Read, checked and written in one transaction: a sync's change to the task's other fields
    // stays.
    const RecordEdit<Task> edit(
        uid,
        [status, shown](const Task &task) -> std::optional<QString> {
            // Same status passes the check; the write step then changes nothing, so the edit ends
            // Unchanged.
            if (task.status() == status)
                return std::nullopt;
            // The press was made on what the row showed; a task that has changed since (the
            // press before this one finished it, or a sync the row has not shown yet) is left
            // as it is, and the person is told.
            if (shown && !TaskStatusChange::stillAsSeen(task, *shown))
                return SDLoc::STR_TASKLIST_STATUS_CHANGED_MEANWHILE();
            // The requested status must be one the task offers now; otherwise the alert message
            // refuses the press.
            for (const TaskStatusSelectItem &item : task.availableStatusesItems())
                if (item.status == status)
                    return std::nullopt;
            return SDLoc::STR_CLICK_STATUS_ALERT_MESSAGE();
        },
        [&](Task &task, Database &db) -> Result<void> {
            // Cleared at the start so that, if this step runs again, a previous run's results do
            // not linger.
            next.reset();
            cascaded.clear();
            if (task.status() == status)
                return {};
            if (Result<void> r = TaskStatusChange::apply(
                    task, status, now, db, folder, TaskServices::current(), &next);
                !r.ok())
                return r;
            for (const QString &childUid : cascade) {
                // Only subtasks the user authors or performs follow the parent, with the status
                // alone.
                const RecordEdit<Task> child(
                    childUid,
                    [](const Task &c) -> std::optional<QString> {
                        // An empty message refuses this child silently; the refusal is not an
                        // error, so the parent's write still goes on.
                        if (c.needAddTaskTag())
                            return std::nullopt;
                        return QString();
                    },
                    [status](Task &c) {
                        if (c.status() == status)
                            return;
                        c.setIsReaded(true);
                        c.setIsPerformerReaded(true);
                        c.setStatus(status);
                        c.updatePlanFireDate();
                    });
                // Applied in the same database handle, so the children's writes commit or fail
                // together with the parent's; an error here aborts the whole edit.
                Result<EditResult<Task>> r = child.applyIn(db);
                if (!r.ok())
                    return r.error();
                if (r->written())
                    cascaded << childUid;
            }
            return {};
        });
    const EditResult<Task> result = TaskEdit(*queue, cache).run(edit);
    switch (result.kind) {
    case EditOutcome::Kind::Written:
        break;
    case EditOutcome::Kind::Unchanged:
        return TaskListEditOutcome();
    case EditOutcome::Kind::Failed:
        VLOG_E(QStringLiteral("the status of task %1 was not stored: %2").arg(uid, result.detail));
        // The copied files of the next occurrence are removed, because the record that would refer
        // to them was not stored.
        if (next)
            TaskAttachments::removeCopiedFiles(next->copied);
        [[fallthrough]];
    case EditOutcome::Kind::Refused:
    case EditOutcome::Kind::Gone: {
        TaskListEditOutcome refused = TaskListEditOutcome::refused(
            result.kind == EditOutcome::Kind::Failed ? notSaved(result) : result.message);
        // The row shows what is stored.
        refused.changedUids << uid;
        return refused;
    }
    }

    const Task &task = *result.stored;
    TaskListEditOutcome outcome;
    if (next) {
        // Both tasks join the lists once stored: the moved one at its next term, the finished
        // one kept beside it.
        cache.addNewTask(task, nullptr);
        cache.addNewTask(next->kept, nullptr);
        outcome.structureChanged = true;
        if (!next->leftOutFiles.isEmpty())
            outcome.message = SDLoc::STR_TASKLIST_FILES_NOT_COPIED() + QLatin1Char(' ')
                + next->leftOutFiles.join(QStringLiteral(", "));
    }
    if (done) {
        // Own tasks report "task_complete", tasks given to the user "assignment_complete"; READY
        // and other done statuses add no event but still play the sound.
        if (status == TASK_STATUS::COMPLETED)
            outcome.events.push_back({ task.customerIsCurrentUser()
                                              ? QStringLiteral("task_complete")
                                              : QStringLiteral("assignment_complete"),
                QStringLiteral("multi"), true });
        outcome.playDone = true;
    }
    outcome.changed = true;
    outcome.navigatorChanged = true;
    // The cascaded subtasks are listed too, so their rows refresh alongside the parent.
    outcome.changedUids << uid << cascaded;
    // A finished row leaves a list that hides completed tasks, so its structure changed.
    if (hideCompletedTasks && isFinishedStatus(status))
        outcome.structureChanged = true;
    return outcome;
}

// ---- titles ----

TaskListEditOutcome TaskListEdits::rename(
    const QString &uid, const QString &text, const std::function<bool()> &wanted)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    if (!queue || !cache.getUnsafeTaskData(uid))
        return TaskListEditOutcome::refused(QString());
    // Whitespace-only counts as blank: "  " writes nothing.
    const bool blank = text.trimmed().isEmpty();
    bool wasDraft = false;
    const RecordEdit<Task> edit(
        uid,
        [blank, wanted](const Task &task) -> std::optional<QString> {
            // A blank title writes nothing: the stored one comes back.
            if (blank)
                return QString();
            // A newer title was typed since this one was refused: it stays.
            if (wanted && !wanted())
                return QString();
            // Only someone who can edit the task renames it.
            if (task.canEdit())
                return std::nullopt;
            return SDLoc::STR_TASKLIST_ONLY_AUTHOR_RENAMES();
        },
        [&](Task &task) {
            // Read inside the write so the flag reflects the stored record, not the cached one.
            wasDraft = task.isTempEntity();
            task.setName(text);
            // A subtask typed in place becomes a real task, to be sent, with its first name.
            if (wasDraft) {
                task.setIsTempEntity(false);
                // Usn 0 here and usn 1 in addSubtask mark whether a draft is ready to travel.
                task.setUsn(0);
            }
        });
    const EditResult<Task> result = TaskEdit(*queue, cache).run(edit);
    TaskListEditOutcome outcome;
    switch (result.kind) {
    case EditOutcome::Kind::Written:
        outcome.changed = true;
        // The navigator refreshes only when a draft became a real task.
        outcome.navigatorChanged = wasDraft;
        outcome.changedUids << uid;
        return outcome;
    case EditOutcome::Kind::Unchanged:
        return outcome;
    case EditOutcome::Kind::Refused:
        // A blank title gives an ok outcome with no message; either way restoredName puts the
        // stored name back in the row.
        outcome = blank ? TaskListEditOutcome() : TaskListEditOutcome::refused(result.message);
        outcome.restoredName = result.stored->name();
        return outcome;
    case EditOutcome::Kind::Gone:
        return TaskListEditOutcome::refused(QString());
    case EditOutcome::Kind::Failed:
        break;
    }
    VLOG_E(QStringLiteral("Error update task name: ") + result.detail);
    TaskListEditOutcome failed = TaskListEditOutcome::refused(notSaved(result));
    // The database's mayClear flag and reason are passed on untouched.
    failed.mayClear = result.mayClear;
    failed.reason = result.reason;
    // The row falls back to the cached name, if the node still exists.
    if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid))
        failed.restoredName = node->getName();
    return failed;
}

TaskListEditOutcome TaskListEdits::abandonSubtask(const QString &uid)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid);
    if (!queue || !node)
        return TaskListEditOutcome::refused(QString());
    // Top-level drafts pass an empty parent uid to the cache deletion.
    const QString parentUid = node->getParentUid().value_or(QString());
    // The record goes first; the node is deleted only once the record is gone, so a failure leaves
    // the row as it was.
    if (!Task::removeTaskAndOtherData(*queue, m_context.dataFolder(), { uid }, false))
        return TaskListEditOutcome::refused(notSaved());
    cache.deleteTaskFromCache(uid, parentUid);
    TaskListEditOutcome outcome;
    outcome.structureChanged = true;
    return outcome;
}

// ---- new tasks ----

QString TaskListEdits::newTaskUid()
{
    return newUid();
}

TaskListEditOutcome TaskListEdits::saveNewTask(const QString &name,
    const std::optional<QString> &parentUid, const SDTaskListDataSource *list)
{
    // A fresh uid and the current local time; no retry check and the context's login as creator.
    return saveNewTask(
        name, parentUid, list, newUid(), DateUtils::localDate(m_context.clock()));
}

TaskListEditOutcome TaskListEdits::saveNewTask(const QString &name,
    const std::optional<QString> &parentUid, const SDTaskListDataSource *list, const QString &uid,
    const QDateTime &createTime, const std::function<bool()> &wanted,
    const std::optional<QString> &creator)
{
    TaskListEditOutcome outcome;
    // A blank name is an ok outcome with nothing saved and nothing refreshed.
    if (name.trimmed().isEmpty())
        return outcome;
    DbQueue *queue = m_context.dbQueue();
    // An explicit creator overrides the signed-in login; neither gives a refusal.
    const std::optional<QString> login = creator ? creator : m_context.login();
    if (!queue || !login)
        return TaskListEditOutcome::refused(QString());
    TasksCache &cache = m_context.cache();
    const bool toBottom = m_context.addingTasksToBottom();

    // Built before the queue runs, so the insert below and the outcome after it see the same uid.
    Task task(uid, name, *login);
    task.setPerformerEmail(*login);
    task.setCustomerIsCurrentUser(true);
    task.setPerformerIsCurrentUser(true);
    task.setIsReaded(true);
    task.setIsTempEntity(false);
    task.setParentUid(parentUid);
    task.setCreateTime(createTime);

    bool storedBefore = false;
    bool unwanted = false;
    const Result<void> inserted = queue->sync([&](Database &db) -> Result<void> {
        // Tried again: a newer attempt replaced it, or an earlier one did store it.
        if (wanted && !wanted()) {
            unwanted = true;
            return {};
        }
        // A retry with the same uid that finds the row already stored reports success without a
        // second insert.
        const Result<QVariant> exists
            = db.fetchValue(QStringLiteral("select count(*) from tasks where uid = ?"), { uid });
        if (!exists.ok())
            return exists.error();
        if (exists->toInt() > 0) {
            storedBefore = true;
            return {};
        }
        // Counted before this insert: 10 means this task is the eleventh, 3 means the fourth. A
        // failed count only skips the events.
        const Result<QVariant> count = db.fetchValue(
            QStringLiteral("select Count(*) from tasks where customerIsCurrentUser"));
        if (count.ok()) {
            if (count->toInt() == 10)
                outcome.events.push_back({ QStringLiteral("add_11_task"), QStringLiteral("10"), false });
            else if (count->toInt() == 3)
                outcome.events.push_back({ QStringLiteral("add_task"), QStringLiteral("3"), false });
        }
        // Top or bottom of its level by the user's setting, computed in the same queue step as the
        // insert.
        Result<double> order = Task::calcNextOrderNew(toBottom, parentUid, db);
        if (!order.ok())
            return order.error();
        task.setOrderNew(*order);
        // The list the task was typed into sets its own defaults just before the insert.
        if (list)
            list->setDefaultValues(task);
        if (Result<void> r = task.insert(db); !r.ok())
            return r;
        // Only a stored task gets a node.
        cache.addNewTask(task, &db);
        return {};
    });
    if (!inserted.ok()) {
        VLOG_E(QStringLiteral("failed insert task ") + inserted.error().detail);
        // The message, mayClear and reason all come from the same database error.
        outcome = TaskListEditOutcome::refused(DatabaseFailure::withReason(
            SDLoc::STR_TASKLIST_NEW_TASK_NOT_SAVED(), inserted.error()));
        outcome.mayClear = DatabaseFailure::mayClear(inserted.error());
        outcome.reason = DatabaseFailure::reason(inserted.error());
        return outcome;
    }
    // A retry that was no longer wanted stores nothing and says nothing.
    if (unwanted)
        return TaskListEditOutcome::refused(QString());
    // Stored by an earlier attempt: the list refreshes, but no selection and no event, since that
    // attempt already reported them.
    if (storedBefore) {
        outcome.changed = true;
        outcome.structureChanged = true;
        return outcome;
    }
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.navigatorChanged = true;
    outcome.selectUid = task.uid();
    outcome.events.push_back({ QStringLiteral("add_task"), QStringLiteral("multi"), true });
    return outcome;
}

TaskListEditOutcome TaskListEdits::addSubtask(const QString &parentUid)
{
    DbQueue *queue = m_context.dbQueue();
    const std::optional<QString> login = m_context.login();
    TasksCache &cache = m_context.cache();
    const SDTaskListCellDataPtr parentNode = cache.getUnsafeTaskData(parentUid);
    if (!queue || !login || !parentNode)
        return TaskListEditOutcome::refused(QString());
    const bool toBottom = m_context.addingTasksToBottom();

    // An empty name: the subtask starts as a draft the user names in place.
    Task task(newUid(), QString(), *login);
    const Result<void> inserted = queue->sync([&](Database &db) -> Result<void> {
        Result<std::optional<Task>> parent = Task::fetchOneWithUid(db, parentUid);
        if (!parent.ok())
            return parent.error();
        // The parent can vanish between the cache lookup and this query; that is an error, so
        // nothing is inserted.
        if (!*parent)
            return Error::invalid(QStringLiteral("no task %1").arg(parentUid));
        task.setCreateTime(DateUtils::localDate(m_context.clock()));
        task.setCustomerIsCurrentUser(true);
        // A subtask of a task the user gave someone goes to that person too.
        const std::optional<QString> &parentPerformer = (*parent)->performerEmail();
        // Example: parent performer "b@x", login "a@x", parent authored by the user: the subtask
        // goes to b@x and existPerformer is set. The compare ignores case, so "A@X" counts as the
        // user and is not delegated.
        const bool delegated = parentPerformer && !parentPerformer->isEmpty()
            && parentPerformer->compare(*login, Qt::CaseInsensitive) != 0
            && (*parent)->customerIsCurrentUser();
        task.setPerformerEmail(delegated ? parentPerformer : login);
        task.setPerformerIsCurrentUser(!delegated);
        task.setExistPerformer(delegated);
        task.setIsReaded(true);
        // Not sent and marked temporary: rename turns it into a real task once it has a name, and
        // abandonSubtask deletes it.
        task.setNeedSendObject(false);
        task.setIsTempEntity(true);
        task.setParentUid(parentUid);
        task.setCollapsed(true);
        // The subtask joins the parent's project.
        task.setProjectUid((*parent)->projectUid());
        Result<double> order = Task::calcNextOrderNew(toBottom, parentUid, db);
        if (!order.ok())
            return order.error();
        task.setOrderNew(*order);
        // Not marked as changed: a draft travels once it has a name.
        task.setUsn(1);
        if (Result<void> r = task.insert(db); !r.ok())
            return r;
        cache.addNewTask(task, &db);
        return {};
    });
    if (!inserted.ok()) {
        VLOG_E(QStringLiteral("failed insert subtask ") + inserted.error().detail);
        return TaskListEditOutcome::refused(DatabaseFailure::withReason(notSaved(), inserted.error()));
    }
    // The parent opens so the new row is visible and selectable; failing to unfold is only logged.
    if (parentNode->getColapsed() && !parentNode->expand(cache))
        VLOG_W(QStringLiteral("task %1 was not unfolded").arg(parentUid));
    TaskListEditOutcome outcome;
    outcome.structureChanged = true;
    outcome.selectUid = task.uid();
    outcome.events.push_back({ QStringLiteral("add_subtask"), QStringLiteral("multi"), true });
    return outcome;
}

// ---- folding ----

TaskListEditOutcome TaskListEdits::setCollapsed(const QString &uid, bool collapsed)
{
    TasksCache &cache = m_context.cache();
    const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid);
    TaskListEditOutcome outcome;
    // Unknown task or already in the requested state: ok, with nothing changed.
    if (!node || node->getColapsed() == collapsed)
        return outcome;
    // switchColapsed toggles the state; no value back means the toggle failed.
    const std::optional<bool> now = node->switchColapsed(cache);
    if (!now)
        return TaskListEditOutcome::refused(QString());
    outcome.changed = true;
    return outcome;
}

// ---- keyboard moves ----

TaskListEditOutcome TaskListEdits::moveNextTo(
    const QString &uid, const QString &neighbourUid, bool up)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    // A task cannot be moved next to itself.
    if (!queue || !cache.getUnsafeTaskData(uid) || !cache.getUnsafeTaskData(neighbourUid)
        || uid == neighbourUid)
        return TaskListEditOutcome::refused(QString());
    // Created before the queue runs and committed only after the transaction succeeds; a failed or
    // refused move never commits it.
    TasksCacheNodeSink::HeldSteps held;
    QString refusal;
    const Result<bool> moved = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<bool> {
            Result<std::optional<Task>> self = Task::fetchOneWithUid(tx, uid);
            Result<std::optional<Task>> other = Task::fetchOneWithUid(tx, neighbourUid);
            if (!self.ok())
                return self.error();
            if (!other.ok())
                return other.error();
            // Keyboard moves stay within one level: a vanished task or a different parent gives
            // false with an empty refusal, so nothing is shown.
            if (!*self || !*other || (*self)->parentUid() != (*other)->parentUid())
                return false;
            if (!(*self)->canEdit()) {
                refusal = SDLoc::STR_TASKLIST_ONLY_AUTHOR_MOVES();
                return false;
            }
            // Up places the task before the neighbour, down after it, by the rule of placeNextTo.
            if (Result<void> r = placeNextTo(**self, **other, up ? Side::Before : Side::After, tx);
                !r.ok())
                return r.error();
            return true;
        });
    });
    if (!moved.ok()) {
        VLOG_E(QStringLiteral("task %1 was not moved: %2").arg(uid, moved.error().detail));
        return TaskListEditOutcome::refused(DatabaseFailure::withReason(notSaved(), moved.error()));
    }
    // false means a refusal decided inside the transaction; `refusal` stays empty for the level
    // mismatch.
    if (!*moved)
        return TaskListEditOutcome::refused(refusal);
    held.commit();
    TaskListEditOutcome outcome;
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.selectUid = uid;
    return outcome;
}

TaskListEditOutcome TaskListEdits::indent(const QString &uid, const QString &targetUid)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    const SDTaskListCellDataPtr target = cache.getUnsafeTaskData(targetUid);
    if (!queue || !cache.getUnsafeTaskData(uid) || !target || uid == targetUid)
        return TaskListEditOutcome::refused(QString());
    // The target lies under the task itself: indenting there would make a cycle.
    if (target->findAllParents().contains(uid))
        return TaskListEditOutcome::refused(SDLoc::STR_TASKLIST_UNDER_ITS_SUBTASK());

    NodeMoves moves;
    const RecordEdit<Task> edit(uid, onlyAuthorMoves(),
        [&](Task &task, Database &tx) -> Result<void> {
            const std::optional<QString> oldParent = task.parentUid();
            // setParentUidNewParent moves the cached node at once, so a successful move is noted
            // for revert.
            switch (task.setParentUidNewParent(targetUid)) {
            case Task::ParentMove::moved:
                moves.note(uid, oldParent);
                break;
            case Task::ParentMove::underItself:
                return Error::invalid(QStringLiteral("task %1 would go under itself").arg(uid));
            case Task::ParentMove::unchanged:
            case Task::ParentMove::noNode:
                // No parent change and no node: nothing to store, so the edit ends Unchanged and
                // is reported as a silent refusal.
                return {};
            }
            // Always the bottom of the new parent's children, whatever the adding-to-bottom
            // setting says.
            Result<double> order = Task::calcNextOrderNew(true, targetUid, tx);
            if (!order.ok())
                return order.error();
            task.setOrderNew(*order);
            return {};
        });
    const EditResult<Task> result = TaskEdit(*queue, cache).run(edit);
    if (!result.written()) {
        // The node moves are undone for every result other than Written, including refusals and
        // Unchanged.
        moves.revert();
        return moveRefused(result, uid, QStringLiteral("indented"));
    }
    // The new parent opens so the moved task stays in sight.
    if (target->getColapsed() && !target->expand(cache))
        VLOG_W(QStringLiteral("task %1 was not unfolded").arg(targetUid));
    TaskListEditOutcome outcome;
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.navigatorChanged = true;
    outcome.selectUid = uid;
    return outcome;
}

TaskListEditOutcome TaskListEdits::outdent(const QString &uid)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid);
    if (!queue || !node)
        return TaskListEditOutcome::refused(QString());
    const SDTaskListCellDataPtr parent = node->getParent();
    // A top-level task has nowhere to go up to.
    if (!parent)
        return TaskListEditOutcome::refused(QString());
    const SDTaskListCellDataPtr grand = parent->getParent();
    // The grandparent becomes the parent; without one the task goes top-level.
    const std::optional<QString> newParent
        = grand ? std::optional<QString>(grand->getUid()) : std::nullopt;

    NodeMoves moves;
    const RecordEdit<Task> edit(uid, onlyAuthorMoves(),
        [&](Task &task, Database &tx) -> Result<void> {
            const std::optional<QString> oldParent = task.parentUid();
            if (task.setParentUidNewParent(newParent) != Task::ParentMove::moved)
                return {};
            moves.note(uid, oldParent);
            // Right after the former parent when it stands on the new level.
            Result<std::optional<Task>> formerParent = Task::fetchOneWithUid(tx, parent->getUid());
            if (!formerParent.ok())
                return formerParent.error();
            if (*formerParent && (*formerParent)->parentUid() == newParent)
                return placeNextTo(task, **formerParent, Side::After, tx);
            // The former parent is not on the new level: bottom of the new level.
            Result<double> order = Task::calcNextOrderNew(true, newParent, tx);
            if (!order.ok())
                return order.error();
            task.setOrderNew(*order);
            return {};
        });
    const EditResult<Task> result = TaskEdit(*queue, cache).run(edit);
    if (!result.written()) {
        moves.revert();
        return moveRefused(result, uid, QStringLiteral("outdented"));
    }
    TaskListEditOutcome outcome;
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.navigatorChanged = true;
    outcome.selectUid = uid;
    return outcome;
}

// ---- drag and drop, clipboard, delete ----

QStringList TaskListEdits::knownTasks(const QStringList &uids) const
{
    const TasksCache &cache = m_context.cache();
    QStringList out;
    QSet<QString> seen;
    for (const QString &uid : uids) {
        // Skips empty uids, repeats and uids with no cached node, keeping first-seen order.
        // Example: ["a", "", "a", "zz"] with zz unknown gives ["a"].
        if (uid.isEmpty() || seen.contains(uid) || !cache.getUnsafeTaskData(uid))
            continue;
        seen.insert(uid);
        out << uid;
    }
    return out;
}

QStringList TaskListEdits::arrayTasksWithoutChildrens(const QStringList &uids) const
{
    const TasksCache &cache = m_context.cache();
    const QSet<QString> listed(uids.begin(), uids.end());
    QStringList out;
    for (const QString &uid : uids) {
        const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid);
        bool underListed = false;
        // An uncached uid has no ancestors to check and is kept.
        if (node)
            for (const QString &ancestor : node->findAllParents())
                underListed = underListed || listed.contains(ancestor);
        // Example: [p, c] where c is a child of p gives [p], since c moves with p.
        if (!underListed)
            out << uid;
    }
    return out;
}

bool TaskListEdits::keepsTerm(const SDTaskListDataSource *list, const Task &task)
{
    // Only lists built from a term can keep one; any other list, or a null one, gives false.
    const auto *day = dynamic_cast<const SDDataSourceFromTerm *>(list);
    if (!day || !task.termBegin())
        return false;
    // Same calendar date in UTC. Example: list day 2 UTC and a task starting later on day 2 UTC:
    // true, so the list's defaults do not overwrite that term.
    return day->dateBegin().toUTC().date() == task.termBegin()->toUTC().date();
}

TaskListEditOutcome TaskListEdits::drop(const QStringList &dragged,
    const TaskListDropTarget &target, const SDTaskListDataSource *list)
{
    using S = DragNDropDropedState;
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    if (!queue)
        return TaskListEditOutcome::refused(notSaved());
    // Only cached tasks; a subtree moves with its root.
    const QStringList uids = arrayTasksWithoutChildrens(knownTasks(dragged));
    if (uids.isEmpty())
        return TaskListEditOutcome::refused(QString());

    // These states make the dragged tasks subtasks of the target's parent; any other state leaves
    // newParent empty, so they become top-level.
    const bool intoTask = target.state == S::inTopChildrens || target.state == S::inBottomChildrens
        || target.state == S::betweenChildrens || target.state == S::inTask;
    std::optional<QString> newParent;
    if (intoTask) {
        const SDTaskListCellDataPtr parentNode
            = target.parentUid ? cache.getUnsafeTaskData(*target.parentUid) : nullptr;
        if (!parentNode)
            return TaskListEditOutcome::refused(QString());
        // A task never goes under itself or one of its own subtasks.
        const QSet<QString> chain = selfAndAncestors(parentNode);
        for (const QString &uid : uids)
            if (chain.contains(uid))
                return TaskListEditOutcome::refused(SDLoc::STR_TASKLIST_UNDER_ITS_SUBTASK());
        newParent = parentNode->getUid();
    }

    TaskListEditOutcome outcome;
    TasksCacheNodeSink::HeldSteps held;
    NodeMoves moves;
    // `foreign` counts tasks skipped because the user may not move them; `moved` lists those
    // written, in block order.
    int foreign = 0;
    QStringList moved;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            // The moved nodes join their new parent in one pass, before the block ends.
            TasksCacheNodeSink::MoveBatch batch;
            Result<std::vector<Task>> records = fetchTasks(tx, uids);
            if (!records.ok())
                return records.error();
            QHash<QString, Task> byUid;
            QHash<QString, Task> asRead;
            // A copy is kept as read, before any setter runs, so updateChangedColumns can tell
            // which columns changed.
            for (Task &t : *records) {
                asRead.insert(t.uid(), t);
                byUid.insert(t.uid(), std::move(t));
            }
            // The tasks that move, in dragged order: they are placed as one block, so the level
            // is read once and renumbered at most once whatever their number.
            std::vector<Task *> block;
            QSet<QString> blockUids;
            for (const QString &uid : uids) {
                auto it = byUid.find(uid);
                if (it == byUid.end())
                    continue;
                Task &task = *it;
                // Only the author moves a task; performers may drag it elsewhere.
                if (!task.canEdit()) {
                    ++foreign;
                    continue;
                }
                // Dropped onto the parent it already has: nothing to do for that task.
                if (target.state == S::inTask && task.parentUid() == newParent)
                    continue;
                const std::optional<QString> oldParent = task.parentUid();
                if (task.parentUid() != newParent) {
                    switch (task.setParentUidNewParent(newParent)) {
                    case Task::ParentMove::moved:
                        moves.note(uid, oldParent);
                        break;
                    case Task::ParentMove::underItself:
                        return Error::invalid(QStringLiteral("under itself"));
                    case Task::ParentMove::unchanged:
                        break;
                    // A task without a node is left out of the block.
                    case Task::ParentMove::noNode:
                        continue;
                    }
                }
                block.push_back(&task);
                blockUids.insert(uid);
            }
            // Nothing to move: the transaction ends without writes, and the outcome reports
            // foreign tasks, if any.
            if (block.empty())
                return {};

            Result<Slot> slot = Slot::bottom();
            switch (target.state) {
            case S::inTopChildrens:
            case S::inTop:
            case S::inBottomChildrens:
            case S::inBottom:
            case S::inTask: {
                // A drop onto a task follows the user's adding-to-bottom setting; edge drops go to
                // the top or bottom the state names.
                const bool bottom = target.state == S::inTask
                    ? m_context.addingTasksToBottom()
                    : (target.state == S::inBottomChildrens || target.state == S::inBottom);
                slot = bottom ? Slot::bottom() : Slot::top();
                break;
            }
            case S::betweenChildrens:
            case S::betweenParents: {
                // Right below the row above the drop point, else right above the row below it.
                std::optional<Task> above;
                std::optional<Task> below;
                if (target.aboveUid) {
                    Result<std::optional<Task>> r = Task::fetchOneWithUid(tx, *target.aboveUid);
                    if (!r.ok())
                        return r.error();
                    above = std::move(*r);
                }
                if (target.belowUid) {
                    Result<std::optional<Task>> r = Task::fetchOneWithUid(tx, *target.belowUid);
                    if (!r.ok())
                        return r.error();
                    below = std::move(*r);
                }
                // The row above leads when it sits on the new level; otherwise the row below does.
                if (above && above->parentUid() == newParent) {
                    slot = slotNextTo(*above, Side::After, blockUids, tx);
                } else if (below && below->parentUid() == newParent) {
                    slot = slotNextTo(*below, Side::Before, blockUids, tx);
                } else {
                    // The rows around the drop point stand at another level: after the sibling
                    // that sorts with the row above, else first.
                    std::optional<Task> anchor;
                    if (above || below) {
                        // Orders of a row at another level are compared with the new level's
                        // siblings. Example: the row above has order 5.0 under another parent, so
                        // the sibling with the largest order not above 5.0 becomes the anchor;
                        // none gives the top.
                        const double near = above ? above->orderNew() : below->orderNew();
                        Result<std::optional<Task>> found
                            = siblingAtOrBelow(tx, newParent, near, block.front()->uid());
                        if (!found.ok())
                            return found.error();
                        anchor = std::move(*found);
                    }
                    slot = anchor ? slotNextTo(*anchor, Side::After, blockUids, tx) : Slot::top();
                }
                break;
            }
            }
            if (!slot.ok())
                return slot.error();
            // placeBlock gives the block's tasks their orders in dragged order.
            if (Result<void> r = TaskSiblingOrder::placeBlock(block, newParent, *slot, tx); !r.ok())
                return r;
            for (Task *task : block) {
                // A task that ends up top-level takes the list's defaults unless it already keeps
                // the list's term.
                if (!task->parentUid() && !keepsTerm(list, *task) && list)
                    list->setDefaultValues(*task);
                // Only changed columns are written; the row as read in this transaction is the
                // base.
                if (Result<void> r = updateChangedColumns(*task, asRead.find(task->uid()).value(), tx); !r.ok())
                    return r;
                moved << task->uid();
            }
            return {};
        });
    });
    if (!written.ok()) {
        // Node moves are undone and the held steps are left uncommitted, so the cache matches what
        // is stored.
        VLOG_E(QStringLiteral("the drop was not stored: ") + written.error().detail);
        moves.revert();
        return TaskListEditOutcome::refused(notSaved());
    }
    held.commit();
    // Only a drop onto a task opens it, and only when something moved.
    if (target.state == S::inTask && !moved.isEmpty() && newParent)
        if (const SDTaskListCellDataPtr t = cache.getUnsafeTaskData(*newParent))
            if (t->getColapsed() && !t->expand(cache))
                VLOG_W(QStringLiteral("task %1 was not unfolded").arg(*newParent));
    // Foreign tasks are reported even when others moved.
    if (foreign > 0)
        outcome.message = SDLoc::STR_TASKLIST_ONLY_AUTHOR_MOVES();
    if (moved.isEmpty()) {
        // Nothing moved: still ok when no task was refused, such as a drop onto the parent it
        // already has.
        outcome.ok = foreign == 0;
        return outcome;
    }
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.navigatorChanged = true;
    outcome.selectUid = moved.first();
    return outcome;
}

TaskListEditOutcome TaskListEdits::paste(const QStringList &pasted, bool copy,
    const std::optional<QString> &selectedUid, const SDTaskListDataSource *list)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    if (!queue)
        return TaskListEditOutcome::refused(notSaved());
    // What the clipboard says is checked against the cache before any query.
    const QStringList known = knownTasks(pasted);
    if (known.isEmpty())
        return TaskListEditOutcome::refused(QString());
    // The selected task becomes the new parent; no selection or an uncached one pastes at the top
    // level.
    const SDTaskListCellDataPtr selected
        = selectedUid ? cache.getUnsafeTaskData(*selectedUid) : nullptr;
    const std::optional<QString> newParent
        = selected ? std::optional<QString>(selected->getUid()) : std::nullopt;
    const bool toBottom = m_context.addingTasksToBottom();

    TaskListEditOutcome outcome;
    QStringList placed;
    QStringList leftOutFiles;

    if (copy) {
        // Every listed task by itself, each a fresh copy; subtasks are not copied along.
        std::vector<Task> copies;
        const Result<void> written = queue->sync([&](Database &db) {
            return db.transaction([&](Database &tx) -> Result<void> {
                Result<std::vector<Task>> records = fetchTasks(tx, known);
                if (!records.ok())
                    return records.error();
                // Read in clipboard order: the copies take the top or bottom places as one block
                // in that order.
                std::stable_sort(records->begin(), records->end(),
                    [&known](const Task &a, const Task &b) {
                        return known.indexOf(a.uid()) < known.indexOf(b.uid());
                    });
                // One order value per copy, reserved at the top or bottom of the level in a single
                // call.
                Result<std::vector<double>> orders = TaskSiblingOrder::blockValues(
                    int(records->size()), {}, newParent, toBottom ? Slot::bottom() : Slot::top(), tx);
                if (!orders.ok())
                    return orders.error();
                for (size_t i = 0; i < records->size(); ++i) {
                    const Task &source = (*records)[i];
                    // Each copy is stored before the next is made: a copy takes its row id from
                    // the rows stored.
                    Result<Task> made = source.customerIsCurrentUser()
                        ? source.copyTask(tx, m_context.dataFolder(), &leftOutFiles)
                        : source.copyNotMyTask(tx, m_context.dataFolder(), &leftOutFiles);
                    if (!made.ok())
                        return made.error();
                    Task &copyTask = *made;
                    copyTask.setParentUid(newParent);
                    copyTask.setOrderNew((*orders)[i]);
                    // Top-level copies take the list's defaults unless they keep the list's term.
                    if (!newParent && list && !keepsTerm(list, copyTask))
                        list->setDefaultValues(copyTask);
                    if (Result<void> r = copyTask.insert(tx); !r.ok())
                        return r;
                    copies.push_back(copyTask);
                }
                return {};
            });
        });
        if (!written.ok()) {
            VLOG_E(QStringLiteral("the pasted copies were not stored: ") + written.error().detail);
            // No nodes were added yet, so a failure leaves the cache untouched; the copies are
            // discarded.
            return TaskListEditOutcome::refused(notSaved());
        }
        // Nodes only for copies that are stored.
        for (const Task &made : copies) {
            cache.addNewTask(made, nullptr);
            placed << made.uid();
        }
        // The selected parent opens so the copies show.
        if (newParent && selected->getColapsed() && !selected->expand(cache))
            VLOG_W(QStringLiteral("task %1 was not unfolded").arg(*newParent));
    } else {
        // Moving pastes only subtree roots, as drop does, and the target must not be one of their
        // descendants.
        const QStringList tops = arrayTasksWithoutChildrens(known);
        if (selected) {
            const QSet<QString> chain = selfAndAncestors(selected);
            for (const QString &uid : tops)
                if (chain.contains(uid))
                    return TaskListEditOutcome::refused(SDLoc::STR_TASKLIST_UNDER_ITS_SUBTASK());
        }
        TasksCacheNodeSink::HeldSteps held;
        NodeMoves moves;
        int foreign = 0;
        const Result<void> written = queue->sync([&](Database &db) {
            return db.transaction([&](Database &tx) -> Result<void> {
                // The moved nodes join their new parent in one pass, before the block ends.
                TasksCacheNodeSink::MoveBatch batch;
                Result<std::vector<Task>> records = fetchTasks(tx, tops);
                if (!records.ok())
                    return records.error();
                QHash<QString, Task> byUid;
                QHash<QString, Task> asRead;
                for (Task &t : *records) {
                    asRead.insert(t.uid(), t);
                    byUid.insert(t.uid(), std::move(t));
                }
                std::vector<Task *> stored; // every task written, in clipboard order
                std::vector<Task *> block; // those that take a new place among their siblings
                for (const QString &uid : tops) {
                    auto it = byUid.find(uid);
                    if (it == byUid.end())
                        continue;
                    Task &task = *it;
                    if (!task.canEdit()) {
                        ++foreign;
                        continue;
                    }
                    const std::optional<QString> oldParent = task.parentUid();
                    const bool parentChanges = oldParent != newParent;
                    if (parentChanges) {
                        switch (task.setParentUidNewParent(newParent)) {
                        case Task::ParentMove::moved:
                            moves.note(uid, oldParent);
                            break;
                        case Task::ParentMove::underItself:
                            return Error::invalid(QStringLiteral("under itself"));
                        case Task::ParentMove::unchanged:
                        case Task::ParentMove::noNode:
                            // A task whose parent could not be changed is left out entirely, not
                            // written.
                            continue;
                        }
                    }
                    // A task that joins other siblings takes a free place at their top or
                    // bottom, so no two siblings share one order value.
                    if (parentChanges || newParent)
                        block.push_back(&task);
                    stored.push_back(&task);
                }
                // One block: the level is read once and renumbered at most once, and the tasks
                // keep their clipboard order.
                if (Result<void> r = TaskSiblingOrder::placeBlock(
                        block, newParent, toBottom ? Slot::bottom() : Slot::top(), tx);
                    !r.ok())
                    return r;
                // Every kept task is written, moved or not.
                for (Task *task : stored) {
                    if (!newParent && list && !keepsTerm(list, *task))
                        list->setDefaultValues(*task);
                    if (Result<void> r = updateChangedColumns(*task, asRead.find(task->uid()).value(), tx);
                        !r.ok())
                        return r;
                    placed << task->uid();
                }
                return {};
            });
        });
        if (!written.ok()) {
            VLOG_E(QStringLiteral("the paste was not stored: ") + written.error().detail);
            // Node moves are undone and the held steps stay uncommitted.
            moves.revert();
            return TaskListEditOutcome::refused(notSaved());
        }
        held.commit();
        if (newParent && !placed.isEmpty() && selected->getColapsed() && !selected->expand(cache))
            VLOG_W(QStringLiteral("task %1 was not unfolded").arg(*newParent));
        if (foreign > 0)
            outcome.message = SDLoc::STR_TASKLIST_ONLY_AUTHOR_MOVES();
        if (placed.isEmpty()) {
            // Nothing placed: ok only when no task was refused.
            outcome.ok = foreign == 0;
            return outcome;
        }
    }
    // Filled only by the copy branch; a file missing from several copies is named once.
    if (!leftOutFiles.isEmpty()) {
        leftOutFiles.removeDuplicates();
        outcome.message = SDLoc::STR_TASKLIST_FILES_NOT_COPIED() + QLatin1Char(' ')
            + leftOutFiles.join(QStringLiteral(", "));
    }
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.navigatorChanged = true;
    if (!placed.isEmpty())
        outcome.selectUid = placed.first();
    return outcome;
}

TaskListEditOutcome TaskListEdits::remove(const QStringList &requested)
{
    DbQueue *queue = m_context.dbQueue();
    TasksCache &cache = m_context.cache();
    if (!queue)
        return TaskListEditOutcome::refused(notSaved());
    // Unknown or repeated uids are dropped; none left is an ok no-op.
    const QStringList uids = knownTasks(requested);
    TaskListEditOutcome outcome;
    if (uids.isEmpty())
        return outcome;
    // Removing someone else's task would only hide it until the next launch: refuse it.
    QStringList foreignNames;
    for (const QString &uid : uids)
        if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid))
            if (!node->getCustomerIsCurrentUser())
                foreignNames << node->getName();
    // One foreign task refuses the whole request, naming each such task, and nothing is deleted.
    if (!foreignNames.isEmpty())
        return TaskListEditOutcome::refused(SDLoc::STR_TASKLIST_ONLY_AUTHOR_DELETES()
            + QLatin1Char(' ') + foreignNames.join(QStringLiteral(", ")));
    // The database removal runs only after the ownership check.
    if (!Task::removeTaskAndOtherData(*queue, m_context.dataFolder(), uids, false))
        return TaskListEditOutcome::refused(notSaved());
    outcome.changed = true;
    outcome.structureChanged = true;
    outcome.navigatorChanged = true;
    return outcome;
}

std::optional<int> TaskListEdits::completedToday() const
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return std::nullopt;
    // The count is of the user's own tasks completed between today's start, inclusive, and the
    // next day's start, exclusive.
    const QDateTime start = m_context.startOfToday();
    // Up to the next day's first instant: stored times carry milliseconds, so "until 23:59:59"
    // would miss the day's last second.
    const Result<QVariant> count = queue->sync([&](Database &db) {
        return db.fetchValue(QStringLiteral("select count(*) from tasks where completeTime < ? "
                                            "AND completeTime >= ? AND customerIsCurrentUser = 1"),
            { start.addDays(1), start });
    });
    // A failed query or an invalid value gives no number rather than zero.
    if (!count.ok() || !count->isValid())
        return std::nullopt;
    return count->toInt();
}

} // namespace velmora
