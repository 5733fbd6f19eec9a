#include "Core/DataSources/TaskDayMove.h"

#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Task/TASK_STATUS.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"

namespace velmora {

bool TaskDayMove::setDate(
    SDTaskListCellData &node, const QDateTime &date, const DataSourceContext &context)
{
    const QDateTime begin = SDDataSourceFromTerm::dayBegin(date);
    const QDateTime end = SDDataSourceFromTerm::dayEnd(date);
    const qint32 day = Task::calcOrigDay(begin);
    const bool authoredByUser = node.getCustomerIsCurrentUser();

    DbQueue *queue = context.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("task not moved to a day: the database is not open"));
        return false;
    }
    // Dates are bound, so they are stored in the form every date column holds.
    // The counters rise as the record setters raise them, above the server's number even for a
    // term the server sent as not set.
    QString sql = QStringLiteral("update tasks set termBegin = ?, termEnd = ?, ordinalDayInEra = "
                                 "?, termUsn = %1, ")
                      .arg(SDRecord::raisedDatedCounterSql(Task::FN_termUsn));
    QVariantList args { begin, end, day };
    if (authoredByUser) {
        sql += QStringLiteral("customerTermBegin = ?, customerTermEnd = ?, customerTermUsn = %1, ")
                   .arg(SDRecord::raisedDatedCounterSql(Task::FN_customerTermUsn));
        args << begin << end;
    }
    sql += QStringLiteral("usn = 0 where uid = ?");
    args << node.getUid();

    const Result<int> written = queue->sync([&](Database &db) -> Result<int> {
        const Result<void> r = db.execute(sql, args);
        if (!r.ok())
            return r.error();
        return db.changes();
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("task ") + node.getUid() + QStringLiteral(" not moved to a day: ")
            + written.error().detail);
        return false;
    }
    if (written.value() == 0) {
        VLOG_W(QStringLiteral("task ") + node.getUid()
            + QStringLiteral(" not moved to a day: no stored row"));
        return false;
    }

    // The own term is now complete, so the node is overdue exactly when the task is unfinished
    // and the day has passed (the rule of the lists' overdue column).
    const SDTaskListCellDataItem item = node.getCellDataItem();
    const bool finished = item.status == qint32(TASK_STATUS::COMPLETED)
        || item.status == qint32(TASK_STATUS::CANCELLED)
        || (!item.customerIsCurrentUser && item.performerIsCurrentUser
            && (item.status == qint32(TASK_STATUS::READY)
                || item.status == qint32(TASK_STATUS::REJECTED)));
    const bool overdue = !finished && end < context.startOfToday();
    node.setTerm(begin, end,
        authoredByUser ? std::optional<QDateTime>(begin) : item.customerTermBegin,
        authoredByUser ? std::optional<QDateTime>(end) : item.customerTermEnd, overdue);

    SDChangingList::updateAll(context.center(), context.settings());
    context.startSync();
    return true;
}

} // namespace velmora
