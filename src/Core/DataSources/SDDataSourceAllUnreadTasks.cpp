/*
 * Builds the unread list from a fixed SQL condition over the read flag, the show-unread flag and
 * the quiet flag of the joined project. addProjectsToSql returns true, which supplies the
 * t_project alias. Membership reads only the cached node's read flag.
 */
#include "Core/DataSources/SDDataSourceAllUnreadTasks.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceAllUnreadTasks::SDDataSourceAllUnreadTasks(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{ }

QString SDDataSourceAllUnreadTasks::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_BADGE_TYPE_UNREAD"));
}

QString SDDataSourceAllUnreadTasks::className() const
{
    return QStringLiteral("SDDataSourceAllUnreadTasks");
}

TaskListSql SDDataSourceAllUnreadTasks::additionalConditionWithPrifixT() const
{
    // A task without a project has a null isQuiet through the join, so it stays in the list.
    return { QStringLiteral(" ((t.isReaded = 0 or t.showUnreadInList = 1) and ( t_project.isQuiet "
                            "is null or t_project.isQuiet = 0)) "),
        {} };
}

bool SDDataSourceAllUnreadTasks::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    return !node->getIsReaded();
}

SDDataSourceIcon SDDataSourceAllUnreadTasks::getDataSourceIcon() const
{
    return { QStringLiteral("icon_navigator_unread"), {} };
}

} // namespace velmora
