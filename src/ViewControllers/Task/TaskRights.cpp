/*
 * Implements the task panel's rights checks. Each Task overload of mayEdit and mayAssignOrSchedule
 * reduces the task to its two ownership flags through Ownership::of and defers to the Ownership
 * overload, so a batch that reads only those columns gets the same answer as a check on the whole
 * task; the other checks ask the task's own predicates.
 */
#include "ViewControllers/Task/TaskRights.h"

#include "Core/Task/Task.h"

namespace velmora {

TaskRights::Ownership TaskRights::Ownership::of(const Task &task)
{
    return Ownership { task.customerIsCurrentUser(), task.performerIsCurrentUser() };
}

bool TaskRights::mayEdit(const Task &task)
{
    return mayEdit(Ownership::of(task));
}

bool TaskRights::mayEdit(Ownership ownership)
{
    return ownership.author;
}

bool TaskRights::mayAssignOrSchedule(const Task &task)
{
    return mayAssignOrSchedule(Ownership::of(task));
}

bool TaskRights::mayAssignOrSchedule(Ownership ownership)
{
    return ownership.author || ownership.performer;
}

bool TaskRights::mayTakeToPerform(const Task &task)
{
    // Both conditions must hold: a task someone already performs, or one the user authored, cannot
    // be taken.
    return !task.existPerformer() && !task.customerIsCurrentUser();
}

bool TaskRights::mayReassign(const Task &task)
{
    return task.needAddTaskTag();
}

bool TaskRights::maySetStatus(const Task &task, TASK_STATUS status)
{
    // The status the task already has is always allowed, even when its pick list does not offer
    // it, so choosing it again is never refused.
    if (task.status() == status)
        return true;
    for (const TaskStatusSelectItem &item : task.availableStatusesItems())
        if (item.status == status)
            return true;
    return false;
}

bool TaskRights::mayRemoveMember(
    const Task &task, const QString &login, const std::optional<QString> &myLogin)
{
    // An absent or empty own login never counts as the member taking himself out.
    return task.canEdit() || (myLogin && !myLogin->isEmpty() && *myLogin == login);
}

bool TaskRights::mayClearTerm(const Task &task)
{
    return task.needAddTaskTag();
}

bool TaskRights::mayToggleFocus(const Task &)
{
    // The task is not looked at.
    return true;
}

} // namespace velmora
