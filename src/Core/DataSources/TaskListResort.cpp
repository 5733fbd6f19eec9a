#include "Core/DataSources/TaskListResort.h"

#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordEdit.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"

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

Result<QStringList> TaskListResort::rearrange(const SDTaskListDataSource &source,
    const GoesBefore &goesBefore, const DataSourceContext &context)
{
    DbQueue *queue = context.dbQueue();
    if (!queue)
        return Error::database(QStringLiteral("the database is not open"));
    const bool hide = context.hideCompletedTasks();
    std::vector<Task> written;
    // The setters' node steps wait for the commit: a failed re-sort moves no node.
    TasksCacheNodeSink::HeldSteps held;
    // The rows are read, sorted and written in one transaction: the values handed out are those
    // stored at that moment, so an order or a term a sync stored a moment before is sorted with
    // the others instead of being overwritten by values read earlier.
    const Result<QStringList> changed = queue->sync([&](Database &db) -> Result<QStringList> {
        return db.transaction([&](Database &tx) -> Result<QStringList> {
            written.clear();
            Result<std::vector<SDTaskListCellDataForSorting>> read = fetchRows(source, hide, tx);
            if (!read.ok())
                return read.error();
            std::vector<SDTaskListCellDataForSorting> rows = std::move(read.value());
            std::stable_sort(rows.begin(), rows.end(), goesBefore);
            QStringList uids;
            for (size_t i : reassignOrder(rows)) {
                const SDTaskListCellDataForSorting &row = rows[i];
                if (!row.uid)
                    return Error::invalid(QStringLiteral("a re-sort row has no uid"));
                // Any task the list shows takes its new value, whoever wrote it, as a move
                // gives one to a neighbour of any author: the list's SELECT, run in this
                // transaction, is what the user may re-sort.
                const RecordEdit<Task> edit(*row.uid, RecordEdit<Task>::anybody(),
                    [value = row.orderNew()](Task &task) { task.setOrderNew(value); });
                Result<EditResult<Task>> applied = edit.applyIn(tx);
                if (!applied.ok())
                    return applied.error();
                if (!applied->written())
                    continue;
                uids << *row.uid;
                written.push_back(std::move(*applied->stored));
            }
            return uids;
        });
    });
    if (!changed.ok()) {
        VLOG_E(QStringLiteral("re-sort not written: ") + changed.error().detail);
        return changed.error();
    }
    if (changed->isEmpty())
        return changed;
    // Only now that the rows hold the new order do the nodes take it.
    held.commit();
    for (const Task &task : written)
        TaskEdit::followNode(context.cache(), task);
    context.startSync();
    return changed;
}

} // namespace velmora
