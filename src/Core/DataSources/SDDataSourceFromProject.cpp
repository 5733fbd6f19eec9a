/*
 * Builds one project's list. The uid given at construction is bound into the list condition and
 * the stored-name query, set as the project of a new task, and compared with the cached node's
 * project uid. The name given at construction is the title; storedTitleSql reads the current name
 * from the projects table.
 */
#include "Core/DataSources/SDDataSourceFromProject.h"

#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceFromProject::SDDataSourceFromProject(
    const QString &projectUID, const QString &projectName, DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
    , m_key(projectUID)
    , m_name(projectName)
{ }

QString SDDataSourceFromProject::title() const
{
    return m_name;
}

std::optional<TaskListSql> SDDataSourceFromProject::storedTitleSql() const
{
    TaskListSql sql;
    sql << QStringLiteral("select name from projects where uid = ");
    sql.bind(m_key);
    return sql;
}

QString SDDataSourceFromProject::className() const
{
    return QStringLiteral("SDDataSourceFromProject");
}

QString SDDataSourceFromProject::itentity() const
{
    return className() + QLatin1Char('_') + m_key;
}

TaskListSql SDDataSourceFromProject::additionalConditionWithPrifixT() const
{
    TaskListSql condition;
    condition << QStringLiteral(" t.projectUid = ");
    condition.bind(m_key);
    // The trailing space keeps the placeholder apart from whatever text is appended after this
    // condition.
    condition << QStringLiteral(" ");
    return condition;
}

void SDDataSourceFromProject::setDefaultValues(Task &task) const
{
    task.setProjectUid(m_key);
}

bool SDDataSourceFromProject::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    // A task without a project is never a member; the uids compare exactly.
    const std::optional<QString> project = node->getProjectUid();
    return project && *project == m_key;
}

SDDataSourceIcon SDDataSourceFromProject::getDataSourceIcon() const
{
    return { QStringLiteral("project_32"), {} };
}

} // namespace velmora
