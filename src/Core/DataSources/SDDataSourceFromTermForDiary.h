#pragma once

#include "Core/DataSources/SDDataSourceFromTerm.h"

namespace velmora {

// The day planner's list of one day: the day list whose SELECT, when asked without all fields,
// reads the planner's eight columns (id, uid, name, markerUid and the two terms).
class SDDataSourceFromTermForDiary : public SDDataSourceFromTerm
{
public:
    explicit SDDataSourceFromTermForDiary(
        const QDateTime &date, DataSourceContext context = DataSourceContext());

    QString className() const override;
    // The base SELECT with the planner's columns in place of `uniqueFields`.
    TaskListSql sql(bool hideCompletedTasks, const std::optional<QString> &parentUid = std::nullopt,
        bool forRearange = false, bool allFields = true,
        const std::optional<QString> &uniqueFields = std::nullopt) const override;

    static QString diaryColumns();
};

} // namespace velmora
