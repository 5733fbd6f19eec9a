#include "Core/Task/Task.h"

#include "Core/Database/TableDefinition.h"

namespace velmora {

const Task::Meta &Task::meta()
{
    static const Meta instance{};
    return instance;
}

QString Task::Meta::databaseTableName() const
{
    return QStringLiteral("Tasks");
}

std::optional<QString> Task::Meta::databaseRemTableName() const
{
    return QStringLiteral("TaskRem");
}

std::optional<QString> Task::Meta::roza() const
{
    return QStringLiteral("RozaTask");
}

QString Task::Meta::shortLabel() const
{
    return QStringLiteral("tasks");
}

void Task::Meta::createColumns(TableDefinition &t) const
{
    EntityHasChildren::Meta::createColumns(t);
    t.column(FN_status, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_statusUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_customerEmail, QStringLiteral("TEXT")).notNull();
    t.column(FN_performerEmail, QStringLiteral("TEXT"));
    t.column(FN_performerEmailUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_tagUidsStr, QStringLiteral("TEXT"));
    t.column(FN_tagUidsStrUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_orderNew, QStringLiteral("DOUBLE")).notNull().defaults(0);
    t.column(FN_orderNewUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_termBegin, QStringLiteral("DATE"));
    t.column(FN_termEnd, QStringLiteral("DATE"));
    t.column(FN_termUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_projectUid, QStringLiteral("TEXT"));
    t.column(FN_projectUidUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_markerUid, QStringLiteral("TEXT"));
    t.column(FN_markerUidUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isReaded, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isReadedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isPerformerReaded, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_isPerformerReadedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_customerOrder, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_customerOrderUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_customerTermBegin, QStringLiteral("DATE"));
    t.column(FN_customerTermEnd, QStringLiteral("DATE"));
    t.column(FN_customerTermUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_contactUids, QStringLiteral("TEXT"));
    t.column(FN_contactUidsUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_createTime, QStringLiteral("DATE")).notNull();
    t.column(FN_createTimeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_performTime, QStringLiteral("DATE"));
    t.column(FN_performTimeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_completeTime, QStringLiteral("DATE"));
    t.column(FN_completeTimeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_seriesType, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_seriesAfterType, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesAfterCount, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesWeekCount, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesWeekMon, QStringLiteral("BOOLEAN")).notNull().defaults(1);
    t.column(FN_seriesWeekTue, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_seriesWeekWed, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_seriesWeekThu, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_seriesWeekFri, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_seriesWeekSat, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_seriesWeekSun, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_seriesMonthType, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesMonthCount, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesMonthDay, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesMonthWeekType, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesMonthDayOfWeek, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesYearType, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesYearMonth, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesYearMonthDay, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesYearWeekType, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesYearDayOfWeek, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesEnd, QStringLiteral("DATE"));
    t.column(FN_seriesUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_v1f, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_customerIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_performerIsCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_existPerformer, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_existProjectInBase, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_showUnreadInList, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_ordinalDayInEra, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_existUnreadNotCompletedSubtasks, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_notCompletedSubtasksCount, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_existUnreadCompletedSubtasks, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    t.column(FN_completedSubtasksCount, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_name_lc, QStringLiteral("TEXT")).notNull();
    t.column(FN_comment_lc, QStringLiteral("TEXT"));
}

void Task::Meta::alterColumns(TableDefinition &t, MIGRATION_VERSION version) const
{
    EntityHasChildren::Meta::alterColumns(t, version);
    if (version == MIGRATION_VERSION::v3) {
        t.column(FN_inWorkTime, QStringLiteral("DATE"));
        t.column(FN_inWorkTimeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
        t.column(FN_time, QStringLiteral("INTEGER"));
        t.column(FN_timeUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
        t.column(FN_plan, QStringLiteral("INTEGER"));
        t.column(FN_planUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    }
    if (version == MIGRATION_VERSION::v4) {
        t.column(FN_planFireDate, QStringLiteral("DATE"));
    }
    if (version == MIGRATION_VERSION::v7) {
        t.column(FN_isFocused, QStringLiteral("BOOLEAN")).notNull().defaults(0);
        t.column(FN_isFocusedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
        t.column(FN_showFocusInList, QStringLiteral("BOOLEAN")).notNull().defaults(0);
    }
    if (version == MIGRATION_VERSION::v8) {
        t.column(FN_sharedAccess, QStringLiteral("TEXT"));
        t.column(FN_sharedAccessUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    }
    if (version == MIGRATION_VERSION::v9) {
        t.column(FN_checkList, QStringLiteral("TEXT"));
        t.column(FN_checkListUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    }
}

} // namespace velmora
