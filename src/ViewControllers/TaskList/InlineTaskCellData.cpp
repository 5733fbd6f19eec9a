/*
 * Passes the inline row's typed names and cancels on to the list screen, when one is still linked.
 */
#include "ViewControllers/TaskList/InlineTaskCellData.h"

#include "ViewControllers/TaskList/TaskListLogic.h"

namespace velmora {

void InlineTaskCellData::saveNewTask(const QString &name, std::shared_ptr<SDTaskListDataSource> list)
{
    // A name of only spaces is dropped here, not by the row.
    if (name.trimmed().isEmpty() || !taskListMVC)
        return;
    taskListMVC->saveNewTask(name, std::move(list));
}

void InlineTaskCellData::cancel()
{
    if (taskListMVC)
        taskListMVC->cancelNewTask();
}

} // namespace velmora
