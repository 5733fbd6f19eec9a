#pragma once

#include "Core/Records/EntityHasChildren.h"
#include "Core/Records/Record.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/TaskSeriesColumns.h"
#include "Core/Task/TaskStatusSelectItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class DataFolder;
class Database;
class DbQueue;
class TaskNodeSink;
struct TaskPartlyCopy;

// The stored record of one task: one row of the table "Tasks".
//
// Change tracking: the setter of a synchronised field that sees a different value raises the
// field's counter and sets `usn` to 0, then tells the task's node in the task cache
// (TaskNodeSink, through TaskServices) where the field has a node step. Dates compare by
// instant, an absent value equals only an absent value. Plain setters (no counter, no node):
// `customerEmail`, the counters (but `isReadedUsn`, whose change raises `isFocusedUsn`), the
// series fields and `seriesEnd`, `v1f`, the derived and list flags, `ordinalDayInEra`, the
// subtask summary, the lower-case copies and `planFireDate`. Reading a row or making a task
// tracks nothing.
//
// Dates are wall-clock dates labelled UTC (14:30 on the user's clock is held as 14:30 UTC), and
// "now" is the wall-clock now of TaskServices' clock.
//
// Operations that take a `Database &` run inside the caller's block and use only it; the others
// enter a queue themselves (the one given, else the process-wide one) and must be called
// outside any block. Every value reaches SQL bound, never pasted.
//
// Thread: a Task object is used by one thread at a time.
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
        // The task's server keys in the three directions, with the values derived on receipt
        // (see TaskKeyMap).
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
            QVariantMap &resDic, RESULT_TYPE resType) const override;
        // Every counter of the task's key map and its bases, the author it checks and the keys
        // it reads as text on UPDATE (see TaskKeyMap::unchangedTest).
        const UnchangedTest *unchangedTest() const override;
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_status { "status" };
    static constexpr QLatin1String FN_statusUsn { "statusUsn" };
    static constexpr QLatin1String FN_customerEmail { "customerEmail" };
    static constexpr QLatin1String FN_performerEmail { "performerEmail" };
    static constexpr QLatin1String FN_performerEmailUsn { "performerEmailUsn" };
    static constexpr QLatin1String FN_tagUidsStr { "tagUidsStr" };
    static constexpr QLatin1String FN_tagUidsStrUsn { "tagUidsStrUsn" };
    static constexpr QLatin1String FN_orderNew { "orderNew" };
    static constexpr QLatin1String FN_orderNewUsn { "orderNewUsn" };
    static constexpr QLatin1String FN_termBegin { "termBegin" };
    static constexpr QLatin1String FN_termEnd { "termEnd" };
    static constexpr QLatin1String FN_termUsn { "termUsn" };
    static constexpr QLatin1String FN_projectUid { "projectUid" };
    static constexpr QLatin1String FN_projectUidUsn { "projectUidUsn" };
    static constexpr QLatin1String FN_markerUid { "markerUid" };
    static constexpr QLatin1String FN_markerUidUsn { "markerUidUsn" };
    static constexpr QLatin1String FN_isReaded { "isReaded" };
    static constexpr QLatin1String FN_isReadedUsn { "isReadedUsn" };
    static constexpr QLatin1String FN_isPerformerReaded { "isPerformerReaded" };
    static constexpr QLatin1String FN_isPerformerReadedUsn { "isPerformerReadedUsn" };
    static constexpr QLatin1String FN_customerOrder { "customerOrder" };
    static constexpr QLatin1String FN_customerOrderUsn { "customerOrderUsn" };
    static constexpr QLatin1String FN_customerTermBegin { "customerTermBegin" };
    static constexpr QLatin1String FN_customerTermEnd { "customerTermEnd" };
    static constexpr QLatin1String FN_customerTermUsn { "customerTermUsn" };
    static constexpr QLatin1String FN_contactUids { "contactUids" };
    static constexpr QLatin1String FN_contactUidsUsn { "contactUidsUsn" };
    static constexpr QLatin1String FN_createTime { "createTime" };
    static constexpr QLatin1String FN_createTimeUsn { "createTimeUsn" };
    static constexpr QLatin1String FN_performTime { "performTime" };
    static constexpr QLatin1String FN_performTimeUsn { "performTimeUsn" };
    static constexpr QLatin1String FN_completeTime { "completeTime" };
    static constexpr QLatin1String FN_completeTimeUsn { "completeTimeUsn" };
    static constexpr QLatin1String FN_seriesType { "seriesType" };
    static constexpr QLatin1String FN_seriesAfterType { "seriesAfterType" };
    static constexpr QLatin1String FN_seriesAfterCount { "seriesAfterCount" };
    static constexpr QLatin1String FN_seriesWeekCount { "seriesWeekCount" };
    static constexpr QLatin1String FN_seriesWeekMon { "seriesWeekMon" };
    static constexpr QLatin1String FN_seriesWeekTue { "seriesWeekTue" };
    static constexpr QLatin1String FN_seriesWeekWed { "seriesWeekWed" };
    static constexpr QLatin1String FN_seriesWeekThu { "seriesWeekThu" };
    static constexpr QLatin1String FN_seriesWeekFri { "seriesWeekFri" };
    static constexpr QLatin1String FN_seriesWeekSat { "seriesWeekSat" };
    static constexpr QLatin1String FN_seriesWeekSun { "seriesWeekSun" };
    static constexpr QLatin1String FN_seriesMonthType { "seriesMonthType" };
    static constexpr QLatin1String FN_seriesMonthCount { "seriesMonthCount" };
    static constexpr QLatin1String FN_seriesMonthDay { "seriesMonthDay" };
    static constexpr QLatin1String FN_seriesMonthWeekType { "seriesMonthWeekType" };
    static constexpr QLatin1String FN_seriesMonthDayOfWeek { "seriesMonthDayOfWeek" };
    static constexpr QLatin1String FN_seriesYearType { "seriesYearType" };
    static constexpr QLatin1String FN_seriesYearMonth { "seriesYearMonth" };
    static constexpr QLatin1String FN_seriesYearMonthDay { "seriesYearMonthDay" };
    static constexpr QLatin1String FN_seriesYearWeekType { "seriesYearWeekType" };
    static constexpr QLatin1String FN_seriesYearDayOfWeek { "seriesYearDayOfWeek" };
    static constexpr QLatin1String FN_seriesEnd { "seriesEnd" };
    static constexpr QLatin1String FN_seriesUsn { "seriesUsn" };
    static constexpr QLatin1String FN_v1f { "v1f" };
    static constexpr QLatin1String FN_customerIsCurrentUser { "customerIsCurrentUser" };
    static constexpr QLatin1String FN_performerIsCurrentUser { "performerIsCurrentUser" };
    static constexpr QLatin1String FN_existPerformer { "existPerformer" };
    static constexpr QLatin1String FN_existProjectInBase { "existProjectInBase" };
    static constexpr QLatin1String FN_showUnreadInList { "showUnreadInList" };
    static constexpr QLatin1String FN_ordinalDayInEra { "ordinalDayInEra" };
    static constexpr QLatin1String FN_existUnreadNotCompletedSubtasks {
        "existUnreadNotCompletedSubtasks"
    };
    static constexpr QLatin1String FN_notCompletedSubtasksCount { "notCompletedSubtasksCount" };
    static constexpr QLatin1String FN_existUnreadCompletedSubtasks {
        "existUnreadCompletedSubtasks"
    };
    static constexpr QLatin1String FN_completedSubtasksCount { "completedSubtasksCount" };
    static constexpr QLatin1String FN_name_lc { "name_lc" };
    static constexpr QLatin1String FN_comment_lc { "comment_lc" };
    static constexpr QLatin1String FN_inWorkTime { "inWorkTime" };
    static constexpr QLatin1String FN_inWorkTimeUsn { "inWorkTimeUsn" };
    static constexpr QLatin1String FN_time { "time" };
    static constexpr QLatin1String FN_timeUsn { "timeUsn" };
    static constexpr QLatin1String FN_plan { "plan" };
    static constexpr QLatin1String FN_planUsn { "planUsn" };
    static constexpr QLatin1String FN_planFireDate { "planFireDate" };
    static constexpr QLatin1String FN_isFocused { "isFocused" };
    static constexpr QLatin1String FN_isFocusedUsn { "isFocusedUsn" };
    static constexpr QLatin1String FN_showFocusInList { "showFocusInList" };
    static constexpr QLatin1String FN_sharedAccess { "sharedAccess" };
    static constexpr QLatin1String FN_sharedAccessUsn { "sharedAccessUsn" };
    static constexpr QLatin1String FN_checkList { "checkList" };
    static constexpr QLatin1String FN_checkListUsn { "checkListUsn" };

    // Half the gap between two siblings below which they are renumbered before an insertion.
    static constexpr double kOrderNewEpsilon = 1e-07;

    // A new task, not stored: the initial values of every field, the author `customerEmail`,
    // `customerIsCurrentUser` when the stored login equals it, `createTime` now, `name_lc`.
    // No change tracking runs; `performerIsCurrentUser` and `existPerformer` stay false until
    // `performerEmail` is set.
    Task(const QString &uid, const QString &name, const QString &customerEmail);
    explicit Task(DecodeTag tag)
        : Record(tag)
    { }

    // ---- fields (setters follow the change rule, see above) ----
    TASK_STATUS status() const { return m_status; }
    void setStatus(TASK_STATUS status);
    qint32 statusUsn() const { return m_statusUsn; }
    void setStatusUsn(qint32 value) { m_statusUsn = value; }
    const QString &customerEmail() const { return m_customerEmail; }
    void setCustomerEmail(const QString &value) { m_customerEmail = value; }
    const std::optional<QString> &performerEmail() const { return m_performerEmail; }
    // Also derives existPerformer and performerIsCurrentUser (an absent performer equals only an
    // absent login).
    void setPerformerEmail(const std::optional<QString> &value);
    qint32 performerEmailUsn() const { return m_performerEmailUsn; }
    void setPerformerEmailUsn(qint32 value) { m_performerEmailUsn = value; }
    const std::optional<QString> &sharedAccess() const { return m_sharedAccess; }
    void setSharedAccess(const std::optional<QString> &value);
    qint32 sharedAccessUsn() const { return m_sharedAccessUsn; }
    void setSharedAccessUsn(qint32 value) { m_sharedAccessUsn = value; }
    const std::optional<QString> &checkList() const { return m_checkList; }
    void setCheckList(const std::optional<QString> &value);
    qint32 checkListUsn() const { return m_checkListUsn; }
    void setCheckListUsn(qint32 value) { m_checkListUsn = value; }
    const std::optional<QString> &tagUidsStr() const { return m_tagUidsStr; }
    void setTagUidsStr(const std::optional<QString> &value);
    qint32 tagUidsStrUsn() const { return m_tagUidsStrUsn; }
    void setTagUidsStrUsn(qint32 value) { m_tagUidsStrUsn = value; }
    double orderNew() const { return m_orderNew; }
    void setOrderNew(double value);
    qint32 orderNewUsn() const { return m_orderNewUsn; }
    void setOrderNewUsn(qint32 value) { m_orderNewUsn = value; }
    const std::optional<QDateTime> &termBegin() const { return m_termBegin; }
    void setTermBegin(const std::optional<QDateTime> &value)
    {
        changeTracked(m_termBegin, value, m_termUsn);
    }
    const std::optional<QDateTime> &termEnd() const { return m_termEnd; }
    void setTermEnd(const std::optional<QDateTime> &value)
    {
        changeTracked(m_termEnd, value, m_termUsn);
    }
    qint32 termUsn() const { return m_termUsn; }
    void setTermUsn(qint32 value) { m_termUsn = value; }
    const std::optional<QString> &projectUid() const { return m_projectUid; }
    void setProjectUid(const std::optional<QString> &value);
    qint32 projectUidUsn() const { return m_projectUidUsn; }
    void setProjectUidUsn(qint32 value) { m_projectUidUsn = value; }
    const std::optional<QString> &markerUid() const { return m_markerUid; }
    void setMarkerUid(const std::optional<QString> &value);
    qint32 markerUidUsn() const { return m_markerUidUsn; }
    void setMarkerUidUsn(qint32 value) { m_markerUidUsn = value; }
    bool isReaded() const { return m_isReaded; }
    // A change raises isReadedUsn, which itself raises isFocusedUsn.
    void setIsReaded(bool value);
    qint32 isReadedUsn() const { return m_isReadedUsn; }
    // Tracked: a different value raises isFocusedUsn and sets usn to 0.
    void setIsReadedUsn(qint32 value);
    bool isFocused() const { return m_isFocused; }
    void setIsFocused(bool value);
    qint32 isFocusedUsn() const { return m_isFocusedUsn; }
    void setIsFocusedUsn(qint32 value) { m_isFocusedUsn = value; }
    bool isPerformerReaded() const { return m_isPerformerReaded; }
    void setIsPerformerReaded(bool value);
    qint32 isPerformerReadedUsn() const { return m_isPerformerReadedUsn; }
    void setIsPerformerReadedUsn(qint32 value) { m_isPerformerReadedUsn = value; }
    qint32 customerOrder() const { return m_customerOrder; }
    void setCustomerOrder(qint32 value)
    {
        changeTracked(m_customerOrder, value, m_customerOrderUsn);
    }
    qint32 customerOrderUsn() const { return m_customerOrderUsn; }
    void setCustomerOrderUsn(qint32 value) { m_customerOrderUsn = value; }
    const std::optional<QDateTime> &customerTermBegin() const { return m_customerTermBegin; }
    void setCustomerTermBegin(const std::optional<QDateTime> &value)
    {
        changeTracked(m_customerTermBegin, value, m_customerTermUsn);
    }
    const std::optional<QDateTime> &customerTermEnd() const { return m_customerTermEnd; }
    void setCustomerTermEnd(const std::optional<QDateTime> &value)
    {
        changeTracked(m_customerTermEnd, value, m_customerTermUsn);
    }
    qint32 customerTermUsn() const { return m_customerTermUsn; }
    void setCustomerTermUsn(qint32 value) { m_customerTermUsn = value; }
    const std::optional<QString> &contactUids() const { return m_contactUids; }
    void setContactUids(const std::optional<QString> &value)
    {
        changeTracked(m_contactUids, value, m_contactUidsUsn);
    }
    qint32 contactUidsUsn() const { return m_contactUidsUsn; }
    void setContactUidsUsn(qint32 value) { m_contactUidsUsn = value; }
    const QDateTime &createTime() const { return m_createTime; }
    void setCreateTime(const QDateTime &value)
    {
        changeTracked(m_createTime, value, m_createTimeUsn);
    }
    qint32 createTimeUsn() const { return m_createTimeUsn; }
    void setCreateTimeUsn(qint32 value) { m_createTimeUsn = value; }
    const std::optional<QDateTime> &performTime() const { return m_performTime; }
    void setPerformTime(const std::optional<QDateTime> &value)
    {
        changeTracked(m_performTime, value, m_performTimeUsn);
    }
    qint32 performTimeUsn() const { return m_performTimeUsn; }
    void setPerformTimeUsn(qint32 value) { m_performTimeUsn = value; }
    const std::optional<QDateTime> &completeTime() const { return m_completeTime; }
    void setCompleteTime(const std::optional<QDateTime> &value)
    {
        changeTracked(m_completeTime, value, m_completeTimeUsn);
    }
    qint32 completeTimeUsn() const { return m_completeTimeUsn; }
    void setCompleteTimeUsn(qint32 value) { m_completeTimeUsn = value; }
    const std::optional<QDateTime> &inWorkTime() const { return m_inWorkTime; }
    void setInWorkTime(const std::optional<QDateTime> &value)
    {
        changeTracked(m_inWorkTime, value, m_inWorkTimeUsn);
    }
    qint32 inWorkTimeUsn() const { return m_inWorkTimeUsn; }
    void setInWorkTimeUsn(qint32 value) { m_inWorkTimeUsn = value; }
    const std::optional<qint32> &time() const { return m_time; }
    void setTime(const std::optional<qint32> &value) { changeTracked(m_time, value, m_timeUsn); }
    qint32 timeUsn() const { return m_timeUsn; }
    void setTimeUsn(qint32 value) { m_timeUsn = value; }
    const std::optional<qint32> &plan() const { return m_plan; }
    void setPlan(const std::optional<qint32> &value) { changeTracked(m_plan, value, m_planUsn); }
    qint32 planUsn() const { return m_planUsn; }
    void setPlanUsn(qint32 value) { m_planUsn = value; }

    // The 21 series fields and seriesEnd: plain setters; the recurrence operations raise
    // seriesUsn themselves, once per rule.
    const TaskSeriesColumns &series() const { return m_series; }
    void setSeries(const TaskSeriesColumns &value) { m_series = value; }
    qint32 seriesType() const { return m_series.seriesType; }
    void setSeriesType(qint32 v) { m_series.seriesType = v; }
    qint32 seriesAfterType() const { return m_series.seriesAfterType; }
    void setSeriesAfterType(qint32 v) { m_series.seriesAfterType = v; }
    qint32 seriesAfterCount() const { return m_series.seriesAfterCount; }
    void setSeriesAfterCount(qint32 v) { m_series.seriesAfterCount = v; }
    qint32 seriesWeekCount() const { return m_series.seriesWeekCount; }
    void setSeriesWeekCount(qint32 v) { m_series.seriesWeekCount = v; }
    bool seriesWeekMon() const { return m_series.seriesWeekMon; }
    void setSeriesWeekMon(bool v) { m_series.seriesWeekMon = v; }
    bool seriesWeekTue() const { return m_series.seriesWeekTue; }
    void setSeriesWeekTue(bool v) { m_series.seriesWeekTue = v; }
    bool seriesWeekWed() const { return m_series.seriesWeekWed; }
    void setSeriesWeekWed(bool v) { m_series.seriesWeekWed = v; }
    bool seriesWeekThu() const { return m_series.seriesWeekThu; }
    void setSeriesWeekThu(bool v) { m_series.seriesWeekThu = v; }
    bool seriesWeekFri() const { return m_series.seriesWeekFri; }
    void setSeriesWeekFri(bool v) { m_series.seriesWeekFri = v; }
    bool seriesWeekSat() const { return m_series.seriesWeekSat; }
    void setSeriesWeekSat(bool v) { m_series.seriesWeekSat = v; }
    bool seriesWeekSun() const { return m_series.seriesWeekSun; }
    void setSeriesWeekSun(bool v) { m_series.seriesWeekSun = v; }
    qint32 seriesMonthType() const { return m_series.seriesMonthType; }
    void setSeriesMonthType(qint32 v) { m_series.seriesMonthType = v; }
    qint32 seriesMonthCount() const { return m_series.seriesMonthCount; }
    void setSeriesMonthCount(qint32 v) { m_series.seriesMonthCount = v; }
    qint32 seriesMonthDay() const { return m_series.seriesMonthDay; }
    void setSeriesMonthDay(qint32 v) { m_series.seriesMonthDay = v; }
    qint32 seriesMonthWeekType() const { return m_series.seriesMonthWeekType; }
    void setSeriesMonthWeekType(qint32 v) { m_series.seriesMonthWeekType = v; }
    qint32 seriesMonthDayOfWeek() const { return m_series.seriesMonthDayOfWeek; }
    void setSeriesMonthDayOfWeek(qint32 v) { m_series.seriesMonthDayOfWeek = v; }
    qint32 seriesYearType() const { return m_series.seriesYearType; }
    void setSeriesYearType(qint32 v) { m_series.seriesYearType = v; }
    qint32 seriesYearMonth() const { return m_series.seriesYearMonth; }
    void setSeriesYearMonth(qint32 v) { m_series.seriesYearMonth = v; }
    qint32 seriesYearMonthDay() const { return m_series.seriesYearMonthDay; }
    void setSeriesYearMonthDay(qint32 v) { m_series.seriesYearMonthDay = v; }
    qint32 seriesYearWeekType() const { return m_series.seriesYearWeekType; }
    void setSeriesYearWeekType(qint32 v) { m_series.seriesYearWeekType = v; }
    qint32 seriesYearDayOfWeek() const { return m_series.seriesYearDayOfWeek; }
    void setSeriesYearDayOfWeek(qint32 v) { m_series.seriesYearDayOfWeek = v; }
    const std::optional<QDateTime> &seriesEnd() const { return m_series.seriesEnd; }
    void setSeriesEnd(const std::optional<QDateTime> &v) { m_series.seriesEnd = v; }
    qint32 seriesUsn() const { return m_seriesUsn; }
    void setSeriesUsn(qint32 value) { m_seriesUsn = value; }

    bool v1f() const { return m_v1f; }
    void setV1f(bool value) { m_v1f = value; }
    bool customerIsCurrentUser() const { return m_customerIsCurrentUser; }
    void setCustomerIsCurrentUser(bool value) { m_customerIsCurrentUser = value; }
    bool performerIsCurrentUser() const { return m_performerIsCurrentUser; }
    void setPerformerIsCurrentUser(bool value) { m_performerIsCurrentUser = value; }
    bool existPerformer() const { return m_existPerformer; }
    void setExistPerformer(bool value) { m_existPerformer = value; }
    bool existProjectInBase() const { return m_existProjectInBase; }
    void setExistProjectInBase(bool value) { m_existProjectInBase = value; }
    bool showUnreadInList() const { return m_showUnreadInList; }
    void setShowUnreadInList(bool value) { m_showUnreadInList = value; }
    bool showFocusInList() const { return m_showFocusInList; }
    void setShowFocusInList(bool value) { m_showFocusInList = value; }
    qint32 ordinalDayInEra() const { return m_ordinalDayInEra; }
    void setOrdinalDayInEra(qint32 value) { m_ordinalDayInEra = value; }
    bool existUnreadNotCompletedSubtasks() const { return m_existUnreadNotCompletedSubtasks; }
    void setExistUnreadNotCompletedSubtasks(bool value)
    {
        m_existUnreadNotCompletedSubtasks = value;
    }
    qint32 notCompletedSubtasksCount() const { return m_notCompletedSubtasksCount; }
    void setNotCompletedSubtasksCount(qint32 value) { m_notCompletedSubtasksCount = value; }
    bool existUnreadCompletedSubtasks() const { return m_existUnreadCompletedSubtasks; }
    void setExistUnreadCompletedSubtasks(bool value) { m_existUnreadCompletedSubtasks = value; }
    qint32 completedSubtasksCount() const { return m_completedSubtasksCount; }
    void setCompletedSubtasksCount(qint32 value) { m_completedSubtasksCount = value; }
    const QString &name_lc() const { return m_name_lc; }
    void setName_lc(const QString &value) { m_name_lc = value; }
    const std::optional<QString> &comment_lc() const { return m_comment_lc; }
    void setComment_lc(const std::optional<QString> &value) { m_comment_lc = value; }
    const std::optional<QDateTime> &planFireDate() const { return m_planFireDate; }
    void setPlanFireDate(const std::optional<QDateTime> &value) { m_planFireDate = value; }

    // ---- rows ----
    // Reads every column of "Tasks"; a stored status without a case is kept as its number.
    Result<void> decode(const Row &row) override;
    // Writes every column; an empty performerEmail, tagUidsStr, projectUid, markerUid,
    // sharedAccess or checkList is written as NULL.
    void encode(ColumnValues &to) const override;

    // ---- server key map ----
    // The recurrence rule as one block under "usn_series" (called by updateDic).
    static Result<void> updateSeriesFields(
        const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic, RESULT_TYPE resType);
    // Column name to server key of the 21 series fields.
    static const std::array<TaskSeriesColumns::Field, TaskSeriesColumns::kFieldCount> &
    seriesFields();

    // ---- statuses and roles ----
    // The statuses the pick list offers the signed-in user for this task, in display order,
    // without the task's current one.
    std::vector<TaskStatusSelectItem> availableStatusesItems() const;
    // The signed-in user is the author.
    bool canEdit() const { return m_customerIsCurrentUser; }
    // The signed-in user is the author or the performer.
    bool needAddTaskTag() const { return m_customerIsCurrentUser || m_performerIsCurrentUser; }

    // ---- terms ----
    // The picker's values normalised: no term without a date; a date-only term runs from
    // 00:00:00 of the begin's UTC day to 23:59:59 of the end's (or the begin's) day; a term with
    // time is kept, and one with time but no end ends where it begins.
    static std::pair<std::optional<QDateTime>, std::optional<QDateTime>> convertTerm(
        const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd,
        bool dateEnabled, bool timeEnabled);
    // Writes the performer's term and, for the author, the author's term; then the node copies
    // the terms. An unchanged term changes nothing.
    void setTerm(
        const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd);
    // The term picker: convertTerm, setTerm, recalcOrigDate, then the node copies the terms.
    void setTerm(const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd,
        bool dateEnabled, bool timeEnabled);
    // No complete performer's term, or one from 00:00:00 to 23:59:59 (UTC).
    bool isFullDayTask() const;
    // Against the start of today on the wall clock of TaskServices.
    bool isOverdue() const;

    enum class ParentMove {
        moved,
        unchanged, // already there, or asked to go under itself
        noNode, // the task, or the new parent, has no node in the task cache
        underItself, // the new parent lies below the task
    };
    // Moving a task in the task list (keyboard or drag): sets parentUid through its setter (its
    // counter raised, usn 0) and moves the task's node under `newParentUid`'s node, last, or to
    // the top level when none. Nothing is written to the database; the caller saves the task.
    ParentMove setParentUidNewParent(const std::optional<QString> &newParentUid);
    // Against `todayStart`, the first moment of today (a wall-clock date).
    bool isOverdue(const QDateTime &todayStart) const;
    // The ordinal of the date's UTC day in its era (1 January of year 1 is day 1).
    static qint32 calcOrigDay(const QDateTime &date);
    // ordinalDayInEra from the term that matters to the signed-in user (0 for a task assigned to
    // someone else, and for none).
    void recalcOrigDate();
    // planFireDate for a task in work with plan left, when that moment lies ahead of the
    // wall-clock now; cleared otherwise.
    void updatePlanFireDate();
    void updatePlanFireDate(const QDateTime &wallClockNow);

    // ---- sibling order (see TaskSiblingOrder) ----
    // The orderNew for a new last (asc) or first child of the parent (none or empty: top level);
    // 1 without siblings. The forms without a database enter a queue and give 1 on failure
    // (logged).
    static Result<double> calcNextOrderNew(
        bool asc, const std::optional<QString> &parentUid, Database &db);
    static double calcNextOrderNew(
        bool asc, const std::optional<QString> &parentUid, DbQueue &queue);
    static double calcNextOrderNew(bool asc, const std::optional<QString> &parentUid);
    // The sibling just before / after this task by orderNew (strictly), or none.
    Result<std::optional<Task>> prevTaskWithSameParentByNewOrder(Database &db) const;
    Result<std::optional<Task>> nextTaskWithSameParentByNewOrder(Database &db) const;
    // Renumbers this task's siblings 1, 2, 3, ... leaving `count` free values after this task,
    // writing each; this object takes its renumbered row.
    Result<void> recalculateOrderNewForInsertTasks(int count, Database &db);
    // Moves this task just before / after `task` and writes it (see TaskSiblingOrder). Nothing
    // happens without a target, for the task itself or a target the user did not author.
    Result<void> insertBefore(const Task *task, Database &db);
    Result<void> insertAfter(const Task *task, Database &db);

    // ---- deletion (see TaskDeletion) ----
    // Deletes the tasks with their subtrees, links, files and messages; false when nothing was
    // deleted because the database work failed (logged).
    static bool removeTaskAndOtherData(const QStringList &uids, bool needUpdate = true);
    static bool removeTaskAndOtherData(
        DbQueue &queue, const DataFolder &folder, const QStringList &uids, bool needUpdate = true);

    // ---- creation ----
    // Completes a task made from a dropped kanban card (card link as comment, read, the author
    // as performer when none), gives it the first or last top-level place by the setting
    // "addingTasksToBottom", stores it and then adds it to the task cache. False (logged) when
    // the insert failed; the cache then never hears of it.
    static bool convertCardToTask(Task &newTaskFromCard, const QString &cardUid);
    static bool convertCardToTask(DbQueue &queue, Task &newTaskFromCard, const QString &cardUid);
    // The card link written into a converted task's comment.
    static QString cardLink(const QString &cardUid);

    // ---- copying (see TaskCopier) ----
    // A copy of a task the user authored / of someone else's task, not stored; the copied file
    // rows, links and files are stored and copied. The caller stores the copy. The names of
    // attachments the copy goes without (never downloaded: fetch them first with
    // TaskAttachmentsFetch) are appended to `leftOutFiles`, for the user to be told.
    Result<Task> copyTask(Database &db, QStringList *leftOutFiles = nullptr) const;
    Result<Task> copyTask(
        Database &db, const DataFolder &folder, QStringList *leftOutFiles = nullptr) const;
    Result<Task> copyNotMyTask(Database &db, QStringList *leftOutFiles = nullptr) const;
    Result<Task> copyNotMyTask(
        Database &db, const DataFolder &folder, QStringList *leftOutFiles = nullptr) const;
    // The copy a finished occurrence keeps, with its attachment copies; writes nothing.
    Result<TaskPartlyCopy> partlyCopyTask(Database &db) const;
    Result<TaskPartlyCopy> partlyCopyTask(Database &db, const DataFolder &folder) const;
    // The check list with every item unticked; an absent list gives the empty text.
    static QString untickedCheckList(const std::optional<QString> &checkList);

    // ---- recurrence ----
    SDSeriesDTO seriesDTO() const;
    // Replaces the rule (resetSeries first: seriesEnd cleared, seriesUsn + 1, usn 0).
    void setSeriesDto(const SDSeriesDTO &dto);
    // The reset state; seriesUsn + 1 and usn 0.
    void resetSeries();
    // The one-line description of the rule (system locale for month and weekday names); none
    // when the task does not repeat.
    std::optional<QString> seriesString() const;
    // Name tables of the recurrence editor and the description.
    static QStringList afterType();
    static QStringList weekCount();
    static QStringList monthNames();
    static QStringList dayOfWeekNames();
    static QStringList shortDayOfWeekNames();
    // For a completed or cancelled repeating task: stores the finished occurrence as a task of
    // its own and moves this task to its next term, all in one transaction (see
    // TaskNextOccurrence). False when no occurrence was made; this object is then unchanged
    // (except that a rule whose seriesEnd has passed is removed in memory).
    [[nodiscard]] bool createNextSeriesTask(QStringList *leftOutFiles = nullptr);
    [[nodiscard]] bool createNextSeriesTask(
        DbQueue &queue, const DataFolder &folder, QStringList *leftOutFiles = nullptr);

protected:
    void nameUpdated() override;
    void commentUpdated() override;
    // A task whose parent link this task's move cut goes to the top level in the task cache too.
    void parentRingCut(const QString &uid) override;

private:
    friend class TaskNextOccurrence;

    // The task cache's nodes, or null when none is installed or this object's steps are muted.
    TaskNodeSink *nodeSink() const;

    TASK_STATUS m_status = TASK_STATUS::NOT_BEGIN;
    qint32 m_statusUsn = 0;
    QString m_customerEmail;
    std::optional<QString> m_performerEmail;
    qint32 m_performerEmailUsn = 0;
    std::optional<QString> m_sharedAccess;
    qint32 m_sharedAccessUsn = 0;
    std::optional<QString> m_checkList;
    qint32 m_checkListUsn = 0;
    std::optional<QString> m_tagUidsStr;
    qint32 m_tagUidsStrUsn = 0;
    double m_orderNew = 0.0;
    qint32 m_orderNewUsn = 0;
    std::optional<QDateTime> m_termBegin;
    std::optional<QDateTime> m_termEnd;
    qint32 m_termUsn = 0;
    std::optional<QString> m_projectUid;
    qint32 m_projectUidUsn = 0;
    std::optional<QString> m_markerUid;
    qint32 m_markerUidUsn = 0;
    bool m_isReaded = false;
    qint32 m_isReadedUsn = 0;
    bool m_isFocused = false;
    qint32 m_isFocusedUsn = 0;
    bool m_isPerformerReaded = false;
    qint32 m_isPerformerReadedUsn = 0;
    qint32 m_customerOrder = 1;
    qint32 m_customerOrderUsn = 0;
    std::optional<QDateTime> m_customerTermBegin;
    std::optional<QDateTime> m_customerTermEnd;
    qint32 m_customerTermUsn = 0;
    std::optional<QString> m_contactUids;
    qint32 m_contactUidsUsn = 0;
    QDateTime m_createTime;
    qint32 m_createTimeUsn = 0;
    std::optional<QDateTime> m_performTime;
    qint32 m_performTimeUsn = 0;
    std::optional<QDateTime> m_completeTime;
    qint32 m_completeTimeUsn = 0;
    std::optional<QDateTime> m_inWorkTime;
    qint32 m_inWorkTimeUsn = 0;
    std::optional<qint32> m_time;
    qint32 m_timeUsn = 0;
    std::optional<qint32> m_plan;
    qint32 m_planUsn = 0;
    TaskSeriesColumns m_series;
    qint32 m_seriesUsn = 0;
    bool m_v1f = false;
    bool m_customerIsCurrentUser = false;
    bool m_performerIsCurrentUser = false;
    bool m_existPerformer = false;
    bool m_existProjectInBase = false;
    bool m_showUnreadInList = false;
    bool m_showFocusInList = false;
    qint32 m_ordinalDayInEra = 0;
    bool m_existUnreadNotCompletedSubtasks = false;
    qint32 m_notCompletedSubtasksCount = 0;
    bool m_existUnreadCompletedSubtasks = false;
    qint32 m_completedSubtasksCount = 0;
    QString m_name_lc;
    std::optional<QString> m_comment_lc;
    std::optional<QDateTime> m_planFireDate;
    // Set while the next occurrence is built on a working copy, so a rolled-back attempt never
    // reaches the task cache.
    bool m_nodeStepsMuted = false;
};

} // namespace velmora
