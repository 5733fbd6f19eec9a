/*
 * Builds one tag's list. The tag uid is matched as a whole entry of the task's ".."-joined tag
 * uids, in SQL and on the cached node alike, so the query and the membership test agree. A new
 * task gets the tag through setDefaultValues, which appends it only when it is absent.
 */
#include "Core/DataSources/SDDataSourceFromTag.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceFromTag::SDDataSourceFromTag(
    const QString &tagUID, const QString &tagName, DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
    , m_key(tagUID)
    , m_name(tagName)
{ }

QString SDDataSourceFromTag::title() const
{
    return m_name;
}

std::optional<TaskListSql> SDDataSourceFromTag::storedTitleSql() const
{
    TaskListSql sql;
    sql << QStringLiteral("select name from tags where uid = ");
    sql.bind(m_key);
    return sql;
}

QString SDDataSourceFromTag::className() const
{
    return QStringLiteral("SDDataSourceFromTag");
}

QString SDDataSourceFromTag::itentity() const
{
    return className() + QLatin1Char('_') + m_key;
}

TaskListSql SDDataSourceFromTag::additionalConditionWithPrifixT() const
{
    return { LikePattern::listEntryCondition(QStringLiteral("t.tagUidsStr")),
        { LikePattern::entryPattern(m_key) } };
}

void SDDataSourceFromTag::setDefaultValues(Task &task) const
{
    const std::optional<QString> &tags = task.tagUidsStr();
    // With no tags, or an empty string, the key becomes the whole list with no leading separator.
    if (!tags || tags->isEmpty()) {
        task.setTagUidsStr(m_key);
        return;
    }
    // Appending a tag the task already has would list it twice.
    if (LikePattern::listHasEntry(tags, m_key))
        return;
    // For example, tags "a..b" with key "c" become "a..b..c".
    task.setTagUidsStr(*tags + QStringLiteral("..") + m_key);
}

bool SDDataSourceFromTag::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    return LikePattern::listHasEntry(node->getTags(), m_key);
}

SDDataSourceIcon SDDataSourceFromTag::getDataSourceIcon() const
{
    return { QStringLiteral("taskTag_32"), {} };
}

} // namespace velmora
