#pragma once

#include "Core/DataSources/DataSourceContext.h"
#include "Core/Records/RecordEdit.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// Moving a task to one whole day (the task list's "to tomorrow"): the task's own term, and the
// author's term when the user is the author, become 00:00:00 to 23:59:59 of the UTC calendar day
// of the date (a wall-clock date: the caller passes the wall-clock now plus a day), with the
// term counters raised and usn 0; then the node takes the terms and its overdue mark, the views
// refresh and a sync is asked for.
//
// Only the task's author or performer schedules it (as the task panel's term picker): a task
// merely shared with the user is refused, with the reason in the user's language. The right is
// judged on the task as stored, in the same transaction as the write (RecordEdit).
//
// Thread: a worker; enters the context's database queue (never call it inside a block).
class TaskDayMove
{
public:
    // Written, Refused, Gone or Failed (logged); nothing but Written changes the node, the views
    // or asks for a sync.
    static EditOutcome setDate(const QString &uid, const QDateTime &date,
        const DataSourceContext &context = DataSourceContext());
};

} // namespace velmora
