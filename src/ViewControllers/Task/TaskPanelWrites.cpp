#include "ViewControllers/Task/TaskPanelWrites.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/RowView.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Records/LoginList.h"
#include "Core/Task/Task.h"
#include "Core/Task/TaskAttachments.h"
#include "Core/Task/TaskServices.h"
#include "Core/Task/TaskStatusChange.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TaskEdit.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Core/Utils/DateUtils.h"
#include "ViewControllers/Task/OwnBatchChanges.h"
#include "ViewControllers/Task/TaskRights.h"

#include <QHash>
#include <QSet>

#include <limits>

namespace velmora {

namespace {

QString panelNotSaved()
{
    return SDLoc::STR_TASKPANEL_NOT_SAVED();
}

QString leftUnchanged(int skipped)
{
    // The translations write the count as "%@", as the other formats do.
    QString text = SDLoc::STR_TASKPANEL_SOME_LEFT_UNCHANGED();
    return text.replace(QStringLiteral("%@"), QString::number(skipped));
}

// A list text as the statements store it: never NULL, "" for none.
QString listText(const QStringList &entries)
{
    const QString joined = LoginList::join(entries);
    return joined.isEmpty() ? QStringLiteral("") : joined;
}

// A task of a batch that changes a column or the focus, as read for it: the columns its right
// is judged on and the columns the change may touch, with their counters, and nothing else.
struct MarkedTask
{
    QString uid;
    TaskRights::Ownership ownership;
    qint32 usn = 0;
    bool isReaded = false;
    qint32 isReadedUsn = 0;
    bool isFocused = false;
    qint32 isFocusedUsn = 0;
    bool isPerformerReaded = false;
    qint32 isPerformerReadedUsn = 0;
    // The batch's own column and its counter; none when the batch changes no column.
    std::optional<QString> value;
    qint32 valueUsn = 0;
};

// The selected tasks as stored, in one statement however many there are (the uids go bound, as
// one JSON array): their ownership, read and focus marks and `column` (a column name of this
// class's own, never outside text; empty: none).
Result<std::vector<MarkedTask>> readMarked(Database &db, const QStringList &uids, const QString &column)
{
    std::vector<MarkedTask> tasks;
    if (uids.isEmpty())
        return tasks;
    QString sql = QStringLiteral("select uid, %1, usn, isReaded, isReadedUsn, isFocused, "
                                 "isFocusedUsn, isPerformerReaded, isPerformerReadedUsn")
                      .arg(QLatin1String(TaskRights::ownershipColumns));
    if (!column.isEmpty())
        sql += QStringLiteral(", %1, %1Usn").arg(column);
    sql += QStringLiteral(" from Tasks where uid in (select value from json_each(?))");
    const Result<void> read = db.forEachView(sql, { Task::jsonArrayText(uids) },
        [&](const RowView &row) {
            MarkedTask task;
            task.uid = row.text(0).value_or(QString());
            task.ownership.author = row.boolean(1).value_or(false);
            task.ownership.performer = row.boolean(2).value_or(false);
            task.usn = row.int32(3).value_or(0);
            task.isReaded = row.boolean(4).value_or(false);
            task.isReadedUsn = row.int32(5).value_or(0);
            task.isFocused = row.boolean(6).value_or(false);
            task.isFocusedUsn = row.int32(7).value_or(0);
            task.isPerformerReaded = row.boolean(8).value_or(false);
            task.isPerformerReadedUsn = row.int32(9).value_or(0);
            if (!column.isEmpty()) {
                task.value = row.text(10);
                task.valueUsn = row.int32(11).value_or(0);
            }
            tasks.push_back(std::move(task));
            return true;
        });
    if (!read.ok())
        return read.error();
    return tasks;
}

// The tasks in selection order (the database returns them in its own), each once.
std::vector<MarkedTask> inOrder(std::vector<MarkedTask> tasks, const QStringList &uids)
{
    QHash<QString, size_t> at;
    for (size_t i = 0; i < tasks.size(); ++i)
        at.insert(tasks[i].uid, i);
    std::vector<MarkedTask> ordered;
    ordered.reserve(tasks.size());
    QSet<QString> seen;
    for (const QString &uid : uids) {
        const auto it = at.constFind(uid);
        if (it == at.constEnd() || seen.contains(uid))
            continue;
        seen.insert(uid);
        ordered.push_back(std::move(tasks[*it]));
    }
    return ordered;
}

// A field's counter after an edit here, as the record setters raise it
// (EntityWithUsn::raiseCounter): from the magnitude of a dated field's mark, held at the
// largest 32-bit value.
qint32 raised(qint32 counter)
{
    counter = SDRecord::datedCounter(counter);
    return counter < std::numeric_limits<qint32>::max() ? counter + 1 : counter;
}

// The read marks the panel sets, by the setters' rule (Task::setIsReaded, setIsPerformerReaded):
// the read counter's raise is itself a change and raises the focus counter.
void markRead(MarkedTask &task)
{
    if (!task.isReaded) {
        task.isReaded = true;
        if (task.isReadedUsn < std::numeric_limits<qint32>::max()) {
            ++task.isReadedUsn;
            task.isFocusedUsn = raised(task.isFocusedUsn);
        }
    }
    if (!task.isPerformerReaded) {
        task.isPerformerReaded = true;
        task.isPerformerReadedUsn = raised(task.isPerformerReadedUsn);
    }
}

// Writes the columns `after` changed from `before` and usn 0 with them; nothing when none
// changed. False: nothing to write.
Result<bool> writeChanged(Database &db, const MarkedTask &before, const MarkedTask &after,
    const QString &column)
{
    QStringList sets;
    QVariantList args;
    const auto put = [&](const QString &name, const QVariant &value) {
        sets << name + QStringLiteral(" = ?");
        args << value;
    };
    if (!column.isEmpty() && after.value != before.value) {
        put(column, after.value ? QVariant(*after.value) : QVariant());
        put(column + QStringLiteral("Usn"), after.valueUsn);
    }
    const auto putChanged = [&](const QString &name, auto MarkedTask::*field) {
        if (after.*field != before.*field)
            put(name, after.*field);
    };
    putChanged(Task::FN_isFocused, &MarkedTask::isFocused);
    putChanged(Task::FN_isFocusedUsn, &MarkedTask::isFocusedUsn);
    putChanged(Task::FN_isReaded, &MarkedTask::isReaded);
    putChanged(Task::FN_isReadedUsn, &MarkedTask::isReadedUsn);
    putChanged(Task::FN_isPerformerReaded, &MarkedTask::isPerformerReaded);
    putChanged(Task::FN_isPerformerReadedUsn, &MarkedTask::isPerformerReadedUsn);
    if (sets.isEmpty())
        return false;
    if (before.usn != 0)
        put(Task::FN_usn, 0);
    args << before.uid;
    if (Result<void> r = db.execute(
            QStringLiteral("update Tasks set %1 where uid = ?").arg(sets.join(QStringLiteral(", "))), args);
        !r.ok())
        return r.error();
    return true;
}

void markRead(Task &task)
{
    task.setIsReaded(true);
    task.setIsPerformerReaded(true);
}

// One transaction: reads the selected tasks as stored, in one statement, with only the columns
// their right and the change need (their ownership, read and focus marks and `column`; empty:
// none); `change` returns false for a task the user may not change (it is skipped), or changes
// it by the setters' rule; each changed task is marked read and only the columns that differ
// are written, with usn 0. The cached nodes follow after the commit.
TaskPanelOutcome changeMarks(const DataSourceContext &context, const QStringList &uids,
    const QString &column, const std::function<bool(MarkedTask &)> &change)
{
    DbQueue *queue = context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    TaskPanelOutcome outcome;
    std::vector<MarkedTask> written;
    const Result<void> stored = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            outcome.skipped = 0;
            written.clear();
            // The tasks as stored in this transaction: the right is judged on them, and what
            // a sync stored a moment ago in their other columns is never touched.
            Result<std::vector<MarkedTask>> tasks = readMarked(tx, uids, column);
            if (!tasks.ok())
                return tasks.error();
            for (const MarkedTask &before : inOrder(std::move(*tasks), uids)) {
                MarkedTask after = before;
                if (!change(after)) {
                    ++outcome.skipped;
                    continue;
                }
                markRead(after);
                Result<bool> changed = writeChanged(tx, before, after, column);
                if (!changed.ok())
                    return changed.error();
                if (*changed)
                    written.push_back(std::move(after));
            }
            return {};
        });
    });
    if (!stored.ok()) {
        VLOG_E(QStringLiteral("the batch %1 was not stored: %2")
                   .arg(column.isEmpty() ? QStringLiteral("focus") : column, stored.error().detail));
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    // The lists follow only what was stored.
    TasksCache &cache = context.cache();
    for (const MarkedTask &task : written) {
        outcome.changedUids << task.uid;
        const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(task.uid);
        if (!node)
            continue;
        if (column == Task::FN_markerUid)
            node->setMarkerUid(task.value);
        else if (column == Task::FN_projectUid)
            node->setProjectUid(task.value);
        else if (column == Task::FN_tagUidsStr)
            node->setTagUidsStr(task.value);
        else if (column == Task::FN_sharedAccess)
            node->setSharedAccess(task.value);
        if (node->getIsFocused() != task.isFocused)
            node->setIsFocused(task.isFocused);
        node->setIsReaded(task.isReaded);
        node->setIsPerformerReaded(task.isPerformerReaded);
    }
    outcome.written = !written.empty();
    if (outcome.skipped > 0)
        outcome.message = leftUnchanged(outcome.skipped);
    return outcome;
}

} // namespace

TaskPanelOutcome TaskPanelOutcome::refused(const QString &message)
{
    TaskPanelOutcome outcome;
    outcome.ok = false;
    outcome.message = message;
    return outcome;
}

TaskPanelOutcome TaskPanelOutcome::failure(const QString &message)
{
    TaskPanelOutcome outcome = refused(message);
    outcome.failed = true;
    return outcome;
}

void TaskPanelWrites::derivePerformerFlags(Task &task, const std::optional<QString> &login)
{
    const std::optional<QString> &email = task.performerEmail();
    task.setExistPerformer(email.has_value() && *email != task.customerEmail());
    task.setPerformerIsCurrentUser(login == email);
}

TaskPanelWrites::TaskPanelWrites(DataSourceContext context)
    : m_context(std::move(context))
{ }

// ---- the shown task, or the task a picker was opened for ----

void TaskPanelWrites::readTask(Task &task)
{
    if (task.isReaded())
        return;
    task.setIsReaded(true);
    task.setShowUnreadInList(false);
    if (!task.isPerformerReaded())
        task.setIsPerformerReaded(true);
}

TaskPanelOutcome TaskPanelWrites::edit(const QString &uid, const RecordEdit<Task>::Check &check,
    const std::function<void(Task &)> &change)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(EditOutcome::failedMessage());
    int drafts = 0;
    const RecordEdit<Task> edit(uid, check, [&](Task &task, Database &db) -> Result<void> {
        // The task's attachments added as drafts become real with it.
        if (Result<void> r = db.execute(QStringLiteral("update TaskFiles set isTempEntity = 0 "
                                                       "where isTempEntity = 1 and taskUid = ?"),
                { uid });
            !r.ok())
            return r;
        drafts = db.changes();
        task.setIsTempEntity(false);
        if (change)
            change(task);
        readTask(task);
        return {};
    });
    const EditResult<Task> result = TaskEdit(*queue, m_context.cache()).run(edit);
    TaskPanelOutcome outcome;
    switch (result.kind) {
    case EditOutcome::Kind::Written:
        outcome.written = true;
        outcome.changedUids << uid;
        outcome.stored = result.stored;
        return outcome;
    case EditOutcome::Kind::Unchanged:
        outcome.written = drafts > 0;
        outcome.stored = result.stored;
        return outcome;
    case EditOutcome::Kind::Refused:
        return TaskPanelOutcome::refused(result.message);
    case EditOutcome::Kind::Gone:
        return TaskPanelOutcome::failure(result.message);
    case EditOutcome::Kind::Failed:
        break;
    }
    VLOG_E(QStringLiteral("task %1 was not stored: %2").arg(uid, result.detail));
    TaskPanelOutcome failed = TaskPanelOutcome::failure(result.message);
    failed.mayClear = result.mayClear;
    failed.reason = result.reason;
    return failed;
}

std::optional<QString> TaskPanelWrites::storedName(const QString &uid)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return std::nullopt;
    const Result<QVariant> name = queue->sync([&](Database &db) {
        return db.fetchValue(QStringLiteral("select name from Tasks where uid = ?"), { uid });
    });
    if (!name.ok() || !name->isValid())
        return std::nullopt;
    return name->toString();
}

std::optional<TaskPanelWrites::ParentLink> TaskPanelWrites::parentLink(const QString &parentUid)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue || parentUid.isEmpty())
        return std::nullopt;
    const Result<std::optional<Row>> row = queue->sync([&](Database &db) {
        return db.fetchOne(
            QStringLiteral("select id, name, customerIsCurrentUser from tasks where uid = ?"),
            { parentUid });
    });
    if (!row.ok() || !row->has_value() || (*row)->isNull(QStringLiteral("id")))
        return std::nullopt;
    return ParentLink { (*row)->int64(QStringLiteral("id")),
        (*row)->optionalText(QStringLiteral("name")),
        (*row)->int64(QStringLiteral("customerIsCurrentUser")) != 0 };
}

std::optional<SDTaskPropertiesData> TaskPanelWrites::record(qint64 taskId)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return std::nullopt;
    return SDTaskPropertiesData::fetch(*queue, taskId);
}

TaskPanelOutcome TaskPanelWrites::assignCopy(
    const QString &uid, const std::optional<QString> &performerLogin)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(SDLoc::STR_TASKPANEL_NOT_ASSIGNED());

    const bool toBottom = m_context.addingTasksToBottom();
    QStringList leftOut;
    std::optional<Task> copy;
    QString refusal;
    bool gone = false;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            // The task as stored now: the right and the copy both follow it.
            Result<std::optional<Task>> stored = Task::fetchOneWithUid(tx, uid);
            if (!stored.ok())
                return stored.error();
            if (!*stored) {
                gone = true;
                return {};
            }
            const Task &shown = **stored;
            if (!TaskRights::mayReassign(shown)) {
                refusal = SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER();
                return {};
            }
            // The user's own task is copied as it is; someone else's becomes the user's own.
            Result<Task> made = shown.canEdit()
                ? shown.copyTask(tx, m_context.dataFolder(), &leftOut)
                : shown.copyNotMyTask(tx, m_context.dataFolder(), &leftOut);
            if (!made.ok())
                return made.error();
            Task &task = made.value();
            task.setParentUid(shown.uid());
            task.setPerformerEmail(performerLogin);
            task.setCustomerIsCurrentUser(true);
            TaskPanelWrites::derivePerformerFlags(task, m_context.login());
            Result<double> order = Task::calcNextOrderNew(toBottom, task.parentUid(), tx);
            if (!order.ok())
                return order.error();
            task.setOrderNew(*order);
            if (Result<void> r = task.insert(tx); !r.ok())
                return r;
            copy = std::move(task);
            return {};
        });
    });
    if (written.ok() && gone)
        return TaskPanelOutcome::failure(EditOutcome::goneMessage());
    if (written.ok() && !refusal.isEmpty())
        return TaskPanelOutcome::refused(refusal);
    if (!written.ok() || !copy) {
        VLOG_E(QStringLiteral("the copy of task %1 was not stored: %2")
                   .arg(uid, written.ok() ? QString() : written.error().detail));
        return TaskPanelOutcome::failure(SDLoc::STR_TASKPANEL_NOT_ASSIGNED());
    }
    // Only a stored copy enters the cache.
    m_context.cache().addNewTask(*copy, nullptr);
    TaskPanelOutcome outcome;
    outcome.written = true;
    outcome.navigatorChanged = true;
    outcome.newTaskUid = copy->uid();
    outcome.leftOutFiles = leftOut;
    outcome.changedUids << copy->uid();
    return outcome;
}

// ---- batches ----

TaskPanelOutcome TaskPanelWrites::batch(const QStringList &uids,
    const RecordEdit<Task>::Check &check,
    const std::function<Result<void>(Task &, Database &, qsizetype)> &change,
    const std::function<void()> &afterCommit, bool ownChange)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &uid : uids) {
        if (seen.contains(uid))
            continue;
        seen.insert(uid);
        distinct << uid;
    }
    // Each task before and after its change, for the selection's own record once stored.
    std::vector<std::pair<TaskStatusChange::Seen, TaskStatusChange::Seen>> changed(
        size_t(distinct.size()));
    std::vector<RecordEdit<Task>> edits;
    for (const QString &uid : distinct) {
        const qsizetype at = qsizetype(edits.size());
        edits.emplace_back(
            uid, check, [change, at, &changed](Task &task, Database &db) -> Result<void> {
                const TaskStatusChange::Seen before = TaskStatusChange::seenOf(task);
                Result<void> done = change(task, db, at);
                changed[size_t(at)] = { before, TaskStatusChange::seenOf(task) };
                return done;
            });
    }
    const std::vector<EditResult<Task>> results
        = TaskEdit(*queue, m_context.cache()).runAll(edits, afterCommit);
    TaskPanelOutcome outcome;
    // Refusals that say why (not a missing right), each told once.
    QStringList reasons;
    for (size_t i = 0; i < results.size(); ++i) {
        const EditResult<Task> &result = results[i];
        switch (result.kind) {
        case EditOutcome::Kind::Written:
            outcome.changedUids << edits[i].uid();
            if (m_own && ownChange)
                m_own->record(edits[i].uid(), changed[i].first, changed[i].second);
            break;
        case EditOutcome::Kind::Refused:
            if (result.message.isEmpty())
                ++outcome.skipped;
            else if (!reasons.contains(result.message))
                reasons << result.message;
            break;
        case EditOutcome::Kind::Failed:
            VLOG_E(QStringLiteral("the batch was not stored: ") + result.detail);
            return TaskPanelOutcome::failure(result.reason.isEmpty()
                    ? panelNotSaved()
                    : panelNotSaved() + QLatin1Char(' ') + result.reason);
        case EditOutcome::Kind::Unchanged:
        case EditOutcome::Kind::Gone:
            break;
        }
    }
    outcome.written = !outcome.changedUids.isEmpty();
    if (outcome.skipped > 0)
        reasons.prepend(leftUnchanged(outcome.skipped));
    outcome.message = reasons.join(QLatin1Char(' '));
    return outcome;
}

namespace {

RecordEdit<Task>::Check skipUnless(bool (*may)(const Task &))
{
    return [may](const Task &task) -> std::optional<QString> {
        if (may(task))
            return std::nullopt;
        return QString();
    };
}

} // namespace

TaskPanelOutcome TaskPanelWrites::setStatus(
    const QStringList &uids, TASK_STATUS status, const QHash<QString, TaskStatusChange::Seen> &seen)
{
    const QDateTime now = DateUtils::localDate(m_context.clock());
    const DataFolder &folder = m_context.dataFolder();
    // A finished repeating task moves on to its next occurrence, as the list's own status
    // action does; the kept occurrences join the lists once the batch is stored.
    std::vector<std::optional<TaskNextOccurrence::Made>> next(size_t(uids.size()));
    std::vector<std::optional<Task>> moved(size_t(uids.size()));
    TasksCache &cache = m_context.cache();
    TaskPanelOutcome outcome = batch(
        uids,
        [status, &seen, own = m_own](const Task &task) -> std::optional<QString> {
            // Already so: nothing to write, and nothing to tell.
            if (task.status() == status)
                return std::nullopt;
            // A task that changed after its row was seen (a choice made twice before the first
            // was stored: a repeating task already on its next occurrence) is left as it is;
            // what the selection itself stored since (its term) is no change of that kind.
            const auto shown = seen.constFind(task.uid());
            if (shown != seen.constEnd()
                && !TaskStatusChange::stillAsSeen(
                    task, own ? own->carried(task.uid(), *shown) : *shown))
                return SDLoc::STR_TASKLIST_STATUS_CHANGED_MEANWHILE();
            if (TaskRights::maySetStatus(task, status))
                return std::nullopt;
            return QString();
        },
        [&](Task &task, Database &db, qsizetype at) -> Result<void> {
            std::optional<TaskNextOccurrence::Made> &made = next[size_t(at)];
            made.reset();
            if (Result<void> r = TaskStatusChange::apply(
                    task, status, now, db, folder, TaskServices::current(), &made);
                !r.ok())
                return r;
            moved[size_t(at)] = task;
            return {};
        },
        [&] {
            for (size_t i = 0; i < next.size(); ++i)
                if (next[i] && moved[i]) {
                    cache.addNewTask(*moved[i], nullptr);
                    cache.addNewTask(next[i]->kept, nullptr);
                }
        },
        // A status chosen twice before the first was stored is refused on purpose (a repeating
        // task would end two occurrences): a status batch is never carried through.
        false);
    if (!outcome.ok) {
        for (const std::optional<TaskNextOccurrence::Made> &made : next)
            if (made)
                TaskAttachments::removeCopiedFiles(made->copied);
        return outcome;
    }
    for (const std::optional<TaskNextOccurrence::Made> &made : next)
        if (made && !made->leftOutFiles.isEmpty())
            outcome.leftOutFiles += made->leftOutFiles;
    outcome.navigatorChanged = outcome.written;
    outcome.playDone = TaskStatusChange::isDone(status) && outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setPerformer(
    const QStringList &uids, const std::optional<Employee> &employee)
{
    const std::optional<QString> login = m_context.login();
    TaskPanelOutcome outcome = batch(uids, skipUnless(&TaskRights::mayAssignOrSchedule),
        [&](Task &task, Database &, qsizetype) -> Result<void> {
            task.setPerformerEmail(
                employee ? std::optional<QString>(employee->login) : task.customerEmail());
            TaskPanelWrites::derivePerformerFlags(task, login);
            markRead(task);
            return {};
        });
    if (outcome.ok && employee) {
        // The list's row shows the chosen performer's photo at once.
        TasksCache &cache = m_context.cache();
        for (const QString &uid : outcome.changedUids)
            if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid))
                if (node->getExistPerformer())
                    node->setPerformer(node->getExistPerformer(), node->getPerformerIsCurrentUser(),
                        node->getPerformerEmail(), employee->imageFile);
    }
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setTerm(const QStringList &uids, const Term &term)
{
    TaskPanelOutcome outcome = batch(uids, skipUnless(&TaskRights::mayAssignOrSchedule),
        [&](Task &task, Database &, qsizetype) -> Result<void> {
            task.setTerm(term.begin, term.end, term.dateEnabled, term.timeEnabled);
            markRead(task);
            return {};
        });
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setColumn(
    const QStringList &uids, const QString &column, const QString &value)
{
    return changeMarks(m_context, uids, column, [&value](MarkedTask &task) -> bool {
        if (!TaskRights::mayEdit(task.ownership))
            return false;
        if (task.value != value) {
            task.value = value;
            task.valueUsn = raised(task.valueUsn);
        }
        return true;
    });
}

TaskPanelOutcome TaskPanelWrites::setMarker(
    const QStringList &uids, const std::optional<QString> &markerUid)
{
    if (!markerUid)
        return {};
    return setColumn(uids, Task::FN_markerUid, *markerUid);
}

TaskPanelOutcome TaskPanelWrites::setProject(
    const QStringList &uids, const std::optional<QString> &projectUid)
{
    if (!projectUid)
        return {};
    TaskPanelOutcome outcome = setColumn(uids, Task::FN_projectUid, *projectUid);
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setTags(const QStringList &uids, const QStringList &tagUids)
{
    return setColumn(uids, Task::FN_tagUidsStr, listText(tagUids));
}

TaskPanelOutcome TaskPanelWrites::setSharedAccess(const QStringList &uids, const QStringList &logins)
{
    TaskPanelOutcome outcome = setColumn(uids, Task::FN_sharedAccess, listText(logins));
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::toggleFocus(const QStringList &uids)
{
    // The focus mark is the user's own (everybody may); each task's flips on its own, so a
    // mixed selection stays mixed.
    TaskPanelOutcome outcome = changeMarks(m_context, uids, QString(), [](MarkedTask &task) -> bool {
        task.isFocused = !task.isFocused;
        task.isFocusedUsn = raised(task.isFocusedUsn);
        return true;
    });
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::remove(const QStringList &uids)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    // The deletion itself deletes only the user's own tasks; this read names them and counts
    // the others for the message.
    Result<std::vector<MarkedTask>> tasks
        = queue->sync([&](Database &db) { return readMarked(db, uids, QString()); });
    if (!tasks.ok()) {
        VLOG_E(QStringLiteral("the tasks to delete could not be read: ") + tasks.error().detail);
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    TaskPanelOutcome outcome;
    QStringList own;
    for (const MarkedTask &task : inOrder(std::move(*tasks), uids)) {
        if (TaskRights::mayEdit(task.ownership))
            own << task.uid;
        else
            ++outcome.skipped;
    }
    if (!own.isEmpty()) {
        if (!Task::removeTaskAndOtherData(*queue, m_context.dataFolder(), own, true))
            return TaskPanelOutcome::failure(panelNotSaved());
        outcome.written = true;
        outcome.navigatorChanged = true;
        outcome.changedUids = own;
    }
    if (outcome.skipped > 0)
        outcome.message = leftUnchanged(outcome.skipped);
    return outcome;
}

} // namespace velmora
