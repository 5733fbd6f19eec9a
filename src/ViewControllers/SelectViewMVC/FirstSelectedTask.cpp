#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"

#include "Core/Task/Task.h"

namespace velmora {

Result<Task> FirstSelectedTask::read(Database &db) const
{
    Result<std::optional<Task>> task = Task::fetchOneWithUid(db, uid);
    if (!task.ok())
        return task.error();
    if (!task.value())
        return Error::invalid(QStringLiteral("the task %1 is gone").arg(uid));
    return std::move(*task.value());
}

} // namespace velmora
