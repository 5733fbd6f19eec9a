#include "Core/DataSources/SDTaskListDataSource.h"

#include "Core/DataSources/LikePattern.h"
#include "Core/Log/Log.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

namespace velmora {

namespace {

const QString kTitleNotImplemented = QStringLiteral("title() has not been implemented");

QString rearrangeColumns()
{
    return QStringLiteral(
        "t.createTime as createTime, m.orderInt as markerOrderInt, t.orderNew as orderNew, "
        "t.uid as uid, t.parentUid as parentUid, t.orderNewUsn as orderNewUsn, t.usn as usn, ");
}

QString commonTail()
{
    return QStringLiteral(
        "t.id as id, t.termBegin as termBegin, t.termEnd as termEnd, t.customerTermBegin as "
        "customerTermBegin, t.customerTermEnd as customerTermEnd, t.customerIsCurrentUser as "
        "customerIsCurrentUser, t.parentUid as parentUid, t.collapsed as collapsed");
}

// The display columns; the overdue column takes today's start twice.
TaskListSql displayColumns(bool hideCompletedTasks, const QDateTime &startOfToday)
{
    TaskListSql columns;
    columns << QStringLiteral(
        "t.isReaded as isReaded, t.isFocused as isFocused, t.isPerformerReaded as "
        "isPerformerReaded, t.inWorkTime as inWorkTime, t.time as time, t.plan as plan, "
        "t.seriesType <> 0 as isRepeatTask,t.uid as uid, t.name as name, t.orderNew as orderNew, "
        "t.checkList as checkList, t.status as status, t.tagUidsStr as tagUidsStr, t.markerUid "
        "as markerUid, (t.comment not null and t.comment != '') as existComment, ");
    // Whether a task has chat messages or files: the answer of "t.uid in (select taskUid from
    // TaskMessages)" (and TaskFiles), NULLs included, from the connection's function that keeps
    // the set of those uids in a hash set while no row and no commit could have changed it
    // (OwnerUidSets). Without an index on taskUid, the plain "in (select ...)" makes SQLite
    // build a b-tree of every taskUid for each statement, which costs a list over all tasks
    // more than the rest of its SELECT and is paid again at every keystroke of a search; a
    // subquery correlated with each row ("select Count(*) > 0 ... where tm.taskUid = t.uid")
    // scans the whole table per listed task (see bench/task_lists.cpp).
    columns << QStringLiteral(
        "vl_task_has('messages', t.uid) as existMessages, vl_task_has('files', t.uid) as "
        "existAttachments, t.performerIsCurrentUser as "
        "performerIsCurrentUser, t.existPerformer as existPerformer, ");
    // The node's overdue test follows the same expression (TasksCache::overdueExpression).
    columns.sql
        += QLatin1Char(' ') + TasksCache::overdueExpression() + QStringLiteral(" as isOverdue,");
    columns.binds << startOfToday << startOfToday;
    columns << (hideCompletedTasks
            ? QStringLiteral("notCompletedSubtasksCount")
            : QStringLiteral("(notCompletedSubtasksCount + completedSubtasksCount)"))
            << QStringLiteral(" as childrenCount, ")
            << (hideCompletedTasks
                       ? QStringLiteral("existUnreadNotCompletedSubtasks")
                       : QStringLiteral(
                           "(existUnreadNotCompletedSubtasks or existUnreadCompletedSubtasks)"))
            << QStringLiteral(" as existUnreadSubtasks, ")
            << QStringLiteral("t.customerEmail as customerLogin, ")
            << QStringLiteral("t.performerEmail as performerLogin, ") << commonTail();
    return columns;
}

} // namespace

SDTaskListDataSource::SDTaskListDataSource(DataSourceContext context)
    : m_context(std::move(context))
{ }

SDTaskListDataSource::~SDTaskListDataSource() = default;

std::optional<QString> SDTaskListDataSource::filterStr() const
{
    std::lock_guard lock(m_mutex);
    return m_filterStr;
}

void SDTaskListDataSource::setFilterStr(const std::optional<QString> &filter)
{
    std::lock_guard lock(m_mutex);
    m_filterStr = filter;
}

bool SDTaskListDataSource::isEqual(const SDTaskListDataSource &other) const
{
    return this == &other;
}

QString SDTaskListDataSource::title() const
{
    VLOG_E(kTitleNotImplemented);
    return QString();
}

void SDTaskListDataSource::setTitle(const QString &)
{
    VLOG_E(kTitleNotImplemented);
}

QString SDTaskListDataSource::itentity() const
{
    return className();
}

QString SDTaskListDataSource::className() const
{
    return QStringLiteral("SDTaskListDataSource");
}

TaskListSql SDTaskListDataSource::additionalConditionWithPrifixT() const
{
    return {};
}

QString SDTaskListDataSource::notCompletedCondition()
{
    return QStringLiteral(" not (t.status = 1 or t.status = 7 or ( t.customerIsCurrentUser = 0 and "
                          "t.performerIsCurrentUser = 1 and (t.status = 5 or t.status = 8) ) ) ");
}

TaskListSql SDTaskListDataSource::nothing()
{
    return { QStringLiteral(" 0 "), {} };
}

TaskListSql SDTaskListDataSource::sql(bool hideCompletedTasks,
    const std::optional<QString> &parentUid, bool forRearange, bool allFields,
    const std::optional<QString> &uniqueFields) const
{
    const std::optional<QString> filter = filterStr();

    // Which tasks: the filter, a parent's children, or the kind's own condition.
    TaskListSql selection;
    if (filter && !filter->isEmpty()) {
        const QString pattern = LikePattern::contains(filter->toLower());
        selection << QStringLiteral("( t.name_lc like ? escape '\\' or t.comment_lc like ? "
                                    "escape '\\' )");
        selection.binds << pattern << pattern;
    } else if (filter) {
        selection << QStringLiteral(" t.id = -12312 ");
    } else if (parentUid) {
        selection << QStringLiteral(" t.parentUid = ? ");
        selection.binds << *parentUid;
    } else {
        selection = additionalConditionWithPrifixT();
        // Only the base has no condition, and it is no list: it selects nothing rather than
        // leaving a statement that ends in "and".
        if (selection.isEmpty())
            selection = nothing();
    }

    TaskListSql columns;
    if (allFields && forRearange)
        columns << rearrangeColumns() << commonTail();
    else if (allFields)
        columns = displayColumns(hideCompletedTasks, m_context.startOfToday());
    else
        columns << (uniqueFields ? *uniqueFields : QStringLiteral("t.uid as uid "));

    TaskListSql statement;
    statement << QStringLiteral("select ") << columns << QStringLiteral(" from Tasks t ")
              << QStringLiteral(" left join Users customer on customer.login = t.customerEmail ");
    if (allFields) {
        if (forRearange)
            statement << QStringLiteral(" left join Markers m on m.uid = t.markerUid ");
        statement << QStringLiteral(" left join Users performer on performer.login = "
                                    "t.performerEmail and t.customerEmail <> t.performerEmail ")
                  << QStringLiteral(" left join UserPhotos customerPhoto on customer.uid = "
                                    "customerPhoto.userUid  ")
                  << QStringLiteral(" left join UserPhotos performerPhoto on performer.uid = "
                                    "performerPhoto.userUid  ");
    }
    if (addProjectsToSql())
        statement << QStringLiteral(
            " left join Projects t_project on t.projectUid = t_project.uid  ");
    statement << QStringLiteral(" where ") << QStringLiteral(" t.isTempEntity == 0 ");
    if (hideCompletedTasks)
        statement << QStringLiteral(" and") << notCompletedCondition();
    statement << QStringLiteral(" and ") << selection;
    statement << QStringLiteral(" group by t.id ")
              << QStringLiteral(" order by t.customerIsCurrentUser ")
              << (m_context.addingTasksToBottom() ? QStringLiteral("asc") : QStringLiteral("desc"))
              << QStringLiteral(", customer.orderInt, customer.title, t.orderNew, t.name ");
    return statement;
}

bool SDTaskListDataSource::canAddTasks() const
{
    return !filterStr().has_value();
}

bool SDTaskListDataSource::canAddTasksChildren() const
{
    return !filterStr().has_value();
}

void SDTaskListDataSource::setDefaultValues(Task &) const
{ }

bool SDTaskListDataSource::taskEnteredInDataSource(const QString &) const
{
    return false;
}

SDDataSourceIcon SDTaskListDataSource::getDataSourceIcon() const
{
    return {};
}

std::shared_ptr<SDTaskListCellData> SDTaskListDataSource::cachedNode(const QString &uid) const
{
    return m_context.cache().getUnsafeTaskData(uid);
}

} // namespace velmora
