#pragma once

#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/TaskNextOccurrence.h"
#include "Core/Utils/Result.h"

#include <QDateTime>

#include <optional>

namespace velmora {

class DataFolder;
class Database;
class Task;
class TaskServices;

// A chosen status applied to one task, as the task list's status action and the task panel's
// batch status do it: the time of the in-work period is added to the tracked time (whole
// seconds), both read marks are set, the plan's reminder follows, a completion (COMPLETED or
// READY) is stamped, and a repeating task that is completed or cancelled moves on to its next
// occurrence, the finished one kept as a task of its own.
//
// Thread: inside the caller's transaction (an edit's change), through `db`.
class TaskStatusChange
{
public:
    // The task as the person saw it when choosing a status (its row's status and term begin).
    // A change carries it, and applies only to the task as it was seen: a second press made
    // before the row showed the first press's result finds the task changed (a repeating one
    // already on its next occurrence), and so does a press on a row that has not yet shown a
    // change made elsewhere.
    struct Seen
    {
        qint32 status = 0;
        std::optional<QDateTime> termBegin;
    };
    // `task` (as stored) is still the task that was seen.
    static bool stillAsSeen(const Task &task, const Seen &seen);
    // `task` as a row would show it now.
    static Seen seenOf(const Task &task);

    // `now`: the wall-clock now. `next` receives the kept occurrence when one was made; the
    // caller gives the task cache both tasks after the commit and removes its copied files after
    // a rollback. Choosing the status the task has changes nothing.
    static Result<void> apply(Task &task, TASK_STATUS status, const QDateTime &now, Database &db,
        const DataFolder &folder, const TaskServices &services,
        std::optional<TaskNextOccurrence::Made> *next);

    // COMPLETED or READY: the statuses that stamp a completion time and play the done sound.
    static bool isDone(TASK_STATUS status);
    // COMPLETED or CANCELLED: the statuses that end an occurrence of a repeating task.
    static bool endsOccurrence(TASK_STATUS status);
};

} // namespace velmora
