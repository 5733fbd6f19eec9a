/*
 * The search list keeps its text under m_mutex, so the search can change on one thread while
 * another builds the query. The condition is built from a single copy of the text.
 */
#include "Core/DataSources/SDDataSourceAllTasks.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/Localization/SDLocalization.h"

namespace velmora {

SDDataSourceAllTasks::SDDataSourceAllTasks(const QString &searchString, DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
    , m_searchString(searchString)
{ }

QString SDDataSourceAllTasks::searchString() const
{
    std::lock_guard lock(m_mutex);
    return m_searchString;
}

void SDDataSourceAllTasks::setSearchString(const QString &searchString)
{
    std::lock_guard lock(m_mutex);
    m_searchString = searchString;
}

QString SDDataSourceAllTasks::title() const
{
    return SDLocalization::localizedStringForKey(QStringLiteral("STR_SEARCH"));
}

QString SDDataSourceAllTasks::className() const
{
    return QStringLiteral("SDDataSourceAllTasks");
}

TaskListSql SDDataSourceAllTasks::additionalConditionWithPrifixT() const
{
    // The text is lower-cased before escaping and bound three times, once per placeholder: "50%"
    // gives "%50\%%".
    const QString pattern = LikePattern::contains(searchString().toLower());
    TaskListSql condition;
    // The comment is tested both through SQLite's lower() and through comment_lc, so a match in
    // either form is found.
    condition << QStringLiteral("( t.name_lc like ? escape '\\' or lower(t.comment) like ? "
                                "escape '\\' or t.comment_lc like ? escape '\\')");
    condition.binds << pattern << pattern << pattern;
    return condition;
}

bool SDDataSourceAllTasks::taskEnteredInDataSource(const QString &) const
{
    // Every uid counts as a member, with no cache lookup at all.
    return true;
}

SDDataSourceIcon SDDataSourceAllTasks::getDataSourceIcon() const
{
    return { QStringLiteral("searchIcon"), {} };
}

} // namespace velmora
