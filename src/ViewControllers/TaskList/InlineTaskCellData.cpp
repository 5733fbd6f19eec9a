#include "ViewControllers/TaskList/InlineTaskCellData.h"

#include "ViewControllers/TaskList/TaskListLogic.h"

namespace velmora {

void InlineTaskCellData::saveNewTask(const QString &name)
{
    if (name.trimmed().isEmpty() || !taskListMVC)
        return;
    taskListMVC->saveNewTask(name);
}

void InlineTaskCellData::cancel()
{
    if (taskListMVC)
        taskListMVC->cancelNewTask();
}

} // namespace velmora
