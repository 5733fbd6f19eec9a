/*
 * Moves one task to a single whole day. The day's bounds come from the date, and a RecordEdit
 * refuses the edit with a localized message unless the task's needAddTaskTag() holds; otherwise it
 * sets the term and ordinal day. TaskEdit runs the edit on the context's database queue and gets
 * the context's startSync as its callback. Afterwards failures are logged and, on a write, the
 * changing lists refresh.
 */
#include "Core/DataSources/TaskDayMove.h"

#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TaskEdit.h"

namespace velmora {

EditOutcome TaskDayMove::setDate(
    const QString &uid, const QDateTime &date, const DataSourceContext &context)
{
    // Both bounds are captured by value into the setter, so it does not depend on `date` once the
    // edit runs.
    const QDateTime begin = SDDataSourceFromTerm::dayBegin(date);
    const QDateTime end = SDDataSourceFromTerm::dayEnd(date);
    DbQueue *queue = context.dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("task not moved to a day: the database is not open"));
        return RecordEdit<Task>::failed(Error::database(QStringLiteral("no database")));
    }
    const RecordEdit<Task> move(
        uid,
        [](const Task &task) -> std::optional<QString> {
            if (task.needAddTaskTag())
                return std::nullopt;
            return SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER();
        },
        [begin, end](Task &task) {
            // The task's own term, and the author's term too when the user wrote the task.
            task.setTerm(begin, end);
            // The ordinal day is derived from `begin`, so it names the same day as the new term.
            task.setOrdinalDayInEra(Task::calcOrigDay(begin));
        });
    const EditResult<Task> moved
        = TaskEdit(*queue, context.cache(), [context] { context.startSync(); }).run(move);
    if (moved.kind == EditOutcome::Kind::Failed)
        VLOG_E(QStringLiteral("task %1 not moved to a day: %2").arg(uid, moved.detail));
    // Refused, Gone and Failed outcomes leave the changing lists as they are; only a written task
    // refreshes them.
    if (moved.written())
        SDChangingList::updateAll(context.center(), context.settings());
    return moved;
}

} // namespace velmora
