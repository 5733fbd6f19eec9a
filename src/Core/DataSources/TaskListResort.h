#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/DataSources/SDTaskListCellDataForSorting.h"
#include "Core/Utils/Result.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace velmora {

class Database;
class SDTaskListDataSource;

// The re-sort of a task list by term, marker or creation time: the list's tasks (every level)
// keep their set of orderNew values, handed out again in the new order, and the changed ones
// are written with their change counters.
//
// One transaction reads the list's rows, sorts them and writes the changed values, each task
// through the shared edit (RecordEdit: its row as stored, only orderNew with its counter
// written): the re-sort works on the rows as stored when it writes, never on values read
// earlier. The cached nodes take their new order only after the commit. A failed write changes
// no row and no node and asks for no sync.
//
// Thread: runs the SQL through the context's database queue on the calling thread (never call
// it inside a block); the nodes lock themselves.
class TaskListResort
{
public:
    using GoesBefore = std::function<bool(
        const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b)>;

    // The rows of the list's re-sort SELECT, in the list's order. A row that cannot be read is
    // logged and skipped.
    static Result<std::vector<SDTaskListCellDataForSorting>> fetchRows(
        const SDTaskListDataSource &source, bool hideCompletedTasks, Database &db);

    // `rows`, already in their new order, take the pool of their orderNew values sorted
    // ascending, position by position. Returns the positions of the rows whose value changed.
    static std::vector<size_t> reassignOrder(std::vector<SDTaskListCellDataForSorting> &rows);

    // The whole re-sort of `source`: read its rows (with the setting hideCompletedTasks), sort
    // them stably by `goesBefore`, hand the values out and write the changed ones. The uids whose
    // order changed (the screen re-sorts its outline for them; empty: nothing was written and no
    // sync asked for), or the error of the read or the write (a failed write is already logged).
    static Result<QStringList> rearrange(const SDTaskListDataSource &source,
        const GoesBefore &goesBefore, const DataSourceContext &context);
};

} // namespace velmora
