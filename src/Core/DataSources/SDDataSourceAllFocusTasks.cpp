/*
 * Builds the focus list from a fixed SQL condition that needs the project join; addProjectsToSql
 * returns true, which supplies the t_project alias. New tasks are marked focused, and membership
 * is read from the cached node.
 */
#include "Core/DataSources/SDDataSourceAllFocusTasks.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceAllFocusTasks::SDDataSourceAllFocusTasks(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{ }

QString SDDataSourceAllFocusTasks::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_BADGE_TYPE_FOCUS"));
}

QString SDDataSourceAllFocusTasks::className() const
{
    return QStringLiteral("SDDataSourceAllFocusTasks");
}

TaskListSql SDDataSourceAllFocusTasks::additionalConditionWithPrifixT() const
{
    // A task with no project has a null isQuiet through the join, so it stays in the list.
    return { QStringLiteral(" ((t.isFocused = 1 or t.showFocusInList = 1) and ( t_project.isQuiet "
                            "is null or t_project.isQuiet = 0)) "),
        {} };
}

void SDDataSourceAllFocusTasks::setDefaultValues(Task &task) const
{
    task.setIsFocused(true);
}

bool SDDataSourceAllFocusTasks::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    // Uncached tasks are never members.
    if (!node)
        return false;
    return node->getIsFocused();
}

SDDataSourceIcon SDDataSourceAllFocusTasks::getDataSourceIcon() const
{
    return { QStringLiteral("focus-active"), {} };
}

} // namespace velmora
