#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/TaskStatusChange.h"
#include "ViewControllers/TaskList/DragNDropDropedState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class SDTaskListDataSource;
class Task;

// What one edit of the task list did, for the screen to show: whether it was refused (and why,
// in the user's language), which rows changed their values, whether the outline's structure
// changed, which row to select, the usage events to send and whether the done sound plays.
struct TaskListEditOutcome
{
    struct Event
    {
        QString name;
        QString additional;
        bool multi = false;
    };

    // False: refused or failed; nothing was written and no node changed.
    bool ok = true;
    // The database refused the write for a cause that may clear (a full disk, another program
    // holding it): the same write may succeed later, and `reason` says why, as a sentence.
    bool mayClear = false;
    QString reason;
    // For the user when it was refused or went only partly; empty otherwise.
    QString message;
    // Written (the screen refreshes, asks for a sync and tells the navigator).
    bool changed = false;
    // Parents or order changed: the outline is rebuilt.
    bool structureChanged = false;
    // The rows whose values changed.
    QStringList changedUids;
    std::optional<QString> selectUid;
    // The title to show again when a rename wrote nothing.
    std::optional<QString> restoredName;
    std::vector<Event> events;
    bool playDone = false;
    // Navigator counts may have changed.
    bool navigatorChanged = false;

    static TaskListEditOutcome refused(const QString &message);
};

// The task list's writes: status, rename, new tasks and subtasks, folding, keyboard moves,
// drops, paste and delete. Each checks the user's right to the change itself (never only the
// menu that offered it), works on uids that it first resolves to cached tasks, writes in one
// transaction (a failure changes no row and no node) and requests nothing: the screen refreshes
// and asks for the sync from the outcome.
//
// Sibling order comes only from TaskSiblingOrder (Task::insertBefore / insertAfter and
// calcNextOrderNew), which always lands a task strictly between its neighbours.
//
// Thread: the list's worker (each call enters the context's database queue; never call it
// inside a block or on the GUI thread). Node steps of the records reach the cache through the
// installed TaskServices.
class TaskListEdits
{
public:
    explicit TaskListEdits(DataSourceContext context);

    // ---- status ----
    // Applies `status` to the task: time worked in IN_WORK, completion time, the shown subtasks
    // the user may change (they take the status alone), the next occurrence of a recurring task
    // finished or cancelled. Only a status the user's role may set is applied; the same status
    // again writes nothing. `hideCompletedTasks`: the list hides finished tasks.
    //
    // `shown`: the task as the row showed it when the user acted (its status and term begin).
    // When the stored task is no longer that (an earlier press finished it, and a recurring
    // task moved on to its next term; a sync changed it before the row showed it), nothing is
    // written and the refusal says so: one press never acts twice, nor on what was not seen.
    using Shown = TaskStatusChange::Seen;
    TaskListEditOutcome setStatus(const QString &uid, TASK_STATUS status, bool hideCompletedTasks,
        const std::optional<Shown> &shown = std::nullopt);
    // The status Space gives: COMPLETED for the author, READY for the performer; none for
    // anybody else.
    static std::optional<TASK_STATUS> spaceStatus(bool customerIsCurrentUser,
        bool performerIsCurrentUser);

    // ---- titles ----
    // Stores a new title (as typed; empty after trimming writes nothing and gives the stored
    // title back). Only the author renames. `wanted` (when given) is asked inside the write's
    // transaction; false stores nothing (a newer title was typed meanwhile).
    TaskListEditOutcome rename(const QString &uid, const QString &text,
        const std::function<bool()> &wanted = {});
    // Deletes a subtask whose creation was abandoned (empty title, Escape).
    TaskListEditOutcome abandonSubtask(const QString &uid);

    // ---- new tasks ----
    // A new task named `name` (as typed) in `list` under `parentUid` (none: top level). Blank
    // names create nothing. The node enters the cache only after the insert succeeded.
    TaskListEditOutcome saveNewTask(const QString &name, const std::optional<QString> &parentUid,
        const SDTaskListDataSource *list);
    // The same with the new task's uid and creation time given (a write tried again keeps
    // both): a task already stored with the uid counts as saved and is not inserted twice;
    // `wanted` (when given) is asked in the insert's block, and false stores nothing. `creator`:
    // the account that typed it (none: the one signed in now); a write tried again after its
    // login was forgotten (a refused password) still stores it as that account's.
    TaskListEditOutcome saveNewTask(const QString &name, const std::optional<QString> &parentUid,
        const SDTaskListDataSource *list, const QString &uid, const QDateTime &createTime,
        const std::function<bool()> &wanted = {},
        const std::optional<QString> &creator = std::nullopt);
    // A uid for a new task.
    static QString newTaskUid();
    // An empty temporary subtask under the task, named in place next; the parent unfolds.
    TaskListEditOutcome addSubtask(const QString &parentUid);

    // ---- folding ----
    TaskListEditOutcome setCollapsed(const QString &uid, bool collapsed);

    // ---- keyboard moves (author only) ----
    // Just above `neighbourUid` (up) or just below it (down), among the same siblings.
    TaskListEditOutcome moveNextTo(const QString &uid, const QString &neighbourUid, bool up);
    // The last subtask of `targetUid` (the sibling above).
    TaskListEditOutcome indent(const QString &uid, const QString &targetUid);
    // One level up, right after the former parent.
    TaskListEditOutcome outdent(const QString &uid);

    // ---- drag and drop, clipboard, delete ----
    // Dragged uids (from any text) dropped at `target` of `list`.
    TaskListEditOutcome drop(const QStringList &uids, const TaskListDropTarget &target,
        const SDTaskListDataSource *list);
    // Pasted uids: copied (fresh copies) or moved, under `selectedUid` or at the top level of
    // `list`. `leftOutFiles` names attachments the copies go without.
    TaskListEditOutcome paste(const QStringList &uids, bool copy,
        const std::optional<QString> &selectedUid, const SDTaskListDataSource *list);
    // Deletes the tasks with their subtrees. Refused, changing nothing, when one of them was
    // authored by someone else.
    TaskListEditOutcome remove(const QStringList &uids);

    // ---- helpers ----
    // Drops the uids whose ancestor is also listed; keeps the order. Unknown uids stay.
    QStringList arrayTasksWithoutChildrens(const QStringList &uids) const;
    // The uids that are cached tasks, in order, each once.
    QStringList knownTasks(const QStringList &uids) const;
    // The own tasks completed today (local date); none when the count failed.
    std::optional<int> completedToday() const;
    // True when a top-level task dropped or pasted into `list` keeps its own term: a day list
    // whose first day is the task's term's first day.
    static bool keepsTerm(const SDTaskListDataSource *list, const Task &task);

private:
    DataSourceContext m_context;
};

} // namespace velmora
