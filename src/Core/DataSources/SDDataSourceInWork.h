#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The tasks in work (IN_WORK) that the user performs, or authored without a performer.
// Member: status IN_WORK (who authors or performs it is not tested). No tasks or subtasks are added
// here.
class SDDataSourceInWork : public SDTaskListDataSource
{
public:
    explicit SDDataSourceInWork(DataSourceContext context = DataSourceContext());

    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return false; }
    bool canAddTasksChildren() const override { return false; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;
};

} // namespace velmora
