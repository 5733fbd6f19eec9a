/*
 * Builds one marker's list, keyed by the marker uid and titled with the name passed in;
 * storedTitleSql lets the stored name be read instead. The uid is bound as a parameter in each
 * query rather than spliced into the text. The same uid is the default marker of a new task and
 * the key of the membership test on the cached node.
 */
#include "Core/DataSources/SDDataSourceFromMarker.h"

#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

SDDataSourceFromMarker::SDDataSourceFromMarker(
    const QString &markerUID, const QString &markerName, DataSourceContext context)
    : SDTaskListDataSource(std::move(context))
    , m_key(markerUID)
    , m_name(markerName)
{ }

QString SDDataSourceFromMarker::title() const
{
    return m_name;
}

std::optional<TaskListSql> SDDataSourceFromMarker::storedTitleSql() const
{
    TaskListSql sql;
    sql << QStringLiteral("select name from markers where uid = ");
    sql.bind(m_key);
    return sql;
}

QString SDDataSourceFromMarker::className() const
{
    return QStringLiteral("SDDataSourceFromMarker");
}

QString SDDataSourceFromMarker::itentity() const
{
    return className() + QLatin1Char('_') + m_key;
}

TaskListSql SDDataSourceFromMarker::additionalConditionWithPrifixT() const
{
    TaskListSql condition;
    condition << QStringLiteral(" t.markerUid = ");
    condition.bind(m_key);
    condition << QStringLiteral(" ");
    return condition;
}

void SDDataSourceFromMarker::setDefaultValues(Task &task) const
{
    task.setMarkerUid(m_key);
}

bool SDDataSourceFromMarker::taskEnteredInDataSource(const QString &uid) const
{
    const auto node = cachedNode(uid);
    if (!node)
        return false;
    // A node without a marker is never a member, and the uids are compared exactly, case included.
    const std::optional<QString> marker = node->getMarkerUid();
    return marker && *marker == m_key;
}

SDDataSourceIcon SDDataSourceFromMarker::getDataSourceIcon() const
{
    return { QStringLiteral("taskMarker_32"), {} };
}

} // namespace velmora
