#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// Tasks in focus, and tasks shown in focus for a focused subtask, outside quiet projects.
// Member: focused (the list flag and the project's quiet flag are not tested). A task created
// here is focused.
class SDDataSourceAllFocusTasks : public SDTaskListDataSource
{
public:
    explicit SDDataSourceAllFocusTasks(DataSourceContext context = DataSourceContext());

    bool addProjectsToSql() const override { return true; }
    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return true; }
    bool canAddTasksChildren() const override { return false; }
    void setDefaultValues(Task &task) const override;
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;
};

} // namespace velmora
