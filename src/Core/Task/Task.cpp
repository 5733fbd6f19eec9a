/*
 * Maps one row of the "Tasks" table to a task record and back. createColumns and alterColumns
 * declare its columns by migration version, decode reads them before handing the row to the base,
 * and encode writes them after the base's. Setters pair each synced field with its counter column
 * and mirror the change into the sink that nodeSink returns, which is null while node steps are
 * muted. Ordering, deletion, copying, series text and next occurrences go to helper objects built
 * from TaskServices::current(). Overloads without a DbQueue take DatabaseSetup::dbQueue() and
 * fail, logged, when it is null.
 */
#include "Core/Task/Task.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Files/DataFolder.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/CheckList.h"
#include "Core/Task/TaskCopier.h"
#include "Core/Task/TaskDeletion.h"
#include "Core/Task/TaskKeyMap.h"
#include "Core/Task/TaskNextOccurrence.h"
#include "Core/Task/TaskNodeSink.h"
#include "Core/Task/TaskPartlyCopy.h"
#include "Core/Task/TaskSeriesText.h"
#include "Core/Task/TaskServices.h"
#include "Core/Task/TaskSiblingOrder.h"
#include "Core/Utils/DateUtils.h"

#include <QLocale>

#include <limits>

namespace velmora {

namespace {

// NULL for an absent value and, for the columns that never hold the empty text, for "" too.
QVariant optionalText(const std::optional<QString> &value, bool emptyAsNull)
{
    // With emptyAsNull set, both an absent value and "" become NULL, so an empty performer e-mail
    // reads back as absent. encode passes false only for contactUids and comment_lc, whose empty
    // text is stored as it is.
    if (!value || (emptyAsNull && value->isEmpty()))
        return QVariant();
    return *value;
}

// An absent date (or number, below) is written as NULL, the value the optional readers in decode
// turn back into none.
QVariant optionalDate(const std::optional<QDateTime> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant optionalInt(const std::optional<qint32> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// Reads one column into a field, or returns the error from the enclosing function.
#define TASK_READ(reader, column, field)                                                           \
    do {                                                                                           \
        auto value_ = RowRead::reader(row, column);                                                \
        if (!value_.ok())                                                                          \
            return value_.error();                                                                 \
        field = *value_;                                                                           \
    } while (0)

} // namespace

const Task::Meta &Task::meta()
{
    // A function-local static: it is built once on the first call, its initialisation is
    // thread-safe, and every caller shares it for the rest of the program.
    static const Meta instance {};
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

// Fills resDic for the server exchange: the entity base's keys first, then the task keys from
// TaskKeyMap with the current services. If the base fails, the function returns before any task
// key is added.
Result<void> Task::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // A task's key map reads nearly every member: its memory asked for at once arrives in
    // parallel, where each look-up would otherwise wait for its own cache line in turn.
    if (inDic)
        inDic->prefetch();
    if (Result<void> r = EntityHasChildren::Meta::updateDic(db, inDic, inRow, resDic, resType);
        !r.ok())
        return r;
    return TaskKeyMap::updateDic(db, inDic, inRow, resDic, resType, TaskServices::current());
}

const SDRecord::Meta::UnchangedTest *Task::Meta::unchangedTest() const
{
    return &TaskKeyMap::unchangedTest();
}

// Declares the initial "Tasks" schema after the base's columns. Most synced fields have a
// companion INTEGER NOT NULL DEFAULT 0 counter column; the derived flags and counts near the end
// have none. In-work time, time, plan, plan fire date, focus, shared access and the check list are
// not declared here, only in alterColumns.
void Task::Meta::createColumns(TableDefinition &t) const
{
    EntityHasChildren::Meta::createColumns(t);
    // Default 0 is NOT_BEGIN.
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
    // Default 0 means no recurrence: availableStatusesItems treats any nonzero seriesType as a
    // repeating task.
    t.column(FN_seriesType, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_seriesAfterType, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesAfterCount, QStringLiteral("INTEGER")).notNull().defaults(1);
    t.column(FN_seriesWeekCount, QStringLiteral("INTEGER")).notNull().defaults(1);
    // Monday alone defaults to 1. This is the single weekday that SDSeriesDTO::reset leaves set,
    // so a new row matches a reset rule.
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
    // Nullable: a rule without an end stores NULL here, and decode reads it as an optional date.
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
    // NOT NULL: the constructor fills it from the name, lowercased, and nameUpdated refreshes it.
    t.column(FN_name_lc, QStringLiteral("TEXT")).notNull();
    t.column(FN_comment_lc, QStringLiteral("TEXT"));
}

// Each block matches one version exactly. A call for v3 adds only the v3 columns and nothing of v4
// or later, and a version with no block adds only what the base adds.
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
        // No counter column: the fire date is derived locally by updatePlanFireDate from the
        // status, in-work time, plan and time.
        t.column(FN_planFireDate, QStringLiteral("DATE"));
    }
    if (version == MIGRATION_VERSION::v7) {
        t.column(FN_isFocused, QStringLiteral("BOOLEAN")).notNull().defaults(0);
        t.column(FN_isFocusedUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
        // showFocusInList has no counter column, like showUnreadInList.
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

// ---- making and reading ----

Task::Task(const QString &uid, const QString &name, const QString &customerEmail)
    : Record(uid, name)
    , m_customerEmail(customerEmail)
{
    // With no signed-in login, the new task does not count as the current user's own, whatever the
    // customer e-mail is.
    const std::optional<QString> login = SDUserDefaults::shared().login();
    m_customerIsCurrentUser = login.has_value() && *login == customerEmail;
    // Stored instants are wall-clock dates, as the lists and the server read them.
    m_createTime = TaskServices::current().clock().wallClockNow();
    // Set here because name_lc is NOT NULL in the table; nameUpdated keeps it in step afterwards.
    m_name_lc = name.toLower();
}

Result<void> Task::decode(const Row &row)
{
    // Reads the columns in order and stops at the first that cannot be read, returning its error.
    // Fields read before that point are already overwritten. The base entity's columns come last.
    qint32 status = 0;
    TASK_READ(int32, FN_status, status);
    // The cast does not check the cases: a stored 2 or 42 stays in m_status as it is, and
    // taskStatusTitle gives the empty text for it.
    m_status = static_cast<TASK_STATUS>(status);
    TASK_READ(int32, FN_statusUsn, m_statusUsn);
    TASK_READ(text, FN_customerEmail, m_customerEmail);
    TASK_READ(optionalText, FN_performerEmail, m_performerEmail);
    TASK_READ(int32, FN_performerEmailUsn, m_performerEmailUsn);
    TASK_READ(optionalText, FN_sharedAccess, m_sharedAccess);
    TASK_READ(int32, FN_sharedAccessUsn, m_sharedAccessUsn);
    TASK_READ(optionalText, FN_checkList, m_checkList);
    TASK_READ(int32, FN_checkListUsn, m_checkListUsn);
    TASK_READ(optionalText, FN_tagUidsStr, m_tagUidsStr);
    TASK_READ(int32, FN_tagUidsStrUsn, m_tagUidsStrUsn);
    TASK_READ(real, FN_orderNew, m_orderNew);
    TASK_READ(int32, FN_orderNewUsn, m_orderNewUsn);
    TASK_READ(optionalDate, FN_termBegin, m_termBegin);
    TASK_READ(optionalDate, FN_termEnd, m_termEnd);
    TASK_READ(int32, FN_termUsn, m_termUsn);
    TASK_READ(optionalText, FN_projectUid, m_projectUid);
    TASK_READ(int32, FN_projectUidUsn, m_projectUidUsn);
    TASK_READ(optionalText, FN_markerUid, m_markerUid);
    TASK_READ(int32, FN_markerUidUsn, m_markerUidUsn);
    TASK_READ(boolean, FN_isReaded, m_isReaded);
    TASK_READ(int32, FN_isReadedUsn, m_isReadedUsn);
    TASK_READ(boolean, FN_isFocused, m_isFocused);
    TASK_READ(int32, FN_isFocusedUsn, m_isFocusedUsn);
    TASK_READ(boolean, FN_isPerformerReaded, m_isPerformerReaded);
    TASK_READ(int32, FN_isPerformerReadedUsn, m_isPerformerReadedUsn);
    TASK_READ(int32, FN_customerOrder, m_customerOrder);
    TASK_READ(int32, FN_customerOrderUsn, m_customerOrderUsn);
    TASK_READ(optionalDate, FN_customerTermBegin, m_customerTermBegin);
    TASK_READ(optionalDate, FN_customerTermEnd, m_customerTermEnd);
    TASK_READ(int32, FN_customerTermUsn, m_customerTermUsn);
    TASK_READ(optionalText, FN_contactUids, m_contactUids);
    TASK_READ(int32, FN_contactUidsUsn, m_contactUidsUsn);
    TASK_READ(date, FN_createTime, m_createTime);
    TASK_READ(int32, FN_createTimeUsn, m_createTimeUsn);
    TASK_READ(optionalDate, FN_performTime, m_performTime);
    TASK_READ(int32, FN_performTimeUsn, m_performTimeUsn);
    TASK_READ(optionalDate, FN_completeTime, m_completeTime);
    TASK_READ(int32, FN_completeTimeUsn, m_completeTimeUsn);
    TASK_READ(optionalDate, FN_inWorkTime, m_inWorkTime);
    TASK_READ(int32, FN_inWorkTimeUsn, m_inWorkTimeUsn);
    TASK_READ(optionalInt32, FN_time, m_time);
    TASK_READ(int32, FN_timeUsn, m_timeUsn);
    TASK_READ(optionalInt32, FN_plan, m_plan);
    TASK_READ(int32, FN_planUsn, m_planUsn);
    // The integer series columns are read by position from TaskSeriesColumns::fields(). setValue
    // stores each at the same index that encode later reads with value(i).
    for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i) {
        Result<qint32> value
            = RowRead::int32(row, QLatin1String(TaskSeriesColumns::fields()[i].column));
        if (!value.ok())
            return value.error();
        m_series.setValue(i, *value);
    }
    // The end date goes into the same series struct, but it is read separately as a nullable date.
    TASK_READ(optionalDate, FN_seriesEnd, m_series.seriesEnd);
    TASK_READ(int32, FN_seriesUsn, m_seriesUsn);
    TASK_READ(boolean, FN_v1f, m_v1f);
    TASK_READ(boolean, FN_customerIsCurrentUser, m_customerIsCurrentUser);
    TASK_READ(boolean, FN_performerIsCurrentUser, m_performerIsCurrentUser);
    TASK_READ(boolean, FN_existPerformer, m_existPerformer);
    TASK_READ(boolean, FN_existProjectInBase, m_existProjectInBase);
    TASK_READ(boolean, FN_showUnreadInList, m_showUnreadInList);
    TASK_READ(boolean, FN_showFocusInList, m_showFocusInList);
    TASK_READ(int32, FN_ordinalDayInEra, m_ordinalDayInEra);
    TASK_READ(boolean, FN_existUnreadNotCompletedSubtasks, m_existUnreadNotCompletedSubtasks);
    TASK_READ(int32, FN_notCompletedSubtasksCount, m_notCompletedSubtasksCount);
    TASK_READ(boolean, FN_existUnreadCompletedSubtasks, m_existUnreadCompletedSubtasks);
    TASK_READ(int32, FN_completedSubtasksCount, m_completedSubtasksCount);
    TASK_READ(text, FN_name_lc, m_name_lc);
    TASK_READ(optionalText, FN_comment_lc, m_comment_lc);
    TASK_READ(optionalDate, FN_planFireDate, m_planFireDate);
    // The base is decoded only after every task column has been read without error.
    return EntityHasChildren::decode(row);
}

#undef TASK_READ

// Writes the base's columns, then the task's. Booleans are written as 1 or 0 and absent optionals
// as NULL. The series columns use a name list built once, in the order of
// TaskSeriesColumns::fields().
void Task::encode(ColumnValues &to) const
{
    EntityHasChildren::encode(to);
    // The raw number is written, so a value without a case that decode kept goes back unchanged.
    to.put(key<FN_status>(), taskStatusRaw(m_status));
    to.put(key<FN_statusUsn>(), m_statusUsn);
    to.put(key<FN_customerEmail>(), m_customerEmail);
    to.put(key<FN_performerEmail>(), optionalText(m_performerEmail, true));
    to.put(key<FN_performerEmailUsn>(), m_performerEmailUsn);
    to.put(key<FN_tagUidsStr>(), optionalText(m_tagUidsStr, true));
    to.put(key<FN_tagUidsStrUsn>(), m_tagUidsStrUsn);
    to.put(key<FN_orderNew>(), m_orderNew);
    to.put(key<FN_orderNewUsn>(), m_orderNewUsn);
    to.put(key<FN_termBegin>(), optionalDate(m_termBegin));
    to.put(key<FN_termEnd>(), optionalDate(m_termEnd));
    to.put(key<FN_termUsn>(), m_termUsn);
    to.put(key<FN_projectUid>(), optionalText(m_projectUid, true));
    to.put(key<FN_projectUidUsn>(), m_projectUidUsn);
    to.put(key<FN_markerUid>(), optionalText(m_markerUid, true));
    to.put(key<FN_markerUidUsn>(), m_markerUidUsn);
    to.put(key<FN_isReaded>(), m_isReaded ? 1 : 0);
    to.put(key<FN_isReadedUsn>(), m_isReadedUsn);
    to.put(key<FN_isPerformerReaded>(), m_isPerformerReaded ? 1 : 0);
    to.put(key<FN_isPerformerReadedUsn>(), m_isPerformerReadedUsn);
    to.put(key<FN_customerOrder>(), m_customerOrder);
    to.put(key<FN_customerOrderUsn>(), m_customerOrderUsn);
    to.put(key<FN_customerTermBegin>(), optionalDate(m_customerTermBegin));
    to.put(key<FN_customerTermEnd>(), optionalDate(m_customerTermEnd));
    to.put(key<FN_customerTermUsn>(), m_customerTermUsn);
    // emptyAsNull is false here and for comment_lc: "" is stored as "", and only an absent value
    // becomes NULL.
    to.put(key<FN_contactUids>(), optionalText(m_contactUids, false));
    to.put(key<FN_contactUidsUsn>(), m_contactUidsUsn);
    to.put(key<FN_createTime>(), m_createTime);
    to.put(key<FN_createTimeUsn>(), m_createTimeUsn);
    to.put(key<FN_performTime>(), optionalDate(m_performTime));
    to.put(key<FN_performTimeUsn>(), m_performTimeUsn);
    to.put(key<FN_completeTime>(), optionalDate(m_completeTime));
    to.put(key<FN_completeTimeUsn>(), m_completeTimeUsn);
    // Column names made once: a task is encoded for every write and every node it builds.
    static const QStringList seriesColumns = [] {
        QStringList names;
        for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i)
            names << QLatin1String(TaskSeriesColumns::fields()[i].column);
        return names;
    }();
    // Index i pairs the i-th column name with m_series.value(i), the same order decode used with
    // setValue.
    for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i)
        to.put(seriesColumns[i], m_series.value(i));
    to.put(key<FN_seriesEnd>(), optionalDate(m_series.seriesEnd));
    to.put(key<FN_seriesUsn>(), m_seriesUsn);
    to.put(key<FN_v1f>(), m_v1f ? 1 : 0);
    to.put(key<FN_customerIsCurrentUser>(), m_customerIsCurrentUser ? 1 : 0);
    to.put(key<FN_performerIsCurrentUser>(), m_performerIsCurrentUser ? 1 : 0);
    to.put(key<FN_existPerformer>(), m_existPerformer ? 1 : 0);
    to.put(key<FN_existProjectInBase>(), m_existProjectInBase ? 1 : 0);
    to.put(key<FN_showUnreadInList>(), m_showUnreadInList ? 1 : 0);
    to.put(key<FN_ordinalDayInEra>(), m_ordinalDayInEra);
    to.put(key<FN_existUnreadNotCompletedSubtasks>(), m_existUnreadNotCompletedSubtasks ? 1 : 0);
    to.put(key<FN_notCompletedSubtasksCount>(), m_notCompletedSubtasksCount);
    to.put(key<FN_existUnreadCompletedSubtasks>(), m_existUnreadCompletedSubtasks ? 1 : 0);
    to.put(key<FN_completedSubtasksCount>(), m_completedSubtasksCount);
    to.put(key<FN_name_lc>(), m_name_lc);
    to.put(key<FN_comment_lc>(), optionalText(m_comment_lc, false));
    to.put(key<FN_inWorkTime>(), optionalDate(m_inWorkTime));
    to.put(key<FN_inWorkTimeUsn>(), m_inWorkTimeUsn);
    to.put(key<FN_time>(), optionalInt(m_time));
    to.put(key<FN_timeUsn>(), m_timeUsn);
    to.put(key<FN_plan>(), optionalInt(m_plan));
    to.put(key<FN_planUsn>(), m_planUsn);
    to.put(key<FN_planFireDate>(), optionalDate(m_planFireDate));
    to.put(key<FN_isFocused>(), m_isFocused ? 1 : 0);
    to.put(key<FN_isFocusedUsn>(), m_isFocusedUsn);
    to.put(key<FN_showFocusInList>(), m_showFocusInList ? 1 : 0);
    to.put(key<FN_sharedAccess>(), optionalText(m_sharedAccess, true));
    to.put(key<FN_sharedAccessUsn>(), m_sharedAccessUsn);
    to.put(key<FN_checkList>(), optionalText(m_checkList, true));
    to.put(key<FN_checkListUsn>(), m_checkListUsn);
}

// ---- change tracking ----

TaskNodeSink *Task::nodeSink() const
{
    // Every setter below asks this first. While node steps are muted, or when the current services
    // have no sink, the record changes but no cached node is touched.
    return m_nodeStepsMuted ? nullptr : TaskServices::current().nodes();
}

// Checks run in order. No node for this task gives noNode. The same parent, or the task itself,
// gives unchanged. An unknown target gives noNode, and a target among the task's descendants gives
// underItself. Example: with A over B over C, moving A under C returns underItself, because C
// descends from A. A null target skips the target checks and moves the task to the top.
Task::ParentMove Task::setParentUidNewParent(const std::optional<QString> &newParentUid)
{
    TaskNodeSink *nodes = nodeSink();
    if (!nodes || !nodes->hasNode(uid()))
        return ParentMove::noNode;
    if (newParentUid == parentUid() || newParentUid == uid())
        return ParentMove::unchanged;
    if (newParentUid) {
        if (!nodes->hasNode(*newParentUid))
            return ParentMove::noNode;
        if (nodes->descendantUids(uid()).contains(*newParentUid))
            return ParentMove::underItself;
    }
    // The record changes before the cache. A failed cache move is only logged, and the result is
    // still moved.
    setParentUid(newParentUid);
    if (!nodes->moveNode(uid(), newParentUid))
        VLOG_W(QStringLiteral("task %1 was not moved in the task cache").arg(uid()));
    return ParentMove::moved;
}

// Moves cutUid's cached node to the top. The record's own parentUid is not changed here, and the
// move's result is ignored.
void Task::parentRingCut(const QString &cutUid)
{
    // False only for a task without a node (a draft), which no list shows.
    if (TaskNodeSink *nodes = nodeSink())
        (void)nodes->moveNode(cutUid, std::nullopt);
}

void Task::nameUpdated()
{
    // The lowercased copy is recomputed before the cache hears of the new name, so the stored
    // name_lc matches what the cache shows.
    m_name_lc = name().toLower();
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setName(uid(), name());
}

void Task::commentUpdated()
{
    // An absent comment gives an absent comment_lc. The cache's comment flag is true only for a
    // non-empty comment, so "" counts as no comment there.
    m_comment_lc = comment() ? std::optional<QString>(comment()->toLower()) : std::nullopt;
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setExistComment(uid(), comment().has_value() && !comment()->isEmpty());
}

void Task::setStatus(TASK_STATUS status)
{
    // An equal status returns early, so neither the cache nor the counter moves; raiseCounter runs
    // only on a real change.
    if (m_status == status)
        return;
    m_status = status;
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setStatus(uid(), status);
    raiseCounter(m_statusUsn);
}

void Task::setPerformerEmail(const std::optional<QString> &value)
{
    if (m_performerEmail == value)
        return;
    m_performerEmail = value;
    // existPerformer is true only for a performer who is set and differs from the author. With
    // author "a" and performer "a" it is false, and clearing the performer makes it false too.
    m_existPerformer = value.has_value() && *value != m_customerEmail;
    // Both absent count as equal: a cleared performer while nobody is signed in is "me".
    m_performerIsCurrentUser = SDUserDefaults::shared().login() == value;
    raiseCounter(m_performerEmailUsn);
    // The cache receives the whole record only after the performer, both flags and the counter are
    // set, so it sees all of them together.
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setPerformer(*this);
}

void Task::setSharedAccess(const std::optional<QString> &value)
{
    // The cache hears of the value only when changeTracked returns true for m_sharedAccess and its
    // counter. The setters down to setIsPerformerReaded follow the same pattern.
    if (changeTracked(m_sharedAccess, value, m_sharedAccessUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setSharedAccess(uid(), value);
}

void Task::setCheckList(const std::optional<QString> &value)
{
    if (changeTracked(m_checkList, value, m_checkListUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setCheckList(uid(), value.value_or(QString()));
}

void Task::setTagUidsStr(const std::optional<QString> &value)
{
    if (changeTracked(m_tagUidsStr, value, m_tagUidsStrUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setTagUidsStr(uid(), value);
}

void Task::setOrderNew(double value)
{
    if (changeTracked(m_orderNew, value, m_orderNewUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setOrderNew(uid(), value);
}

void Task::setProjectUid(const std::optional<QString> &value)
{
    if (changeTracked(m_projectUid, value, m_projectUidUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setProjectUid(uid(), value);
}

void Task::setMarkerUid(const std::optional<QString> &value)
{
    if (changeTracked(m_markerUid, value, m_markerUidUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setMarkerUid(uid(), value);
}

// Unlike the changeTracked setters, this raises the read counter through setIsReadedUsn, stopping
// at the qint32 maximum instead of overflowing. It then sets the record's usn to 0 before telling
// the cache.
void Task::setIsReaded(bool value)
{
    if (m_isReaded == value)
        return;
    m_isReaded = value;
    // Raising the read counter is itself a tracked change, which raises isFocusedUsn as well.
    if (m_isReadedUsn < std::numeric_limits<qint32>::max())
        setIsReadedUsn(m_isReadedUsn + 1);
    setUsn(0);
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setIsReaded(uid(), m_isReaded);
}

void Task::setIsReadedUsn(qint32 value)
{
    // An equal value returns early. Any other value also raises isFocusedUsn, so the read and
    // focus counters move together.
    if (m_isReadedUsn == value)
        return;
    m_isReadedUsn = value;
    raiseCounter(m_isFocusedUsn);
}

void Task::setIsFocused(bool value)
{
    if (changeTracked(m_isFocused, value, m_isFocusedUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setIsFocused(uid(), m_isFocused);
}

void Task::setIsPerformerReaded(bool value)
{
    if (changeTracked(m_isPerformerReaded, value, m_isPerformerReadedUsn))
        if (TaskNodeSink *nodes = nodeSink())
            nodes->setIsPerformerReaded(uid(), m_isPerformerReaded);
}

// ---- server key map ----

Result<void> Task::updateSeriesFields(
    const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic, RESULT_TYPE resType)
{
    return TaskKeyMap::updateSeriesFields(inDic, inRow, resDic, resType);
}

const std::array<TaskSeriesColumns::Field, TaskSeriesColumns::kFieldCount> &Task::seriesFields()
{
    return TaskSeriesColumns::fields();
}

// ---- statuses ----

std::vector<TaskStatusSelectItem> Task::availableStatusesItems() const
{
    using S = TASK_STATUS;
    // Builds the status choices by role: author and performer both the current user, author only,
    // or performer only. With neither, the list stays empty. Example: own task, no recurrence,
    // status IN_WORK gives NOT_BEGIN, PAUSED, CANCELLED, COMPLETED, NOTE.
    const bool repeating = m_series.seriesType != 0;
    // isRepeat needs both a recurrence and a term start. A repeating task without a term gives
    // items with isRepeat false.
    const bool isRepeat = repeating && m_termBegin.has_value();
    std::vector<S> statuses;
    if (m_customerIsCurrentUser && m_performerIsCurrentUser)
        statuses = { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::CANCELLED, S::COMPLETED };
    else if (m_customerIsCurrentUser)
        statuses = { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::CANCELLED, S::REFINE, S::COMPLETED };
    else if (m_performerIsCurrentUser)
        statuses = { S::NOT_BEGIN, S::IN_WORK, S::PAUSED, S::REJECTED, S::READY };
    // NOTE is offered only to the author, and only for a task without a recurrence.
    if (m_customerIsCurrentUser && !repeating)
        statuses.push_back(S::NOTE);

    std::vector<TaskStatusSelectItem> items;
    bool currentRemoved = false;
    for (S status : statuses) {
        // Only the first occurrence of the current status is dropped; every other status is passed
        // on with the same isRepeat.
        if (!currentRemoved && status == m_status) {
            currentRemoved = true;
            continue;
        }
        items.push_back(TaskStatusSelectItem { status, isRepeat });
    }
    return items;
}

// ---- terms ----

std::pair<std::optional<QDateTime>, std::optional<QDateTime>> Task::convertTerm(
    const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd,
    bool dateEnabled, bool timeEnabled)
{
    // No start, or dates turned off, clears both ends. With times on, a missing end becomes the
    // start. Otherwise both ends widen to whole UTC days: a start at 15:30 UTC with no end gives
    // that day from 00:00:00 to 23:59:59 UTC, the shape isFullDayTask recognises.
    if (!termBegin || !dateEnabled)
        return { std::nullopt, std::nullopt };
    if (timeEnabled)
        return { termBegin, termEnd ? termEnd : termBegin };
    const QDate beginDay = termBegin->toUTC().date();
    const QDate endDay = (termEnd ? *termEnd : *termBegin).toUTC().date();
    return { QDateTime(beginDay, QTime(0, 0, 0), QTimeZone::utc()),
        QDateTime(endDay, QTime(23, 59, 59), QTimeZone::utc()) };
}

// When the current user is the author, the author's term is also set if it differs. An unchanged
// term returns before any setter or cache call.
void Task::setTerm(
    const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd)
{
    if (termBegin == m_termBegin && termEnd == m_termEnd)
        return;
    setTermBegin(termBegin);
    setTermEnd(termEnd);
    if (m_customerIsCurrentUser
        && (m_customerTermBegin != termBegin || m_customerTermEnd != termEnd)) {
        setCustomerTermBegin(termBegin);
        setCustomerTermEnd(termEnd);
    }
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setTerm(*this);
}

// Converts, stores, recomputes ordinalDayInEra, then tells the cache again. The inner setTerm told
// it before recalcOrigDate, or not at all when the term was unchanged.
void Task::setTerm(const std::optional<QDateTime> &termBegin,
    const std::optional<QDateTime> &termEnd, bool dateEnabled, bool timeEnabled)
{
    const auto [begin, end] = convertTerm(termBegin, termEnd, dateEnabled, timeEnabled);
    setTerm(begin, end);
    recalcOrigDate();
    if (TaskNodeSink *nodes = nodeSink())
        nodes->setTerm(*this);
}

// A task with no start or no end counts as full-day. Otherwise the ends must be exactly 00:00:00
// and 23:59:59 UTC, as convertTerm writes them when times are off.
bool Task::isFullDayTask() const
{
    if (!m_termBegin || !m_termEnd)
        return true;
    const QTime begin = m_termBegin->toUTC().time();
    const QTime end = m_termEnd->toUTC().time();
    return begin.hour() == 0 && begin.minute() == 0 && begin.second() == 0 && end.hour() == 23
        && end.minute() == 59 && end.second() == 59;
}

bool Task::isOverdue() const
{
    // Measured against the start of today on the current services' wall clock.
    return isOverdue(DateUtils::startOfDay(TaskServices::current().clock().wallClockNow()));
}

// The task's own term decides when it has both ends: the task is overdue if its end is before
// todayStart. Without it, the author's term counts only when the current user is the performer and
// not the author. In every other case the result is false.
bool Task::isOverdue(const QDateTime &todayStart) const
{
    if (m_termBegin && m_termEnd)
        return *m_termEnd < todayStart;
    if (m_customerTermBegin && m_customerTermEnd && !m_customerIsCurrentUser
        && m_performerIsCurrentUser)
        return *m_customerTermEnd < todayStart;
    return false;
}

qint32 Task::calcOrigDay(const QDateTime &date)
{
    // Uses the day number of the UTC calendar date, so neither the time of day nor the local zone
    // moves it.
    return static_cast<qint32>(DateUtils::ordinalDayInEra(date.toUTC().date()));
}

// The first match wins. Author-only tasks get 0. A performer uses the term start, an author uses
// the author's term start, and a performer without a term falls back to the author's term start.
// Anything else gets 0. Example: a performer-only task with no term but an author's start gets
// that start's day.
void Task::recalcOrigDate()
{
    if (m_customerIsCurrentUser && !m_performerIsCurrentUser)
        m_ordinalDayInEra = 0;
    else if (m_performerIsCurrentUser && m_termBegin)
        m_ordinalDayInEra = calcOrigDay(*m_termBegin);
    else if (m_customerIsCurrentUser && m_customerTermBegin)
        m_ordinalDayInEra = calcOrigDay(*m_customerTermBegin);
    else if (m_performerIsCurrentUser && m_customerTermBegin)
        m_ordinalDayInEra = calcOrigDay(*m_customerTermBegin);
    else
        m_ordinalDayInEra = 0;
}

void Task::updatePlanFireDate()
{
    updatePlanFireDate(TaskServices::current().clock().wallClockNow());
}

void Task::updatePlanFireDate(const QDateTime &wallClockNow)
{
    // The fire date is cleared first, so every early return below leaves none.
    m_planFireDate.reset();
    // Only an IN_WORK task with an in-work time and a positive plan gets a fire date.
    if (m_status != TASK_STATUS::IN_WORK || !m_inWorkTime || !m_plan || *m_plan <= 0)
        return;
    // Remaining seconds are the plan less the time spent, or the whole plan when no positive time
    // is recorded. For example, plan 3600 and time 600 from in-work time T fire at T + 3000 s;
    // with time 3600 nothing is left and the date stays none.
    const qint64 remaining
        = (!m_time || *m_time <= 0) ? qint64(*m_plan) : qint64(*m_plan) - *m_time;
    if (remaining <= 0)
        return;
    const QDateTime fire = m_inWorkTime->addSecs(remaining);
    // A fire time at or before now is dropped rather than stored.
    if (fire > wallClockNow)
        m_planFireDate = fire;
}

// ---- sibling order ----

Result<double> Task::calcNextOrderNew(
    bool asc, const std::optional<QString> &parentUid, Database &db)
{
    return TaskSiblingOrder::calcNextOrderNew(asc, parentUid, db);
}

double Task::calcNextOrderNew(bool asc, const std::optional<QString> &parentUid, DbQueue &queue)
{
    // A failure, or a null queue in the overload below, is logged and yields 1.0 instead of a
    // computed order.
    const Result<double> r = queue.sync(
        [&](Database &db) { return TaskSiblingOrder::calcNextOrderNew(asc, parentUid, db); });
    if (!r.ok()) {
        VLOG_E(QStringLiteral("calcNextOrderNew failed: ") + r.error().detail);
        return 1.0;
    }
    return *r;
}

double Task::calcNextOrderNew(bool asc, const std::optional<QString> &parentUid)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("calcNextOrderNew: the database is not open"));
        return 1.0;
    }
    return calcNextOrderNew(asc, parentUid, *queue);
}

Result<std::optional<Task>> Task::prevTaskWithSameParentByNewOrder(Database &db) const
{
    return TaskSiblingOrder::neighbour(*this, TaskSiblingOrder::Side::Before, db);
}

Result<std::optional<Task>> Task::nextTaskWithSameParentByNewOrder(Database &db) const
{
    return TaskSiblingOrder::neighbour(*this, TaskSiblingOrder::Side::After, db);
}

Result<void> Task::recalculateOrderNewForInsertTasks(int count, Database &db)
{
    return TaskSiblingOrder::renumber(*this, count, db);
}

// insertBefore and insertAfter differ only in the side passed to TaskSiblingOrder::move.
Result<void> Task::insertBefore(const Task *task, Database &db)
{
    return TaskSiblingOrder::move(*this, task, TaskSiblingOrder::Side::Before, db);
}

Result<void> Task::insertAfter(const Task *task, Database &db)
{
    return TaskSiblingOrder::move(*this, task, TaskSiblingOrder::Side::After, db);
}

// ---- deletion ----

bool Task::removeTaskAndOtherData(const QStringList &uids, bool needUpdate)
{
    // An empty list succeeds at once, without needing an open database.
    if (uids.isEmpty())
        return true;
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("failed remove task with error = the database is not open"));
        return false;
    }
    return removeTaskAndOtherData(*queue, DataFolder::shared(), uids, needUpdate);
}

bool Task::removeTaskAndOtherData(
    DbQueue &queue, const DataFolder &folder, const QStringList &uids, bool needUpdate)
{
    // A TaskDeletion built from the queue, the folder and the current services does the work, and
    // its result is returned as it is.
    return TaskDeletion(queue, folder, TaskServices::current())
        .removeTaskAndOtherData(uids, needUpdate);
}

// ---- creation ----

QString Task::cardLink(const QString &cardUid)
{
    // The card uid, wrapped in braces, is appended to the fixed link prefix. convertCardToTask
    // stores this text as the new task's comment.
    return QStringLiteral("vl://card?{") + cardUid + QLatin1Char('}');
}

bool Task::convertCardToTask(Task &newTaskFromCard, const QString &cardUid)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("convertCardToTask: the database is not open"));
        return false;
    }
    return convertCardToTask(*queue, newTaskFromCard, cardUid);
}

bool Task::convertCardToTask(DbQueue &queue, Task &newTaskFromCard, const QString &cardUid)
{
    // Prepares the task before storing it: the comment becomes the card's link, the task is marked
    // read, and without a performer the author becomes the performer. These changes stay on the
    // passed task even if storing then fails.
    Task &task = newTaskFromCard;
    task.setComment(cardLink(cardUid));
    task.setIsReaded(true);
    if (!task.performerEmail())
        task.setPerformerEmail(task.customerEmail());
    // The setting is passed as the asc flag of calcNextOrderNew, with no parent, so it decides
    // where among the top-level tasks the new order falls.
    const bool toBottom = SDUserDefaults::shared().boolValue(SETTINGS_KEY::addingTasksToBottom);
    const TaskServices &services = TaskServices::current();

    // Order, insert and cache add run in one queue.sync block, so the order is computed on the
    // same database the insert writes to. Any step's error ends the block, and the function logs
    // it and returns false.
    const Result<void> stored = queue.sync([&](Database &db) -> Result<void> {
        const Result<double> order = TaskSiblingOrder::calcNextOrderNew(toBottom, std::nullopt, db);
        if (!order.ok())
            return order.error();
        task.setOrderNew(*order);
        if (Result<void> r = task.insert(db); !r.ok())
            return r;
        // Only a stored task enters the cache: a cached task without a row would vanish from
        // the lists at the next reload and could not be edited meanwhile.
        if (TaskNodeSink *nodes = services.nodes())
            nodes->addNewTask(task, &db);
        return {};
    });
    if (!stored.ok()) {
        VLOG_E(QStringLiteral("convertCardToTask(newTaskFromCard:cardUid:) insert failed: ")
            + stored.error().detail);
        return false;
    }
    return true;
}

// ---- copying ----

Result<Task> Task::copyTask(Database &db, QStringList *leftOutFiles) const
{
    // Overloads without a folder use DataFolder::shared(). Every copy goes through a TaskCopier
    // built with the current services' clock, and leftOutFiles is passed through unchanged.
    return copyTask(db, DataFolder::shared(), leftOutFiles);
}

Result<Task> Task::copyTask(Database &db, const DataFolder &folder, QStringList *leftOutFiles) const
{
    return TaskCopier(folder, TaskServices::current().clock()).copyTask(*this, db, leftOutFiles);
}

Result<Task> Task::copyNotMyTask(Database &db, QStringList *leftOutFiles) const
{
    return copyNotMyTask(db, DataFolder::shared(), leftOutFiles);
}

Result<Task> Task::copyNotMyTask(
    Database &db, const DataFolder &folder, QStringList *leftOutFiles) const
{
    return TaskCopier(folder, TaskServices::current().clock())
        .copyNotMyTask(*this, db, leftOutFiles);
}

Result<TaskPartlyCopy> Task::partlyCopyTask(Database &db) const
{
    return partlyCopyTask(db, DataFolder::shared());
}

Result<TaskPartlyCopy> Task::partlyCopyTask(Database &db, const DataFolder &folder) const
{
    return TaskCopier(folder, TaskServices::current().clock()).partlyCopyTask(*this, db);
}

QString Task::untickedCheckList(const std::optional<QString> &checkList)
{
    // Entry by entry: a text replace would also turn a name line starting with "1" that follows
    // a blank line, or a box like "10", into something else.
    return CheckList::unticked(checkList);
}

// ---- recurrence ----

SDSeriesDTO Task::seriesDTO() const
{
    return SDSeriesDTO::fromColumns(m_series);
}

// resetSeries runs first, so seriesUsn is raised even when the rule equals the stored one. Then
// every series column is replaced by the rule's columns.
void Task::setSeriesDto(const SDSeriesDTO &dto)
{
    resetSeries();
    m_series = dto.toColumns();
}

void Task::resetSeries()
{
    // Replaces every series column with the reset state and raises seriesUsn, even when the rule
    // was already in its reset state.
    m_series = TaskSeriesColumns::resetState();
    raiseCounter(m_seriesUsn);
}

std::optional<QString> Task::seriesString() const
{
    // The series text and the month and weekday names use QLocale::system(), not the text keys
    // used for status titles.
    return TaskSeriesText::seriesString(m_series, QLocale::system());
}

// afterType and weekCount take no locale, unlike the month and weekday names below.
QStringList Task::afterType()
{
    return TaskSeriesText::afterTypeNames();
}

QStringList Task::weekCount()
{
    return TaskSeriesText::weekCountNames();
}

QStringList Task::monthNames()
{
    return TaskSeriesText::monthNames(QLocale::system());
}

QStringList Task::dayOfWeekNames()
{
    return TaskSeriesText::dayOfWeekNames(QLocale::system());
}

QStringList Task::shortDayOfWeekNames()
{
    return TaskSeriesText::shortDayOfWeekNames(QLocale::system());
}

bool Task::createNextSeriesTask(QStringList *leftOutFiles)
{
    // Without an open database this logs and returns false. Otherwise a TaskNextOccurrence built
    // from the queue, the shared data folder and the current services makes the next task of the
    // series.
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("createNextSeriesTask: the database is not open"));
        return false;
    }
    return createNextSeriesTask(*queue, DataFolder::shared(), leftOutFiles);
}

bool Task::createNextSeriesTask(DbQueue &queue, const DataFolder &folder, QStringList *leftOutFiles)
{
    return TaskNextOccurrence(queue, folder, TaskServices::current())
        .createNextSeriesTask(*this, leftOutFiles);
}

} // namespace velmora
