#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The tasks the user authored and someone else marked ready (READY): they await the user's
// approval. Member: status READY (who authors or performs it is not tested). No tasks or subtasks
// are added here.
class SDDataSourceReady : public SDTaskListDataSource
{
public:
    explicit SDDataSourceReady(DataSourceContext context = DataSourceContext());

    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return false; }
    bool canAddTasksChildren() const override { return false; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;
};

} // namespace velmora
