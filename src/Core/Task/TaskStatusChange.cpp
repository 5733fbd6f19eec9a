/*
 * Sets a chosen status on one task's fields: it opens or closes the in-work period, marks the task
 * read, stamps a completion, and for a repeating task whose occurrence ends, has
 * TaskNextOccurrence create the next one through db. Seen holds the raw status and term begin, and
 * stillAsSeen compares both.
 */
#include "Core/Task/TaskStatusChange.h"

#include "Core/Database/Database.h"
#include "Core/Task/Task.h"

namespace velmora {

bool TaskStatusChange::isDone(TASK_STATUS status)
{
    return status == TASK_STATUS::COMPLETED || status == TASK_STATUS::READY;
}

bool TaskStatusChange::endsOccurrence(TASK_STATUS status)
{
    return status == TASK_STATUS::COMPLETED || status == TASK_STATUS::CANCELLED;
}

bool TaskStatusChange::stillAsSeen(const Task &task, const Seen &seen)
{
    return taskStatusRaw(task.status()) == seen.status && task.termBegin() == seen.termBegin;
}

TaskStatusChange::Seen TaskStatusChange::seenOf(const Task &task)
{
    return Seen { taskStatusRaw(task.status()), task.termBegin() };
}

Result<void> TaskStatusChange::apply(Task &task, TASK_STATUS status, const QDateTime &now,
    Database &db, const DataFolder &folder, const TaskServices &services,
    std::optional<TaskNextOccurrence::Made> *next)
{
    // Returning before any setter leaves the read marks and times untouched.
    if (task.status() == status)
        return {};
    if (status == TASK_STATUS::IN_WORK) {
        task.setInWorkTime(now);
    } else if (task.status() == TASK_STATUS::IN_WORK && task.inWorkTime()) {
        // Whole seconds, truncated toward zero.
        const qint64 worked = task.inWorkTime()->msecsTo(now) / 1000;
        // Example: 1600 ms in work adds 1 second; an absent time counts as 0.
        task.setTime(qint32(task.time().value_or(0) + worked));
        task.setInWorkTime(std::nullopt);
    }
    task.setIsReaded(true);
    task.setIsPerformerReaded(true);
    task.setStatus(status);
    task.updatePlanFireDate();
    if (isDone(status))
        task.setCompleteTime(now);
    // A zero seriesType or a status that ends no occurrence stops here.
    if (task.seriesType() == 0 || !endsOccurrence(status))
        return {};
    Result<std::optional<TaskNextOccurrence::Made>> made
        = TaskNextOccurrence::createIn(db, task, folder, services);
    if (!made.ok())
        return made.error();
    // With next null, the made occurrence is dropped.
    if (next)
        *next = std::move(*made);
    return {};
}

} // namespace velmora
