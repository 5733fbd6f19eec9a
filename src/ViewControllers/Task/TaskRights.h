#pragma once

#include "Core/Task/TASK_STATUS.h"

#include <QString>

#include <optional>

namespace velmora {

class Task;

// Who may do what to a task from the task panel. Every action checks these itself, not only the
// buttons it shows, so a stale button or a batch over mixed tasks never changes what the user
// may not change.
//
// Thread: pure; any thread.
class TaskRights
{
public:
    TaskRights() = delete;

    // What the author's and the performer's rights are judged on: two stored columns, so a
    // batch over many tasks reads these instead of each whole task.
    struct Ownership
    {
        // "customerIsCurrentUser": the user authored the task.
        bool author = false;
        // "performerIsCurrentUser": the user performs it.
        bool performer = false;

        static Ownership of(const Task &task);
    };
    // The columns Ownership stands for, in its order.
    static constexpr const char *ownershipColumns = "customerIsCurrentUser, performerIsCurrentUser";

    // Project, marker, tags, members, names of check-list entries, resets, delete, copy link:
    // the author.
    static bool mayEdit(const Task &task);
    static bool mayEdit(Ownership ownership);
    // The performer picker, the term and recurrence, marking check-list entries: the author or
    // the performer.
    static bool mayAssignOrSchedule(const Task &task);
    static bool mayAssignOrSchedule(Ownership ownership);
    // Taking a task to perform: nobody performs it yet and the user is not its author.
    static bool mayTakeToPerform(const Task &task);
    // Assigning a copy to another user (a new subtask): the author or the performer.
    static bool mayReassign(const Task &task);
    // A status the task's pick list offers the user, or the status it already has.
    static bool maySetStatus(const Task &task, TASK_STATUS status);
    // Taking a member out of the access list: the author, or a member taking out himself.
    static bool mayRemoveMember(
        const Task &task, const QString &login, const std::optional<QString> &myLogin);
    // Clearing the term: the author or the performer.
    static bool mayClearTerm(const Task &task);
    // The focus mark is the user's own: everybody.
    static bool mayToggleFocus(const Task &task);
};

} // namespace velmora
