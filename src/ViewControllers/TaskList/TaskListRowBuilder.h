#pragma once

#include "ViewControllers/TaskList/TaskListRow.h"

#include <memory>
#include <vector>

namespace velmora {

class Clock;
class SDTaskListDataSource;
class TasksCache;

// Turns task nodes into outline rows: the values, the finished look, the marker's colours and
// the chips, as the row view draws them. No widget is touched, so the list's worker builds the
// rows of a whole list and the GUI thread only installs them.
//
// Thread: any. Reads each node under its own lock and the users through the cache's lookups.
class TaskListRowBuilder
{
public:
    using Inputs = std::shared_ptr<const TaskListChipSources>;

    static TaskListRow make(const SDTaskListCellDataPtr &node, const Inputs &inputs);

    // Drawn as finished: COMPLETED or CANCELLED; for a task the user performs for another author,
    // also READY and REJECTED.
    static bool finishedLook(const SDTaskListCellDataItem &item);

    // The chips of a task, in display order: author, performer, focus, the task's term, the
    // author's term, check list, overdue, project, one per tag, chat, comment, files, shared
    // access.
    static std::vector<TaskListTag> generateTags(const TaskListRow &row);
};

} // namespace velmora
