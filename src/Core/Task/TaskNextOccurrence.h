#pragma once

#include "Core/Task/Task.h"
#include "Core/Task/TaskAttachmentCopy.h"
#include "Core/Utils/Result.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

class DataFolder;
class Database;
class DbQueue;
class TaskServices;

// The step after a repeating task is completed or cancelled: the finished occurrence stays as a
// task of its own without a rule (its status, terms, ticks, tracked and planned time,
// performer, members, subtasks and copies of the attachments), and the task moves on to its
// next term (TaskSeriesCalculator, "now" being the wall-clock now of the services' clock),
// starting again as not begun with its check list unticked.
//
// Everything is one transaction, the attachment copies on disk included: a failing step rolls
// it back, removes the files copied so far and gives false, and the task object is left as it
// was, so the finished occurrence is never lost. The task cache hears of both tasks only after
// the commit.
//
// Thread: the caller's (the GUI thread); enters the queue itself, so never call it from inside
// a block.
class TaskNextOccurrence
{
public:
    TaskNextOccurrence(DbQueue &queue, const DataFolder &folder, const TaskServices &services);

    // False when no occurrence was made: no complete term, no valid rule, the rule ended (then
    // the rule is removed from `task` in memory), the next begin lies after the rule's end, or
    // the database work failed (logged). The file names of attachments the kept occurrence goes
    // without (never downloaded: fetch them first with TaskAttachmentsFetch) are appended to
    // `leftOutFiles`, for the user to be told.
    bool createNextSeriesTask(Task &task, QStringList *leftOutFiles = nullptr);

    // The same step inside the caller's transaction, for an edit that finishes the task: the
    // kept occurrence is inserted and `task` moves on in memory (the caller writes it with its
    // other changes). Nothing (and `task` unchanged, apart from an ended rule removed) when no
    // occurrence is due. After a commit the caller gives the task cache both tasks; after a
    // rollback it removes `copied` from the disk.
    struct Made
    {
        Task kept;
        std::vector<TaskAttachmentCopy> copied;
        QStringList leftOutFiles;
    };
    static Result<std::optional<Made>> createIn(
        Database &tx, Task &task, const DataFolder &folder, const TaskServices &services);

private:
    DbQueue &m_queue;
    const DataFolder &m_folder;
    const TaskServices &m_services;
};

} // namespace velmora
