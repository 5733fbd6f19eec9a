/*
 * Builds the shared-with-me list. Both the SQL condition and the cache test match the signed-in
 * login as a whole entry of the task's sharedAccess list. The login is read from the context on
 * each call, so a change of login takes effect at the next query.
 */
#include "Core/DataSources/SDDataSourceAccessTasks.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceAccessTasks::SDDataSourceAccessTasks(DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
{ }

QString SDDataSourceAccessTasks::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_BADGE_TYPE_ACCESS"));
}

QString SDDataSourceAccessTasks::className() const
{
    return QStringLiteral("SDDataSourceAccessTasks");
}

TaskListSql SDDataSourceAccessTasks::additionalConditionWithPrifixT() const
{
    // Nobody signed in: nothing is shared with nobody (not every task).
    const std::optional<QString> login = context().login();
    if (!login)
        return nothing();
    // The condition holds one placeholder, bound to the escaped login between separators: login
    // "bob@x" is bound as "%..bob@x..%".
    return { LikePattern::listEntryCondition(QStringLiteral("t.sharedAccess")),
        { LikePattern::entryPattern(*login) } };
}

bool SDDataSourceAccessTasks::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    // A task missing from the cache is not reported as a member, even when the query would match
    // it.
    if (!node)
        return false;
    const std::optional<QString> login = context().login();
    return login && LikePattern::listHasEntry(node->getSharedAccess(), *login);
}

SDDataSourceIcon SDDataSourceAccessTasks::getDataSourceIcon() const
{
    return { QStringLiteral("access"), {} };
}

} // namespace velmora
