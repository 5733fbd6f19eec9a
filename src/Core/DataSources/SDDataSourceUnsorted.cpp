/*
 * Defines the unsorted list. The SQL condition collects top-level tasks with no sorting attribute
 * and narrows them to the signed-in author when a login exists. The membership test checks a
 * similar but differently shaped set of fields on the cached node.
 */
#include "Core/DataSources/SDDataSourceUnsorted.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceUnsorted::SDDataSourceUnsorted(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{ }

QString SDDataSourceUnsorted::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_UNSORTED"));
}

QString SDDataSourceUnsorted::className() const
{
    return QStringLiteral("SDDataSourceUnsorted");
}

TaskListSql SDDataSourceUnsorted::additionalConditionWithPrifixT() const
{
    TaskListSql condition;
    condition << QStringLiteral(
        " (t.parentUid is null and (t.markerUid = 'default' or t.markerUid is null) and "
        "t.tagUidsStr is null and t.isFocused = 0 and not ((t.projectUid is not null and "
        "t.existProjectInBase = 1) or t.termBegin is not null or t.customerTermBegin is not null "
        "or (t.existPerformer and t.performerIsCurrentUser <> t.customerIsCurrentUser))");
    // Without a login the author clause is skipped, so tasks of any author pass. With one, the
    // login is bound, not spliced.
    if (const std::optional<QString> login = context().login()) {
        condition << QStringLiteral(" and t.customerEmail = ");
        condition.bind(*login);
    }
    // Closes the bracket opened at the start, after the optional author clause, so that clause
    // stays inside the whole condition.
    condition << QStringLiteral(") ");
    return condition;
}

bool SDDataSourceUnsorted::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    const SDTaskListCellDataItem item = node->getCellDataItem();
    // An absent text and an empty text both count as none for the parent and sharing fields.
    const auto emptyText
        = [](const std::optional<QString> &text) { return !text || text->isEmpty(); };
    return emptyText(item.parentUid) && !item.existPerformer && !item.termBegin
        && item.markerUid == QStringLiteral("default") && !item.tagUidsStr && !item.projectUid
        && !item.isFocused && item.isReaded && emptyText(item.sharedAccess);
}

SDDataSourceIcon SDDataSourceUnsorted::getDataSourceIcon() const
{
    return { QStringLiteral("icon_navigator_input"), {} };
}

} // namespace velmora
