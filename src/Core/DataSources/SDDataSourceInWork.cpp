/*
 * Defines the in-work list: a fixed SQL condition on status 4, limited to tasks the user performs
 * or authored without a performer. Membership is tested on status alone. The list also has a
 * localized title and a fixed navigator icon.
 */
#include "Core/DataSources/SDDataSourceInWork.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceInWork::SDDataSourceInWork(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{ }

QString SDDataSourceInWork::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_TASK_STATUS_IN_WORK"));
}

QString SDDataSourceInWork::className() const
{
    return QStringLiteral("SDDataSourceInWork");
}

TaskListSql SDDataSourceInWork::additionalConditionWithPrifixT() const
{
    // The text binds no values, so the second member is an empty parameter list.
    return { QStringLiteral(" ((t.performerIsCurrentUser = 1 or (t.existPerformer = 0 and  "
                            "t.customerIsCurrentUser = 1)) and t.status = 4) "),
        {} };
}

bool SDDataSourceInWork::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    return node->getStatus() == 4;
}

SDDataSourceIcon SDDataSourceInWork::getDataSourceIcon() const
{
    return { QStringLiteral("icon_navigator_inwork"), {} };
}

} // namespace velmora
