#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// Unread tasks, and tasks shown as unread for an unread subtask, outside quiet projects.
// Member: unread (the list flag and the project's quiet flag are not tested). No tasks or
// subtasks are added here.
class SDDataSourceAllUnreadTasks : public SDTaskListDataSource
{
public:
    explicit SDDataSourceAllUnreadTasks(DataSourceContext context = DataSourceContext());

    bool addProjectsToSql() const override { return true; }
    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return false; }
    bool canAddTasksChildren() const override { return false; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;
};

} // namespace velmora
