#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The search list: the tasks whose lower-case name or comment contains the search text. The text
// is taken literally ("%" and "_" are no wildcards) and compared lower-cased. Every task counts as
// a member, cached or not; a task created here gets nothing from the list.
class SDDataSourceAllTasks : public SDTaskListDataSource
{
public:
    explicit SDDataSourceAllTasks(
        const QString &searchString, DataSourceContext context = DataSourceContext());

    QString searchString() const;
    void setSearchString(const QString &searchString);

    QString title() const override;
    QString className() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return true; }
    bool canAddTasksChildren() const override { return false; }
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;

private:
    QString m_searchString; // under m_mutex
};

} // namespace velmora
