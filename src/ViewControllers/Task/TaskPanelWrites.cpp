#include "ViewControllers/Task/TaskPanelWrites.h"

#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Records/LoginList.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"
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

// ---- the shown task ----

TaskPanelOutcome TaskPanelWrites::save(SDTaskPropertiesData task)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    task.setIsTempEntity(false);
    const bool unsent = task.usn() == 0;
    const bool nextOccurrence = unsent && task.seriesType() != 0
        && (task.status() == TASK_STATUS::COMPLETED || task.status() == TASK_STATUS::CANCELLED);

    // Drafts and the task row in one transaction: a failure leaves both as they were.
    int drafts = 0;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            if (Result<void> r = tx.execute(
                    QStringLiteral("update TaskFiles set isTempEntity = 0 "
                                   "where isTempEntity = 1 and taskUid = ?"),
                    { task.uid() });
                !r.ok())
                return r;
            drafts = tx.changes();
            if (unsent && !nextOccurrence)
                return task.update(tx);
            return {};
        });
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("task %1 was not stored: %2").arg(task.uid(), written.error().detail));
        return TaskPanelOutcome::failure(panelNotSaved());
    }

    TaskPanelOutcome outcome;
    if (nextOccurrence) {
        // Stores the finished occurrence and moves this task on, in a transaction of its own;
        // the cache hears of both after that commit.
        QStringList leftOut;
        if (task.createNextSeriesTask(*queue, m_context.dataFolder(), &leftOut)) {
            outcome.written = true;
            outcome.task = task;
            outcome.leftOutFiles = leftOut;
            outcome.navigatorChanged = true;
            outcome.changedUids << task.uid();
            return outcome;
        }
        // No next occurrence (the rule ended, or no complete term): the task's own changes are
        // still stored, as for any other task, instead of being dropped.
        const Result<void> plain = queue->sync([&](Database &db) { return task.update(db); });
        if (!plain.ok()) {
            VLOG_E(QStringLiteral("task %1 was not stored: %2").arg(task.uid(), plain.error().detail));
            return TaskPanelOutcome::failure(panelNotSaved());
        }
        pushToNode(task);
        outcome.written = true;
        outcome.task = task;
        outcome.changedUids << task.uid();
        return outcome;
    }
    if (!unsent) {
        outcome.written = drafts > 0;
        return outcome;
    }
    pushToNode(task);
    outcome.written = true;
    outcome.changedUids << task.uid();
    return outcome;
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
    const SDTaskPropertiesData &shown, const std::optional<QString> &performerLogin)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(SDLoc::STR_TASKPANEL_NOT_ASSIGNED());
    if (!TaskRights::mayReassign(shown))
        return TaskPanelOutcome::refused(SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER());

    const bool toBottom = m_context.addingTasksToBottom();
    QStringList leftOut;
    std::optional<Task> copy;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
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
    if (!written.ok() || !copy) {
        VLOG_E(QStringLiteral("the copy of task %1 was not stored: %2")
                   .arg(shown.uid(), written.ok() ? QString() : written.error().detail));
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

TaskPanelOutcome TaskPanelWrites::setStatus(const QStringList &uids, TASK_STATUS status)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    const QDateTime now = DateUtils::localDate(m_context.clock());
    const bool done = status == TASK_STATUS::COMPLETED || status == TASK_STATUS::READY;
    TaskPanelOutcome outcome;
    std::vector<Task> changed;
    TasksCacheNodeSink::HeldSteps held;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            Result<std::vector<Task>> tasks = fetchPanelTasks(tx, uids);
            if (!tasks.ok())
                return tasks.error();
            for (Task &task : inOrder(*tasks, uids)) {
                if (!TaskRights::maySetStatus(task, status)) {
                    ++outcome.skipped;
                    continue;
                }
                if (status == TASK_STATUS::IN_WORK) {
                    task.setInWorkTime(now);
                } else if (task.status() == TASK_STATUS::IN_WORK && task.inWorkTime()) {
                    // Whole seconds, cut toward zero.
                    const qint64 worked = task.inWorkTime()->msecsTo(now) / 1000;
                    task.setTime(qint32(task.time().value_or(0) + worked));
                    task.setInWorkTime(std::nullopt);
                }
                task.setStatus(status);
                task.updatePlanFireDate();
                markRead(task);
                if (done)
                    task.setCompleteTime(now);
                if (Result<void> r = task.update(tx); !r.ok())
                    return r;
                changed.push_back(task);
            }
            return {};
        });
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("the batch status was not stored: ") + written.error().detail);
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    held.commit();
    TasksCache &cache = m_context.cache();
    for (const Task &task : changed) {
        if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(task.uid()))
            node->setStatusAndPlan(taskStatusRaw(task.status()), task.inWorkTime(), task.time());
        outcome.changedUids << task.uid();
    }
    outcome.written = !changed.empty();
    outcome.navigatorChanged = outcome.written;
    outcome.playDone = done && outcome.written;
    if (outcome.skipped > 0)
        outcome.message = leftUnchanged(outcome.skipped);
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setPerformer(
    const QStringList &uids, const std::optional<Employee> &employee)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    const std::optional<QString> login = m_context.login();
    TaskPanelOutcome outcome;
    std::vector<Task> changed;
    TasksCacheNodeSink::HeldSteps held;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            Result<std::vector<Task>> tasks = fetchPanelTasks(tx, uids);
            if (!tasks.ok())
                return tasks.error();
            for (Task &task : inOrder(*tasks, uids)) {
                if (!TaskRights::mayAssignOrSchedule(task)) {
                    ++outcome.skipped;
                    continue;
                }
                task.setPerformerEmail(
                    employee ? std::optional<QString>(employee->login) : task.customerEmail());
                TaskPanelWrites::derivePerformerFlags(task, login);
                markRead(task);
                if (Result<void> r = task.update(tx); !r.ok())
                    return r;
                changed.push_back(task);
            }
            return {};
        });
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("the batch performer was not stored: ") + written.error().detail);
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    held.commit();
    TasksCache &cache = m_context.cache();
    for (const Task &task : changed) {
        if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(task.uid()))
            node->setPerformer(task.existPerformer(), task.performerIsCurrentUser(),
                task.performerEmail(),
                employee && task.existPerformer() ? employee->imageFile : std::nullopt);
        outcome.changedUids << task.uid();
    }
    outcome.written = !changed.empty();
    outcome.navigatorChanged = outcome.written;
    if (outcome.skipped > 0)
        outcome.message = leftUnchanged(outcome.skipped);
    return outcome;
}

TaskPanelOutcome TaskPanelWrites::setTerm(const QStringList &uids, const Term &term)
{
    DbQueue *queue = m_context.dbQueue();
    if (!queue)
        return TaskPanelOutcome::failure(panelNotSaved());
    TaskPanelOutcome outcome;
    std::vector<Task> changed;
    TasksCacheNodeSink::HeldSteps held;
    const Result<void> written = queue->sync([&](Database &db) {
        return db.transaction([&](Database &tx) -> Result<void> {
            Result<std::vector<Task>> tasks = fetchPanelTasks(tx, uids);
            if (!tasks.ok())
                return tasks.error();
            for (Task &task : inOrder(*tasks, uids)) {
                if (!TaskRights::mayAssignOrSchedule(task)) {
                    ++outcome.skipped;
                    continue;
                }
                task.setTerm(term.begin, term.end, term.dateEnabled, term.timeEnabled);
                markRead(task);
                if (Result<void> r = task.update(tx); !r.ok())
                    return r;
                changed.push_back(task);
            }
            return {};
        });
    });
    if (!written.ok()) {
        VLOG_E(QStringLiteral("the batch term was not stored: ") + written.error().detail);
        return TaskPanelOutcome::failure(panelNotSaved());
    }
    held.commit();
    for (const Task &task : changed)
        outcome.changedUids << task.uid();
    outcome.written = !changed.empty();
    outcome.navigatorChanged = outcome.written;
    if (outcome.skipped > 0)
        outcome.message = leftUnchanged(outcome.skipped);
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

// ---- nodes ----

void TaskPanelWrites::pushToNode(const Task &task) const
{
    TasksCache &cache = m_context.cache();
    const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(task.uid());
    if (!node)
        return;
    if (node->getName() != task.name())
        node->setName(task.name());
    const bool hasComment = task.comment() && !task.comment()->isEmpty();
    if (node->getExistComment() != hasComment)
        node->setExistComment(hasComment);
    if (node->getStatus() != taskStatusRaw(task.status()))
        node->setStatusAndPlan(taskStatusRaw(task.status()), task.inWorkTime(), task.time());
    if (node->getPerformerEmail() != task.performerEmail()
        || node->getExistPerformer() != task.existPerformer()
        || node->getPerformerIsCurrentUser() != task.performerIsCurrentUser()) {
        const auto *properties = dynamic_cast<const SDTaskPropertiesData *>(&task);
        if (properties)
            node->setPerformer(task.existPerformer(), task.performerIsCurrentUser(),
                task.performerEmail(), properties->performerImageFile());
        else
            node->setPerformer(
                task.existPerformer(), task.performerIsCurrentUser(), task.performerEmail());
    }
    if (node->getSharedAccess() != task.sharedAccess())
        node->setSharedAccess(task.sharedAccess());
    if (node->getTags() != task.tagUidsStr())
        node->setTagUidsStr(task.tagUidsStr());
    if (node->getProjectUid() != task.projectUid())
        node->setProjectUid(task.projectUid());
    if (node->getMarkerUid() != task.markerUid())
        node->setMarkerUid(task.markerUid());
    if (node->getCheckListString() != task.checkList())
        node->setCheckList(task.checkList());
    if (node->getIsReaded() != task.isReaded())
        node->setIsReaded(task.isReaded());
    if (node->getIsFocused() != task.isFocused())
        node->setIsFocused(task.isFocused());
    if (node->getIsPerformerReaded() != task.isPerformerReaded())
        node->setIsPerformerReaded(task.isPerformerReaded());
    node->setTerm(task.termBegin(), task.termEnd(), task.customerTermBegin(),
        task.customerTermEnd(), task.isOverdue(m_context.startOfToday()));
}

} // namespace velmora
