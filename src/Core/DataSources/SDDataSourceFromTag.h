#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The tasks of one tag: the task's ".."-joined tag uids hold the key as a whole entry (a tag
// whose uid contains another's does not match). Member: the same test on the node. A task
// created here gets the tag appended to its tags (once).
class SDDataSourceFromTag : public SDTaskListDataSource
{
public:
    SDDataSourceFromTag(const QString &tagUID, const QString &tagName,
        DataSourceContext context = DataSourceContext());

    const QString &tagUID() const { return m_key; }
    const QString &tagName() const { return m_name; }

    QString title() const override;
    std::optional<TaskListSql> storedTitleSql() const override;
    QString className() const override;
    // The class name, "_" and the tag uid.
    QString itentity() const override;
    TaskListSql additionalConditionWithPrifixT() const override;
    bool canAddTasks() const override { return true; }
    bool canAddTasksChildren() const override { return false; }
    void setDefaultValues(Task &task) const override;
    bool taskEnteredInDataSource(const QString &uid) const override;
    SDDataSourceIcon getDataSourceIcon() const override;

private:
    const QString m_key;
    const QString m_name;
};

} // namespace velmora
