#include "Core/DataSources/TaskListResort.h"

#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <algorithm>

namespace velmora {

Result<std::vector<SDTaskListCellDataForSorting>> TaskListResort::fetchRows(
    const SDTaskListDataSource &source, bool hideCompletedTasks, Database &db)
{
    const TaskListSql statement = source.sql(hideCompletedTasks, std::nullopt, true, true);
    std::vector<SDTaskListCellDataForSorting> rows;
    const Result<void> read = db.forEach(statement.sql, statement.binds, [&rows](const Row &row) {
        Result<SDTaskListCellDataForSorting> record = SDTaskListCellDataForSorting::fromRow(row);
        if (record.ok())
            rows.push_back(std::move(record.value()));
        else
            VLOG_E(QStringLiteral("re-sort row skipped: ") + record.error().detail);
        return true;
    });
    if (!read.ok())
        return read.error();
    return rows;
}

std::vector<size_t> TaskListResort::reassignOrder(std::vector<SDTaskListCellDataForSorting> &rows)
{
    std::vector<double> pool;
    pool.reserve(rows.size());
    for (const SDTaskListCellDataForSorting &row : rows)
        pool.push_back(row.orderNew());
    std::sort(pool.begin(), pool.end());

    std::vector<size_t> changed;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].orderNew() != pool[i]) {
            rows[i].setOrderNew(pool[i]);
            changed.push_back(i);
        }
    }
    return changed;
}

bool TaskListResort::writeOrder(
    const std::vector<SDTaskListCellDataForSorting> &changed, const DataSourceContext &context)
{
    if (changed.empty())
        return true;
    DbQueue *queue = context.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("re-sort not written: the database is not open"));
        return false;
    }
    const Result<void> written = queue->inTransaction([&](Database &db) -> Result<void> {
        for (const SDTaskListCellDataForSorting &row : changed) {
            if (!row.id)
                return Error::invalid(QStringLiteral("a re-sort row has no id"));
            const Result<void> r = db.execute(
                QStringLiteral("update tasks set orderNew = ?, orderNewUsn = orderNewUsn + 1, "
                               "usn = 0 where id = ?"),
                { row.orderNew(), *row.id });
            if (!r.ok())
                return r.error();
        }
        return {};
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("re-sort not written: ") + written.error().detail);
        return false;
    }

    // Only now that the rows hold the new order do the nodes take it.
    TasksCache &cache = context.cache();
    for (const SDTaskListCellDataForSorting &row : changed) {
        if (const auto node = cache.getUnsafeTaskData(row.uid))
            node->setOrderNew(row.orderNew());
    }
    context.startSync();
    return true;
}

Result<QStringList> TaskListResort::rearrange(const SDTaskListDataSource &source,
    const GoesBefore &goesBefore, const DataSourceContext &context)
{
    DbQueue *queue = context.dbQueue();
    if (!queue)
        return Error::database(QStringLiteral("the database is not open"));
    const bool hide = context.hideCompletedTasks();
    Result<std::vector<SDTaskListCellDataForSorting>> read
        = queue->sync([&](Database &db) { return fetchRows(source, hide, db); });
    if (!read.ok())
        return read.error();

    std::vector<SDTaskListCellDataForSorting> rows = std::move(read.value());
    std::stable_sort(rows.begin(), rows.end(), goesBefore);
    const std::vector<size_t> positions = reassignOrder(rows);

    std::vector<SDTaskListCellDataForSorting> changed;
    QStringList uids;
    changed.reserve(positions.size());
    for (size_t i : positions) {
        changed.push_back(rows[i]);
        if (rows[i].uid)
            uids << *rows[i].uid;
    }
    if (!writeOrder(changed, context))
        return Error::database(QStringLiteral("the new order could not be written"));
    return uids;
}

} // namespace velmora
