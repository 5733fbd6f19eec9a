#pragma once

#include "Core/Records/EntityHasChildren.h"
#include "Core/Records/Record.h"

namespace velmora {

// The stored record of one task: one row of the table "Tasks".
class Task : public Record<Task, EntityHasChildren>
{
public:
    class Meta : public EntityHasChildren::Meta
    {
    public:
        QString databaseTableName() const override;
        std::optional<QString> databaseRemTableName() const override;
        std::optional<QString> roza() const override;
        QString shortLabel() const override;
        void createColumns(TableDefinition &t) const override;
        void alterColumns(TableDefinition &t, MIGRATION_VERSION version) const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_status{"status"};
    static constexpr QLatin1String FN_statusUsn{"statusUsn"};
    static constexpr QLatin1String FN_customerEmail{"customerEmail"};
    static constexpr QLatin1String FN_performerEmail{"performerEmail"};
    static constexpr QLatin1String FN_performerEmailUsn{"performerEmailUsn"};
    static constexpr QLatin1String FN_tagUidsStr{"tagUidsStr"};
    static constexpr QLatin1String FN_tagUidsStrUsn{"tagUidsStrUsn"};
    static constexpr QLatin1String FN_orderNew{"orderNew"};
    static constexpr QLatin1String FN_orderNewUsn{"orderNewUsn"};
    static constexpr QLatin1String FN_termBegin{"termBegin"};
    static constexpr QLatin1String FN_termEnd{"termEnd"};
    static constexpr QLatin1String FN_termUsn{"termUsn"};
    static constexpr QLatin1String FN_projectUid{"projectUid"};
    static constexpr QLatin1String FN_projectUidUsn{"projectUidUsn"};
    static constexpr QLatin1String FN_markerUid{"markerUid"};
    static constexpr QLatin1String FN_markerUidUsn{"markerUidUsn"};
    static constexpr QLatin1String FN_isReaded{"isReaded"};
    static constexpr QLatin1String FN_isReadedUsn{"isReadedUsn"};
    static constexpr QLatin1String FN_isPerformerReaded{"isPerformerReaded"};
    static constexpr QLatin1String FN_isPerformerReadedUsn{"isPerformerReadedUsn"};
    static constexpr QLatin1String FN_customerOrder{"customerOrder"};
    static constexpr QLatin1String FN_customerOrderUsn{"customerOrderUsn"};
    static constexpr QLatin1String FN_customerTermBegin{"customerTermBegin"};
    static constexpr QLatin1String FN_customerTermEnd{"customerTermEnd"};
    static constexpr QLatin1String FN_customerTermUsn{"customerTermUsn"};
    static constexpr QLatin1String FN_contactUids{"contactUids"};
    static constexpr QLatin1String FN_contactUidsUsn{"contactUidsUsn"};
    static constexpr QLatin1String FN_createTime{"createTime"};
    static constexpr QLatin1String FN_createTimeUsn{"createTimeUsn"};
    static constexpr QLatin1String FN_performTime{"performTime"};
    static constexpr QLatin1String FN_performTimeUsn{"performTimeUsn"};
    static constexpr QLatin1String FN_completeTime{"completeTime"};
    static constexpr QLatin1String FN_completeTimeUsn{"completeTimeUsn"};
    static constexpr QLatin1String FN_seriesType{"seriesType"};
    static constexpr QLatin1String FN_seriesAfterType{"seriesAfterType"};
    static constexpr QLatin1String FN_seriesAfterCount{"seriesAfterCount"};
    static constexpr QLatin1String FN_seriesWeekCount{"seriesWeekCount"};
    static constexpr QLatin1String FN_seriesWeekMon{"seriesWeekMon"};
    static constexpr QLatin1String FN_seriesWeekTue{"seriesWeekTue"};
    static constexpr QLatin1String FN_seriesWeekWed{"seriesWeekWed"};
    static constexpr QLatin1String FN_seriesWeekThu{"seriesWeekThu"};
    static constexpr QLatin1String FN_seriesWeekFri{"seriesWeekFri"};
    static constexpr QLatin1String FN_seriesWeekSat{"seriesWeekSat"};
    static constexpr QLatin1String FN_seriesWeekSun{"seriesWeekSun"};
    static constexpr QLatin1String FN_seriesMonthType{"seriesMonthType"};
    static constexpr QLatin1String FN_seriesMonthCount{"seriesMonthCount"};
    static constexpr QLatin1String FN_seriesMonthDay{"seriesMonthDay"};
    static constexpr QLatin1String FN_seriesMonthWeekType{"seriesMonthWeekType"};
    static constexpr QLatin1String FN_seriesMonthDayOfWeek{"seriesMonthDayOfWeek"};
    static constexpr QLatin1String FN_seriesYearType{"seriesYearType"};
    static constexpr QLatin1String FN_seriesYearMonth{"seriesYearMonth"};
    static constexpr QLatin1String FN_seriesYearMonthDay{"seriesYearMonthDay"};
    static constexpr QLatin1String FN_seriesYearWeekType{"seriesYearWeekType"};
    static constexpr QLatin1String FN_seriesYearDayOfWeek{"seriesYearDayOfWeek"};
    static constexpr QLatin1String FN_seriesEnd{"seriesEnd"};
    static constexpr QLatin1String FN_seriesUsn{"seriesUsn"};
    static constexpr QLatin1String FN_v1f{"v1f"};
    static constexpr QLatin1String FN_customerIsCurrentUser{"customerIsCurrentUser"};
    static constexpr QLatin1String FN_performerIsCurrentUser{"performerIsCurrentUser"};
    static constexpr QLatin1String FN_existPerformer{"existPerformer"};
    static constexpr QLatin1String FN_existProjectInBase{"existProjectInBase"};
    static constexpr QLatin1String FN_showUnreadInList{"showUnreadInList"};
    static constexpr QLatin1String FN_ordinalDayInEra{"ordinalDayInEra"};
    static constexpr QLatin1String FN_existUnreadNotCompletedSubtasks{"existUnreadNotCompletedSubtasks"};
    static constexpr QLatin1String FN_notCompletedSubtasksCount{"notCompletedSubtasksCount"};
    static constexpr QLatin1String FN_existUnreadCompletedSubtasks{"existUnreadCompletedSubtasks"};
    static constexpr QLatin1String FN_completedSubtasksCount{"completedSubtasksCount"};
    static constexpr QLatin1String FN_name_lc{"name_lc"};
    static constexpr QLatin1String FN_comment_lc{"comment_lc"};
    static constexpr QLatin1String FN_inWorkTime{"inWorkTime"};
    static constexpr QLatin1String FN_inWorkTimeUsn{"inWorkTimeUsn"};
    static constexpr QLatin1String FN_time{"time"};
    static constexpr QLatin1String FN_timeUsn{"timeUsn"};
    static constexpr QLatin1String FN_plan{"plan"};
    static constexpr QLatin1String FN_planUsn{"planUsn"};
    static constexpr QLatin1String FN_planFireDate{"planFireDate"};
    static constexpr QLatin1String FN_isFocused{"isFocused"};
    static constexpr QLatin1String FN_isFocusedUsn{"isFocusedUsn"};
    static constexpr QLatin1String FN_showFocusInList{"showFocusInList"};
    static constexpr QLatin1String FN_sharedAccess{"sharedAccess"};
    static constexpr QLatin1String FN_sharedAccessUsn{"sharedAccessUsn"};
    static constexpr QLatin1String FN_checkList{"checkList"};
    static constexpr QLatin1String FN_checkListUsn{"checkListUsn"};

    explicit Task(DecodeTag tag) : Record(tag) {}
};

} // namespace velmora
