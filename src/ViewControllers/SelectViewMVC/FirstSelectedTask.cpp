/*
 * Walks the selection in order and returns the first task still stored, stopping at the first
 * failed read; an empty or fully deleted selection gives an invalid error.
 */
#include "ViewControllers/SelectViewMVC/FirstSelectedTask.h"

#include "Core/Task/Task.h"

namespace velmora {

Result<Task> FirstSelectedTask::read(Database &db) const
{
    for (const QString &uid : uids) {
        Result<std::optional<Task>> task = Task::fetchOneWithUid(db, uid);
        if (!task.ok())
            return task.error();
        if (task.value())
            return std::move(*task.value());
    }
    return Error::invalid(
        QStringLiteral("none of the %1 selected tasks is stored").arg(uids.size()));
}

} // namespace velmora
