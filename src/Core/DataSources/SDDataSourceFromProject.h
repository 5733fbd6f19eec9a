#pragma once

#include "Core/DataSources/SDTaskListDataSource.h"

namespace velmora {

// The tasks of one project. Member: the node's project uid equals the key. A task created here
// joins the project.
class SDDataSourceFromProject : public SDTaskListDataSource
{
public:
    SDDataSourceFromProject(const QString &projectUID, const QString &projectName,
        DataSourceContext context = DataSourceContext());

    const QString &projectUID() const { return m_key; }
    const QString &projectName() const { return m_name; }

    QString title() const override;
    std::optional<TaskListSql> storedTitleSql() const override;
    QString className() const override;
    // The class name, "_" and the project uid.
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
