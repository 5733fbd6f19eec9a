#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The tasks shared with the user: their shared-access list holds the signed-in login as one of
// its ".."-joined entries. Without a signed-in login the list is empty.
// Member: the same entry test on the cached node. Subtasks may be added; tasks may not.
class SDDataSourceAccessTasks : public SDTaskListDataSource
{
public:
    explicit SDDataSourceAccessTasks(DataSourceContext context = DataSourceContext());

    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return false; }
    bool canAddTasksChildren() const override { return true; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;
};

} // namespace velmora
