#pragma once

#include "Core/DataSources/DataSourceContext.h"

#include <QDateTime>

namespace velmora {

class SDTaskListCellData;

// Moving a task to one whole day (the task list's "to tomorrow"): the task's own term, and the
// author's term when the user is the author, become 00:00:00 to 23:59:59 of the UTC calendar day
// of the date (a wall-clock date: the caller passes the wall-clock now plus a day). The row is
// written in the database's date form with the term counters raised and usn 0; then the node
// takes the terms and its overdue mark, the views refresh and a sync is asked for.
//
// Thread: the GUI thread; runs one statement through the context's database queue (never call
// it inside a block).
class TaskDayMove
{
public:
    // False when the row could not be written (logged): then the node, the views and the sync
    // are left alone.
    [[nodiscard]] static bool setDate(SDTaskListCellData &node, const QDateTime &date,
        const DataSourceContext &context = DataSourceContext());
};

} // namespace velmora
