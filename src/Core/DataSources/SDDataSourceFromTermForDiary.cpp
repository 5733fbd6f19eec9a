/*
 * Builds the day planner's day list. It keeps every rule of SDDataSourceFromTerm and only swaps
 * the SELECT's column list for the planner's eight columns.
 */
#include "Core/DataSources/SDDataSourceFromTermForDiary.h"

namespace velmora {

SDDataSourceFromTermForDiary::SDDataSourceFromTermForDiary(
    const QDateTime &date, DataSourceContext context)
    : SDDataSourceFromTerm(date, std::move(context))
{ }

QString SDDataSourceFromTermForDiary::className() const
{
    return QStringLiteral("SDDataSourceFromTermForDiary");
}

QString SDDataSourceFromTermForDiary::diaryColumns()
{
    return QStringLiteral(
        "t.id as id, t.uid as uid, t.name as name, t.markerUid as markerUid, t.termBegin as "
        "termBegin, t.termEnd as termEnd, t.customerTermBegin as customerTermBegin, "
        "t.customerTermEnd as customerTermEnd ");
}

TaskListSql SDDataSourceFromTermForDiary::sql(bool hideCompletedTasks,
    const std::optional<QString> &parentUid, bool forRearange, bool allFields,
    const std::optional<QString> &) const
{
    // Whatever uniqueFields the caller passes is dropped, and the planner's columns always take
    // its place.
    return SDDataSourceFromTerm::sql(
        hideCompletedTasks, parentUid, forRearange, allFields, diaryColumns());
}

} // namespace velmora
