#include "ViewControllers/Task/TaskPanelWrites.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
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
#include "ViewControllers/Task/TaskRights.h"

#include <QHash>
#include <QSet>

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

Result<std::vector<Task>> fetchPanelTasks(Database &db, const QStringList &uids)
{
    if (uids.isEmpty())
        return std::vector<Task>();
    return Task::fetchAll(db,
        QStringLiteral("select * from Tasks where uid in (select value from json_each(?))"),
        { Task::jsonArrayText(uids) });
}

// The tasks in selection order (the database returns them in its own), each once.
std::vector<Task> inOrder(const std::vector<Task> &tasks, const QStringList &uids)
{
    QHash<QString, size_t> at;
    for (size_t i = 0; i < tasks.size(); ++i)
        at.insert(tasks[i].uid(), i);
    std::vector<Task> ordered;
    ordered.reserve(tasks.size());
    QSet<QString> seen;
    for (const QString &uid : uids) {
        const auto it = at.constFind(uid);
        if (it == at.constEnd() || seen.contains(uid))
            continue;
        seen.insert(uid);
        ordered.push_back(tasks[*it]);
    }
    return ordered;
}

void markRead(Task &task)
{
    task.setIsReaded(true);
    task.setIsPerformerReaded(true);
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
        return outcome;
    case EditOutcome::Kind::Unchanged:
        outcome.written = drafts > 0;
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
            QStringLiteral("select id, name from tasks where uid = ?"), { parentUid });
    });
    if (!row.ok() || !row->has_value() || (*row)->isNull(QStringLiteral("id")))
        return std::nullopt;
    return ParentLink { (*row)->int64(QStringLiteral("id")),
        (*row)->optionalText(QStringLiteral("name")) };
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
    const std::function<void()> &afterCommit)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    std::vector<RecordEdit<Task>> edits;
    QSet<QString> seen;
    for (const QString &uid : uids) {
        if (seen.contains(uid))
            continue;
        seen.insert(uid);
        const qsizetype at = qsizetype(edits.size());
        edits.emplace_back(uid, check, [change, at](Task &task, Database &db) -> Result<void> {
            return change(task, db, at);
        });
    }
    const std::vector<EditResult<Task>> results
        = TaskEdit(*queue, m_context.cache()).runAll(edits, afterCommit);
    TaskPanelOutcome outcome;
    for (size_t i = 0; i < results.size(); ++i) {
        const EditResult<Task> &result = results[i];
        switch (result.kind) {
        case EditOutcome::Kind::Written:
            outcome.changedUids << edits[i].uid();
            break;
        case EditOutcome::Kind::Refused:
            ++outcome.skipped;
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
        outcome.message = leftUnchanged(outcome.skipped);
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

TaskPanelOutcome TaskPanelWrites::setStatus(const QStringList &uids, TASK_STATUS status)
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
        [status](const Task &task) -> std::optional<QString> {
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
        });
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
    const QStringList &uids, const QString &column, const QVariant &value, bool authorOnly)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    // `column` is one of this class's own names, never outside text; the values are bound.
    const QString sql = QStringLiteral(
        "update tasks set %1 = ?, %1Usn = %1Usn + 1, isReaded = 1, "
        "isReadedUsn = isReadedUsn + 1, isPerformerReaded = 1, "
        "isPerformerReadedUsn = isPerformerReadedUsn + 1, usn = 0 where uid = ?")
                            .arg(column);
    TaskPanelOutcome outcome;
    QStringList changed;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            Result<std::vector<Task>> tasks = fetchPanelTasks(tx, uids);
            if (!tasks.ok())
                return tasks.error();
            for (const Task &task : inOrder(*tasks, uids)) {
                if (authorOnly && !TaskRights::mayEdit(task)) {
                    ++outcome.skipped;
                    continue;
                }
                if (Result<void> r = tx.execute(sql, { value, task.uid() }); !r.ok())
                    return r;
                changed << task.uid();
            }
            return {};
        });
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("the batch %1 was not stored: %2").arg(column, written.error().detail));
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    TasksCache &cache = m_context.cache();
    const std::optional<QString> text
        = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    for (const QString &uid : changed) {
        const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid);
        if (!node)
            continue;
        if (column == Task::FN_markerUid)
            node->setMarkerUid(text);
        else if (column == Task::FN_projectUid)
            node->setProjectUid(text);
        else if (column == Task::FN_tagUidsStr)
            node->setTagUidsStr(text);
        else if (column == Task::FN_sharedAccess)
            node->setSharedAccess(text);
        node->setIsReaded(true);
        node->setIsPerformerReaded(true);
    }
    outcome.changedUids = changed;
    outcome.written = !changed.isEmpty();
    if (outcome.skipped > 0)
        outcome.message = leftUnchanged(outcome.skipped);
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setMarker(
    const QStringList &uids, const std::optional<QString> &markerUid)
{
    if (!markerUid)
        return {};
    return setColumn(uids, Task::FN_markerUid, *markerUid, true);
}

TaskPanelOutcome TaskPanelWrites::setProject(
    const QStringList &uids, const std::optional<QString> &projectUid)
{
    if (!projectUid)
        return {};
    TaskPanelOutcome outcome = setColumn(uids, Task::FN_projectUid, *projectUid, true);
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setTags(const QStringList &uids, const QStringList &tagUids)
{
    return setColumn(uids, Task::FN_tagUidsStr, listText(tagUids), true);
}

TaskPanelOutcome TaskPanelWrites::setSharedAccess(const QStringList &uids, const QStringList &logins)
{
    TaskPanelOutcome outcome = setColumn(uids, Task::FN_sharedAccess, listText(logins), true);
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::toggleFocus(const QStringList &uids)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    std::vector<std::pair<QString, bool>> flipped;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            Result<std::vector<Task>> tasks = fetchPanelTasks(tx, uids);
            if (!tasks.ok())
                return tasks.error();
            for (const Task &task : inOrder(*tasks, uids)) {
                // Each task's mark flips on its own: a mixed selection stays mixed.
                if (Result<void> r = tx.execute(
                        QStringLiteral("update tasks set isFocused = NOT isFocused, "
                                       "isFocusedUsn = isFocusedUsn + 1, isReaded = 1, "
                                       "isReadedUsn = isReadedUsn + 1, isPerformerReaded = 1, "
                                       "isPerformerReadedUsn = isPerformerReadedUsn + 1, "
                                       "usn = 0 where uid = ?"),
                        { task.uid() });
                    !r.ok())
                    return r;
                flipped.emplace_back(task.uid(), !task.isFocused());
            }
            return {};
        });
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("the batch focus was not stored: ") + written.error().detail);
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    TaskPanelOutcome outcome;
    TasksCache &cache = m_context.cache();
    for (const auto &[uid, focused] : flipped) {
        if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid)) {
            node->setIsFocused(focused);
            node->setIsReaded(true);
            node->setIsPerformerReaded(true);
        }
        outcome.changedUids << uid;
    }
    outcome.written = !flipped.empty();
    outcome.navigatorChanged = outcome.written;
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::remove(const QStringList &uids)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    const Result<std::vector<Task>> tasks
        = queue->sync([&](Database &db) { return fetchPanelTasks(db, uids); });
    if (!tasks.ok()) {
        VLOG_E(QStringLiteral("the tasks to delete could not be read: ") + tasks.error().detail);
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    TaskPanelOutcome outcome;
    QStringList own;
    for (const Task &task : inOrder(*tasks, uids)) {
        if (TaskRights::mayEdit(task))
            own << task.uid();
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
