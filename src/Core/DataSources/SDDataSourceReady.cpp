/*
 * Defines the awaiting-approval list: status-5 tasks the user authored and does not perform.
 * Membership is tested on status alone, and the list has a localized title and a fixed icon.
 */
#include "Core/DataSources/SDDataSourceReady.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceReady::SDDataSourceReady(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{ }

QString SDDataSourceReady::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_TASK_STATUS_READY"));
}

QString SDDataSourceReady::className() const
{
    return QStringLiteral("SDDataSourceReady");
}

TaskListSql SDDataSourceReady::additionalConditionWithPrifixT() const
{
    // performerIsCurrentUser = 0 keeps out tasks the user performs, even ones the user also
    // authored.
    return {
        QStringLiteral(
            " (t.performerIsCurrentUser = 0 and t.customerIsCurrentUser = 1 and (t.status = 5)) "),
        {}
    };
}

bool SDDataSourceReady::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    // A task leaves the list only by changing status; who authors or performs it is not checked.
    return node->getStatus() == 5;
}

SDDataSourceIcon SDDataSourceReady::getDataSourceIcon() const
{
    return { QStringLiteral("icon_navigator_awaiting_approval"), {} };
}

} // namespace velmora
