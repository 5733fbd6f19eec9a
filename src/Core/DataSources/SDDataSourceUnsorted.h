#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The user's own top-level tasks that nothing sorts yet: no marker (or the built-in marker
// "default"), tags, focus, own or author's term, no project that exists locally, and not
// assigned between the user and someone else. Without a signed-in login the author is not
// tested.
//
// Member (coarser than the condition): top level, no performer, no own term start, marker
// exactly "default" (a task without marker fails), no tags, no project, not focused, read, not
// shared.
class SDDataSourceUnsorted : public SDTaskListDataSource
{
public:
    explicit SDDataSourceUnsorted(DataSourceContext context = DataSourceContext());

    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return true; }
    bool canAddTasksChildren() const override { return false; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;
};

} // namespace velmora
