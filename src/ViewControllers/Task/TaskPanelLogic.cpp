#include "ViewControllers/Task/TaskPanelLogic.h"

#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/EditWorker.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/Marker.h"
#include "Core/Records/RecordCacheSignals.h"
#include "Core/Records/Tag.h"
#include "Core/TaskCache/SDTaskDataUser.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/TaskCache/TasksCacheNodeSink.h"
#include "Core/Utils/DateUtils.h"
#include "ViewControllers/Task/OwnBatchChanges.h"
#include "ViewControllers/Task/TaskPanelConstants.h"
#include "ViewControllers/Task/TaskRights.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace velmora {

// The check-list edits of each task the database refused for a cause that may clear, in the order
// they were made, one keeper's worth: kept as the field "checkList" of the task in the kept edits
// and written again together. A newer edit of the same list is written after them, in the same
// write, never before: it names its entry as the list showed it with them (an entry added, then
// renamed), and each edit is written exactly once.
struct TaskPanelCheckListBacklog
{
    struct Change
    {
        std::function<void(Task &)> change;
        RecordEdit<Task>::Check check;
    };

    // One writer of the lists at a time (the panel's worker, the keeper's): held across a write,
    // never by the GUI thread.
    std::mutex writing;
    // Guards `changes` and `onTheirWay` (the GUI thread reads them to show them).
    mutable std::mutex mutex;
    QHash<QString, std::vector<Change>> changes;
    // The panels' writes of each task's list on their way: posted, and not yet stored or handed
    // to the keeper. Their changes are kept without a kept edit for a moment (a newer write
    // supersedes the kept one before it goes).
    QHash<QString, int> onTheirWay;

    // Held by a panel's write of the list of `uid` until it has been stored or kept.
    class OnItsWay
    {
    public:
        OnItsWay(std::shared_ptr<TaskPanelCheckListBacklog> backlog, QString uid)
            : m_backlog(std::move(backlog))
            , m_uid(std::move(uid))
        {
            std::lock_guard lock(m_backlog->mutex);
            ++m_backlog->onTheirWay[m_uid];
        }
        ~OnItsWay()
        {
            std::lock_guard lock(m_backlog->mutex);
            if (--m_backlog->onTheirWay[m_uid] <= 0)
                m_backlog->onTheirWay.remove(m_uid);
        }
        OnItsWay(const OnItsWay &) = delete;
        OnItsWay &operator=(const OnItsWay &) = delete;

    private:
        std::shared_ptr<TaskPanelCheckListBacklog> m_backlog;
        QString m_uid;
    };

    // The changes of every task whose kept edit is gone without a word (the keeper forgot the
    // signed-out account's edits) go too: they are never shown or written again. `isKept` tells
    // whether a task's list is kept.
    void forgetUnkept(const std::function<bool(const QString &uid)> &isKept)
    {
        std::lock_guard lock(mutex);
        for (auto it = changes.begin(); it != changes.end();) {
            if (!onTheirWay.contains(it.key()) && !isKept(it.key()))
                it = changes.erase(it);
            else
                ++it;
        }
    }

    std::vector<Change> of(const QString &uid) const
    {
        std::lock_guard lock(mutex);
        return changes.value(uid);
    }
    void set(const QString &uid, std::vector<Change> kept)
    {
        std::lock_guard lock(mutex);
        if (kept.empty())
            changes.remove(uid);
        else
            changes.insert(uid, std::move(kept));
    }

    // Writes the task's kept changes and then `added` (when given) in one write, on a worker.
    // Refused for a cause that may clear, all of them stay kept; stored or refused for good, they
    // go. Nothing to write is a write that changed nothing.
    TaskPanelOutcome write(const DataSourceContext &context, const QString &uid,
        const std::optional<Change> &added, const std::function<bool()> &wanted = {})
    {
        std::lock_guard writer(writing);
        if (wanted && !wanted())
            return TaskPanelOutcome();
        std::vector<Change> all = of(uid);
        if (added)
            all.push_back(*added);
        if (all.empty())
            return TaskPanelOutcome();
        const RecordEdit<Task>::Check check = [all](const Task &task) -> std::optional<QString> {
            for (const Change &c : all)
                if (c.check)
                    if (std::optional<QString> no = c.check(task))
                        return no;
            return std::nullopt;
        };
        const TaskPanelOutcome outcome = TaskPanelWrites(context).edit(uid, check, [all](Task &t) {
            for (const Change &c : all)
                c.change(t);
        });
        set(uid, !outcome.ok && outcome.mayClear ? all : std::vector<Change>());
        return outcome;
    }
};


namespace {

// One worker for every task panel: its reads and writes run one at a time, in order, so a
// later edit never overtakes an earlier one; quitting waits for what it holds (EditWorker).
EditWorker &panelWorker()
{
    // Never destroyed: a panel closing at quit leaves its last edit queued here.
    static EditWorker *worker = new EditWorker;
    return *worker;
}

void call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

QString joined(const QStringList &entries)
{
    const QString text = LoginList::join(entries);
    return text.isEmpty() ? QStringLiteral("") : text;
}

const QString kPanelKeptTask = QStringLiteral("task");
const QString kPanelKeptName = QStringLiteral("name");
const QString kPanelKeptComment = QStringLiteral("comment");
const QString kPanelKeptCheckList = QStringLiteral("checkList");

// A panel write tried again, as the kept edits judge it: stored, kept (the cause may clear) or
// given up with the panel's message.
EditOutcome panelKeptOutcome(const TaskPanelOutcome &outcome)
{
    using Kind = EditOutcome::Kind;
    const Kind kind = outcome.ok ? (outcome.written ? Kind::Written : Kind::Unchanged)
                                 : (outcome.failed ? Kind::Failed : Kind::Refused);
    return EditOutcome::judged(kind, outcome.message, outcome.mayClear, outcome.reason);
}

// The change counter of a typed field (the title or the description) of `task`.
qint32 typedCounter(const Task &task, const QString &field)
{
    return field == kPanelKeptName ? task.nameUsn() : task.commentUsn();
}

// The check-list backlog of `kept`'s keeper (made on first use, gone with the keeper).
std::shared_ptr<TaskPanelCheckListBacklog> checkListBacklogOf(KeptEdits &kept)
{
    // GUI thread: the keeper and the panels live there.
    static QHash<const KeptEdits *, std::shared_ptr<TaskPanelCheckListBacklog>> backlogs;
    if (const auto it = backlogs.constFind(&kept); it != backlogs.constEnd())
        return *it;
    auto made = std::make_shared<TaskPanelCheckListBacklog>();
    backlogs.insert(&kept, made);
    const KeptEdits *key = &kept;
    QObject::connect(&kept, &QObject::destroyed, &kept, [key] { backlogs.remove(key); });
    // A sign-out forgets every kept edit without a word: the lists' changes kept here go with
    // them, or the next sign-in (to the same account) would show them and write them.
    const std::weak_ptr<TaskPanelCheckListBacklog> backlog = made;
    QObject::connect(&kept, &KeptEdits::changed, &kept, [backlog, key] {
        if (const std::shared_ptr<TaskPanelCheckListBacklog> lists = backlog.lock())
            lists->forgetUnkept([key](const QString &uid) {
                return key->text(kPanelKeptTask, uid, kPanelKeptCheckList).has_value();
            });
    });
    return made;
}

// The list without every entry equal to `value`: whole entries, never parts of one.
QString withoutEntry(const std::optional<QString> &list, const QString &value)
{
    QStringList entries = LoginList::split(list.value_or(QString()));
    entries.removeAll(value);
    entries.removeAll(QString());
    return joined(entries);
}

} // namespace

TaskPanelLogic::TaskPanelLogic(TaskPanelServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_baseTags(TaskPanelButtons::makeBaseTags())
    , m_checkList(this)
    , m_titleTyping(kPanelKeptTask, kPanelKeptName)
    , m_commentTyping(kPanelKeptTask, kPanelKeptComment)
{
    m_titleTyping.write = [this](const TypingSession::End &end) { titleEnded(end); };
    m_commentTyping.write = [this](const TypingSession::End &end) { commentEnded(end); };
    // First of all the handlers of a change: the fields follow what is shown before anything
    // draws, and a turn to another task ends the typing for the task it was typed for.
    connect(this, &TaskPanelLogic::changed, this, &TaskPanelLogic::showTyping);
    // Markers, tags and projects renamed or recoloured show on the buttons.
    if (DbQueue *queue = m_services.context.dbQueue())
        connect(queue, &DbQueue::tablesChanged, this, [this](const QStringList &tables) {
            if (m_mode == Mode::single
                && (tables.contains(QStringLiteral("markers")) || tables.contains(QStringLiteral("tags"))))
                redrawSoon();
        }, Qt::QueuedConnection);
    // The caches of markers and tags take a commit's state a moment later, on a worker.
    connect(&RecordCacheSignals::shared(), &RecordCacheSignals::refreshed, this,
        [this](const QString &table) {
            if (m_mode == Mode::single
                && (table == QLatin1String("markers") || table == QLatin1String("tags")))
                redrawSoon();
        });
    // Synchronous on the GUI thread: a sign-out's "openTasks" without object lets go of the task
    // and its observation before the local data is wiped.
    QPointer<TaskPanelLogic> self(this);
    m_services.context.center().addObserver(QString(NotificationName::openTasks), this,
        [self](const Notification &notification) {
            if (!self)
                return;
            if (QThread::currentThread() == self->thread()) {
                self->openTasks(notification.object);
                return;
            }
            const QVariant object = notification.object;
            QMetaObject::invokeMethod(
                self.data(),
                [self, object] {
                    if (self)
                        self->openTasks(object);
                },
                Qt::QueuedConnection);
        });
    if (KeptEdits *kept = m_services.keptEdits) {
        // A kept title or description of the shown task stored at last, or dropped: the panel
        // shows what is stored.
        const auto follow = [this](const KeptEdits::Shown &edit) {
            if (edit.kind == kPanelKeptTask && m_mode == Mode::single && m_task
                && m_task->uid() == edit.uid)
                reloadTaskPanel();
        };
        connect(kept, &KeptEdits::stored, this, follow);
        connect(kept, &KeptEdits::dropped, this, follow);
        // Check-list edits the person dropped (or that were given up) are written no more.
        connect(kept, &KeptEdits::dropped, this, [kept](const KeptEdits::Shown &edit) {
            if (edit.kind == kPanelKeptTask && edit.field == kPanelKeptCheckList)
                checkListBacklogOf(*kept)->set(edit.uid, {});
        });
        // A title kept by another screen (renamed in the list while the panel shows the task):
        // the panel shows it too, not the stored one.
        connect(kept, &KeptEdits::changed, this, [this] {
            if (m_mode == Mode::single && m_task && keptTextsDiffer())
                reloadTaskPanel();
        });
    }
}

bool TaskPanelLogic::keptTextsDiffer() const
{
    const KeptEdits *kept = m_services.keptEdits;
    if (!kept || !m_task)
        return false;
    const QString uid = m_task->uid();
    const std::optional<QString> name = kept->text(kPanelKeptTask, uid, kPanelKeptName);
    const std::optional<QString> comment = kept->text(kPanelKeptTask, uid, kPanelKeptComment);
    return (name && *name != m_task->name())
        || (comment && *comment != m_task->comment().value_or(QString()));
}

TaskPanelLogic::~TaskPanelLogic()
{
    // What is still typed goes to its task (the widget ends it first when there is one).
    m_titleTyping.end(TypingSession::Cause::Quit);
    m_commentTyping.end(TypingSession::Cause::Quit);
    m_titleTyping.write = nullptr;
    m_commentTyping.write = nullptr;
    ++m_generation;
    m_observation.reset();
}

void TaskPanelLogic::showTyping()
{
    const bool single = m_mode == Mode::single;
    const QString uid = single && m_task ? m_task->uid() : QString();
    // A task being opened shows its title from its list row and takes typing in it at once;
    // its description waits for the read.
    const QString titleUid = !uid.isEmpty() ? uid
        : single && m_opening              ? m_opening->uid
                                           : QString();
    m_titleTyping.show(titleUid, titleText());
    m_commentTyping.show(uid, commentText());
}

void TaskPanelLogic::waitForWorker()
{
    panelWorker().waitForIdle();
}

void TaskPanelLogic::startJob(std::function<std::function<void()>()> job, const QString &what,
    std::function<bool()> stillWanted)
{
    ++m_jobs;
    QPointer<TaskPanelLogic> self(this);
    panelWorker().post(
        [self, job = std::move(job)] {
            std::function<void()> finish = job();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, finish = std::move(finish)] {
                    if (!self)
                        return;
                    --self->m_jobs;
                    finish();
                },
                Qt::QueuedConnection);
        },
        what, std::move(stillWanted));
}

template <typename R>
void TaskPanelLogic::onWorker(std::function<R()> work, std::function<void(R)> done,
    const QString &what, std::function<bool()> stillWanted)
{
    startJob(
        [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            auto result = std::make_shared<R>(work());
            return [done, result] { done(std::move(*result)); };
        },
        what, std::move(stillWanted));
}

template <typename R>
void TaskPanelLogic::readOnWorker(std::function<R()> work, std::function<void(R)> done)
{
    startJob(
        [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
            auto result = std::make_shared<R>(work());
            return [done, result] { done(std::move(*result)); };
        },
        QString(), WriteDrain::notAChange());
}

// ---- opening ----

void TaskPanelLogic::openTasks(const QVariant &object)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    if (object.typeId() != QMetaType::QVariantList) {
        // No object: the pane closed or the account signs out. The task and its observation go
        // at once, before any data may be wiped.
        m_cellData.clear();
        clearTask();
        m_anchor.reset();
        m_mode = Mode::none;
        m_tagsItems.clear();
        m_menuRows.clear();
        setMainBoxVisible(false);
        emitChatTask();
        Q_EMIT changed();
        call(m_services.screensChanged);
        return;
    }
    std::vector<SDTaskListCellDataPtr> nodes;
    for (const QVariant &value : object.toList())
        if (SDTaskListCellDataPtr node = value.value<SDTaskListCellDataPtr>())
            nodes.push_back(std::move(node));
    m_cellData = nodes;
    m_anchor.reset();

    if (nodes.size() < 2) {
        const std::optional<qint64> id
            = nodes.empty() ? std::nullopt : nodes.front()->getId();
        if (id && m_mode == Mode::single && m_taskId == id && m_task) {
            // The task shown is opened again (a reminder, the list selecting it again after a
            // rebuild): it stays on screen and is read again. Dropping it for the read would
            // take the fields away from the user typing in them: the keys typed meanwhile would
            // be lost and the field shown again from the stored text, under the caret.
            m_saveIfUnread = true;
            m_countNextLoad = true;
            reloadTaskPanel();
            call(m_services.screensChanged);
            return;
        }
        if (!id) {
            clearTask();
            m_mode = Mode::none;
            m_tagsItems.clear();
            m_menuRows.clear();
            setMainBoxVisible(false);
            emitChatTask();
            Q_EMIT changed();
        } else {
            const SDTaskListCellDataPtr &node = nodes.front();
            openTask(
                id, Opening { node->getUid(), node->getName(), node->getCustomerIsCurrentUser() });
            // Opening an unread task stores it once, as read.
            m_saveIfUnread = true;
        }
    } else {
        clearTask();
        m_mode = Mode::multi;
        m_ownChanges = std::make_shared<OwnBatchChanges>();
        m_otherCustomer = false;
        for (const SDTaskListCellDataPtr &node : nodes)
            m_otherCustomer = m_otherCustomer || !node->getCustomerIsCurrentUser();
        setMainBoxVisible(true);
        updateDataMultiTasks();
        emitChatTask();
        // The pickers preselect from the first selected task (the first one still stored: one
        // deleted meanwhile gives way to the next).
        std::vector<qint64> ids;
        for (const SDTaskListCellDataPtr &node : nodes)
            if (const std::optional<qint64> id = node->getId())
                ids.push_back(*id);
        if (!ids.empty()) {
            const quint64 generation = m_generation;
            const DataSourceContext context = m_services.context;
            readOnWorker<std::optional<SDTaskPropertiesData>>(
                [context, ids] {
                    TaskPanelWrites writes(context);
                    for (const qint64 taskId : ids)
                        if (std::optional<SDTaskPropertiesData> record = writes.record(taskId))
                            return record;
                    return std::optional<SDTaskPropertiesData>();
                },
                [this, generation](std::optional<SDTaskPropertiesData> record) {
                    if (generation == m_generation && m_mode == Mode::multi)
                        m_anchor = std::move(record);
                });
        }
    }
    Q_EMIT scrollToTop();
    call(m_services.screensChanged);
}

void TaskPanelLogic::clearTask()
{
    ++m_generation;
    m_observation.reset();
    m_task.reset();
    m_opening.reset();
    m_taskId.reset();
    m_deferredRows.reset();
    m_pendingWrites = 0;
    // Texts stored already need no showing over another task's reads; those still on their way
    // show if their task is opened again before they land.
    m_writing.forgetStored();
    m_firstDelivery = true;
    m_saveIfUnread = false;
    m_countNextLoad = false;
    // An entry being typed belongs to the task it was typed for: its editor ends for that task.
    m_checkListEditing.reset();
    m_checkList.setItems({});
    m_parentTaskId.reset();
    m_parentTaskName.reset();
    m_parentAuthor = false;
    m_parentLookedUp.reset();
}

void TaskPanelLogic::setTaskId(std::optional<qint64> taskId)
{
    openTask(taskId, std::nullopt);
}

void TaskPanelLogic::openTask(std::optional<qint64> taskId, std::optional<Opening> opening)
{
    clearTask();
    if (taskId)
        m_opening = std::move(opening);
    m_mode = taskId ? Mode::single : Mode::none;
    m_tagsItems.clear();
    m_menuRows.clear();
    emitChatTask();
    Q_EMIT changed();
    if (!taskId) {
        setMainBoxVisible(false);
        return;
    }
    m_taskId = taskId;
    setMainBoxVisible(true);
    DbQueue *queue = m_services.context.dbQueue();
    if (!queue) {
        setMainBoxVisible(false);
        return;
    }
    const quint64 generation = m_generation;
    const qint64 id = *taskId;
    QPointer<TaskPanelLogic> self(this);
    // The observation's first run reads the task: on the worker, never on the GUI thread.
    readOnWorker<std::shared_ptr<ObservationHandle>>(
        [queue, id, self, generation]() -> std::shared_ptr<ObservationHandle> {
            // A panel closed before the job began watches nothing; it may still close at any
            // moment after this look, so it is never handed to the queue below.
            if (!self)
                return nullptr;
            const SDTaskPropertiesData::Query query = SDTaskPropertiesData::getSql(id);
            // The rows reach the GUI thread through the application object, and only there is
            // the panel looked at: the panel may close (its window goes at a quit or a
            // sign-out) while this worker waits behind a sync to enter the queue, and a panel
            // handed to observe() as its context was then used after it had been deleted.
            Result<ObservationHandle> handle = queue->observe(
                query.sql, query.args, QCoreApplication::instance(),
                [self, generation](const Rows &rows) {
                    if (self)
                        self->delivered(generation, rows);
                });
            if (!handle.ok()) {
                VLOG_W(QStringLiteral("the task with row id %1 cannot be watched: %2")
                           .arg(id)
                           .arg(handle.error().detail));
                return nullptr;
            }
            return std::make_shared<ObservationHandle>(std::move(handle.value()));
        },
        [this, generation](std::shared_ptr<ObservationHandle> handle) {
            // A handle of a task no longer shown is dropped here, which ends its observation.
            if (generation != m_generation)
                return;
            m_observation = std::move(handle);
            if (!m_observation) {
                m_mode = Mode::none;
                setMainBoxVisible(false);
                Q_EMIT changed();
            }
        });
}

void TaskPanelLogic::delivered(quint64 generation, const Rows &rows)
{
    if (generation != m_generation)
        return;
    if (m_pendingWrites > 0) {
        // Rows of a commit before our writes came back: wait for the last of them.
        m_deferredRows = rows;
        return;
    }
    const bool first = m_firstDelivery;
    m_firstDelivery = false;
    if (rows.empty()) {
        if (first) {
            // No such task: nothing to show.
            m_task.reset();
            m_mode = Mode::none;
            m_tagsItems.clear();
            m_menuRows.clear();
            setMainBoxVisible(false);
            Q_EMIT changed();
            return;
        }
        // The shown task's row is gone (deleted here or by a sync): the pane closes.
        call(m_services.hideRightView);
        return;
    }
    Result<SDTaskPropertiesData> record = SDTaskPropertiesData::fromRow(rows.front());
    if (!record.ok()) {
        VLOG_E(QStringLiteral("the shown task could not be read: ") + record.error().detail);
        return;
    }
    updateOnlyNewFromTask(std::move(record.value()));
    if (first || m_countNextLoad) {
        m_countNextLoad = false;
        ++m_loads;
    }
    if (first) {
        emitChatTask();
        call(m_services.screensChanged);
    }
    // Opening an unread task (or opening it again) stores it once as read, whatever its title
    // holds.
    if (m_saveIfUnread && m_task && !m_task->isReaded())
        write(m_task->uid(), RecordEdit<Task>::anybody(), {});
    m_saveIfUnread = false;
}

void TaskPanelLogic::updateOnlyNewFromTask(const std::optional<SDTaskPropertiesData> &record)
{
    if (!record) {
        call(m_services.hideRightView);
        return;
    }
    m_task = record;
    m_opening.reset();
    // Stored, and read since: the read shows the write, or a newer change, which wins.
    m_writing.read(
        record->uid(), [&record](const QString &field) { return typedCounter(*record, field); });
    showKeptTexts();
    showWritingTexts();
    // Also while an entry is typed: the list follows the stored one around it.
    updateData();
}

void TaskPanelLogic::reloadTaskPanel()
{
    if (m_mode != Mode::single || !m_taskId)
        return;
    DbQueue *queue = m_services.context.dbQueue();
    if (!queue)
        return;
    const quint64 generation = m_generation;
    const qint64 id = *m_taskId;
    readOnWorker<std::optional<Rows>>(
        [queue, id]() -> std::optional<Rows> {
            const SDTaskPropertiesData::Query query = SDTaskPropertiesData::getSql(id);
            Result<Rows> rows
                = queue->sync([&](Database &db) { return db.fetchAll(query.sql, query.args); });
            if (!rows.ok())
                return std::nullopt;
            return std::move(rows.value());
        },
        [this, generation](std::optional<Rows> rows) {
            if (rows)
                delivered(generation, *rows);
        });
}

void TaskPanelLogic::updateData()
{
    if (m_mode != Mode::single || !m_task)
        return;
    const SDTaskPropertiesData &task = *m_task;
    m_checkList.setNamesEditable(task.canEdit());
    // The entries as stored, row by row: an entry being typed (in memory only) and the editor
    // open on an entry survive a redraw.
    m_checkList.follow(CheckList::toArray(task.checkList().value_or(QString())), m_checkListEditing);

    TaskButtonLookups lookups;
    TasksCache *cache = &m_services.context.cache();
    lookups.userTitle = [cache](const QString &login) -> std::optional<QString> {
        if (const SDTaskDataUserPtr user = cache->getUnsafeUser(login))
            return user->getTitle();
        return std::nullopt;
    };
    lookups.marker = [](const std::optional<QString> &uid)
        -> std::optional<TaskButtonLookups::MarkerLook> {
        const std::optional<Marker> marker = Marker::markerFromMarkerUid(uid);
        if (!marker)
            return std::nullopt;
        return TaskButtonLookups::MarkerLook { marker->name(), marker->backgroundColor() };
    };
    lookups.tags = [](const std::optional<QString> &uids) {
        std::vector<TaskButtonLookups::TagLook> looks;
        if (const std::optional<std::vector<Tag>> tags = Tag::tagsFromTagsUidsStr(uids))
            for (const Tag &tag : *tags)
                looks.push_back({ tag.uid(), tag.name(), tag.backgroundColor() });
        return looks;
    };
    const Clock *clock = &m_services.context.clock();
    lookups.termString = [clock](const std::optional<QDateTime> &begin,
                             const std::optional<QDateTime> &end) {
        return DateUtils::termString(begin, end, false, *clock);
    };
    m_tagsItems = TaskPanelButtons::forTask(m_baseTags, task, m_checkList.entryCount() == 0,
        lookups);
    // The marker and tag caches fill on the event loop after their first lookup: draw again
    // once they have.
    if (!m_cachesWarm) {
        m_cachesWarm = true;
        redrawSoon();
    }
    m_menuRows = TaskPanelButtons::menuRows(task);
    updateParentLink();
    Q_EMIT changed();
}

void TaskPanelLogic::redrawSoon()
{
    if (m_redrawScheduled)
        return;
    m_redrawScheduled = true;
    QPointer<TaskPanelLogic> self(this);
    // Twice queued: after the caches' own queued refreshes, which were asked for first.
    QMetaObject::invokeMethod(
        this,
        [self] {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (!self)
                        return;
                    self->m_redrawScheduled = false;
                    self->updateData();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TaskPanelLogic::updateParentLink()
{
    const std::optional<QString> parentUid
        = m_task && m_task->parentUid() && !m_task->parentUid()->isEmpty() ? m_task->parentUid()
                                                                         : std::nullopt;
    if (parentUid == m_parentLookedUp)
        return;
    m_parentLookedUp = parentUid;
    m_parentTaskId.reset();
    m_parentTaskName.reset();
    m_parentAuthor = false;
    if (!parentUid)
        return;
    const quint64 generation = m_generation;
    const DataSourceContext context = m_services.context;
    const QString uid = *parentUid;
    readOnWorker<std::optional<TaskPanelWrites::ParentLink>>(
        [context, uid] { return TaskPanelWrites(context).parentLink(uid); },
        [this, generation](std::optional<TaskPanelWrites::ParentLink> link) {
            if (generation != m_generation || !link)
                return;
            m_parentTaskId = link->id;
            m_parentTaskName = link->name;
            m_parentAuthor = link->author;
            Q_EMIT changed();
        });
}

void TaskPanelLogic::updateDataMultiTasks()
{
    m_menuRows.clear();
    m_tagsItems = TaskPanelButtons::forSelection(m_baseTags, m_otherCustomer);
    Q_EMIT changed();
}

void TaskPanelLogic::setMainBoxVisible(bool visible)
{
    const bool changedNow = m_mainBoxVisible != visible;
    m_mainBoxVisible = visible;
    if (m_services.setMainBoxVisible)
        m_services.setMainBoxVisible(visible);
    if (changedNow)
        Q_EMIT changed();
}

void TaskPanelLogic::emitChatTask()
{
    const QString uid = chatTaskUid();
    if (uid == m_chatTaskUid)
        return;
    m_chatTaskUid = uid;
    Q_EMIT chatTaskChanged(uid);
}

void TaskPanelLogic::closeTaskMVC()
{
    call(m_services.hideRightView);
}

// ---- what is shown ----

QStringList TaskPanelLogic::selectedUids() const
{
    QStringList uids;
    for (const SDTaskListCellDataPtr &node : m_cellData)
        uids << node->getUid();
    return uids;
}

bool TaskPanelLogic::checkListHidden() const
{
    if (m_mode != Mode::single)
        return true;
    return m_checkList.entryCount() == 0;
}

QString TaskPanelLogic::titleText() const
{
    if (m_mode == Mode::multi)
        return SDLoc::STR_SUMM_CHART_LABEL() + QStringLiteral(": ")
            + QString::number(m_cellData.size());
    if (m_task)
        return m_task->name();
    if (m_mode == Mode::single && m_opening) {
        // A title typed for it and still on its way, or kept after a refusal, shows in place of
        // the list's, as it will once read.
        if (const std::optional<QString> writing = m_writing.text(m_opening->uid, kPanelKeptName))
            return *writing;
        if (const KeptEdits *kept = m_services.keptEdits)
            if (const std::optional<QString> name
                = kept->text(kPanelKeptTask, m_opening->uid, kPanelKeptName))
                return *name;
        return m_opening->name;
    }
    return QString();
}

QString TaskPanelLogic::commentText() const
{
    if (m_mode == Mode::multi)
        return QStringLiteral(" ");
    return m_task ? m_task->comment().value_or(QString()) : QString();
}

bool TaskPanelLogic::titleEditable() const
{
    if (m_mode != Mode::single)
        return false;
    if (m_task)
        return m_task->canEdit();
    return m_opening && m_opening->author;
}

bool TaskPanelLogic::textEditable() const
{
    return m_mode == Mode::single && m_task && m_task->canEdit();
}

QString TaskPanelLogic::creationDateText() const
{
    if (m_mode != Mode::single || !m_task)
        return QString();
    return SDLoc::STR_TASK_CREATION_DATE() + QStringLiteral(" - ")
        + TaskPanelButtons::creationDate(m_task->createTime(), SDLocalization::currentLocale());
}

QString TaskPanelLogic::chatTaskUid() const
{
    return m_mode == Mode::single && m_task ? m_task->uid() : QString();
}

QSet<QString> TaskPanelLogic::taskUids() const
{
    QSet<QString> uids;
    if (m_mode == Mode::single && m_task)
        uids.insert(m_task->uid());
    else if (m_mode == Mode::multi)
        for (const SDTaskListCellDataPtr &node : m_cellData)
            uids.insert(node->getUid());
    return uids;
}

// ---- editing ----

void TaskPanelLogic::edit(const std::function<void(SDTaskPropertiesData &)> &change)
{
    if (!m_task)
        return;
    // Dropped, not committed: the nodes take the values once the write has stored them.
    TasksCacheNodeSink::HeldSteps preview;
    change(*m_task);
}

void TaskPanelLogic::showKeptTexts()
{
    KeptEdits *kept = m_services.keptEdits;
    if (!kept || !m_task)
        return;
    const QString uid = m_task->uid();
    // The check-list edits not stored yet show over the stored list, in their order.
    const std::vector<TaskPanelCheckListBacklog::Change> checkList
        = checkListBacklogOf(*kept)->of(uid);
    if (kept->isEmpty() && checkList.empty())
        return;
    const std::optional<QString> name = kept->text(kPanelKeptTask, uid, kPanelKeptName);
    const std::optional<QString> comment = kept->text(kPanelKeptTask, uid, kPanelKeptComment);
    edit([&](SDTaskPropertiesData &t) {
        if (name)
            t.setName(*name);
        if (comment)
            t.setComment(*comment);
        for (const TaskPanelCheckListBacklog::Change &c : checkList)
            c.change(t);
    });
}

void TaskPanelLogic::showWritingTexts()
{
    if (!m_task)
        return;
    const std::vector<TextsOnTheirWay::Text> writing = m_writing.of(m_task->uid());
    if (writing.empty())
        return;
    edit([&writing](SDTaskPropertiesData &t) {
        for (const TextsOnTheirWay::Text &text : writing) {
            if (text.field == kPanelKeptName)
                t.setName(text.text);
            else
                t.setComment(text.text);
        }
    });
}

void TaskPanelLogic::refuse(const QString &message)
{
    if (m_services.showToast)
        m_services.showToast(message);
}

void TaskPanelLogic::postEvent(const QString &name, bool multi)
{
    if (m_services.postEvent)
        m_services.postEvent(name, QStringLiteral("multi"), multi);
}

bool TaskPanelLogic::checkMayEdit()
{
    if (m_task && TaskRights::mayEdit(*m_task))
        return true;
    refuse(SDLoc::STR_TASKPANEL_ONLY_AUTHOR());
    return false;
}

bool TaskPanelLogic::checkMayAssignOrSchedule()
{
    if (m_task && TaskRights::mayAssignOrSchedule(*m_task))
        return true;
    refuse(SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER());
    return false;
}

// ---- title and comment ----

void TaskPanelLogic::titleEnded(const TypingSession::End &end)
{
    const QString uid = end.uid;
    const QString text = end.text;
    if (!text.trimmed().isEmpty()) {
        write(uid, onlyAuthor(), [text](Task &t) { t.setName(text); }, {}, {},
            { kPanelKeptName, text, KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), text),
                end.serial });
        return;
    }
    // An emptied title is never stored: the field shows the stored one again.
    if (m_mode != Mode::single || !m_task || m_task->uid() != uid)
        return;
    const quint64 generation = m_generation;
    const DataSourceContext context = m_services.context;
    readOnWorker<std::optional<QString>>(
        [context, uid] { return TaskPanelWrites(context).storedName(uid); },
        [this, generation](std::optional<QString> name) {
            if (generation != m_generation || !m_task)
                return;
            const QString stored = name.value_or(QString());
            edit([&stored](SDTaskPropertiesData &t) { t.setName(stored); });
            showTyping();
            Q_EMIT titleRestored(stored);
        });
}

void TaskPanelLogic::commentEnded(const TypingSession::End &end)
{
    const QString uid = end.uid;
    const QString text = end.text;
    // The description is named by its task's title.
    QString title;
    if (m_task && m_task->uid() == uid)
        title = m_task->name();
    else if (const SDTaskListCellDataPtr node = m_services.context.cache().getUnsafeTaskData(uid))
        title = node->getName();
    write(uid, onlyAuthor(), [text](Task &t) {
        // Only a real change of the description counts: one typed back to what is stored
        // changes nothing and hands nothing back.
        if (t.comment().value_or(QString()) == text)
            return;
        t.setComment(text);
        // A task its performer marked ready or rejected goes back to rework when someone else
        // changes the description.
        if (t.existPerformer() && !t.performerIsCurrentUser()
            && (t.status() == TASK_STATUS::READY || t.status() == TASK_STATUS::REJECTED))
            t.setStatus(TASK_STATUS::REFINE);
    }, {}, {},
        { kPanelKeptComment, text, KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), title),
            end.serial });
}

// ---- writing ----

RecordEdit<Task>::Check TaskPanelLogic::onlyAuthor()
{
    return [](const Task &task) -> std::optional<QString> {
        if (TaskRights::mayEdit(task))
            return std::nullopt;
        return SDLoc::STR_TASKPANEL_ONLY_AUTHOR();
    };
}

RecordEdit<Task>::Check TaskPanelLogic::authorOrPerformer()
{
    return [](const Task &task) -> std::optional<QString> {
        if (TaskRights::mayAssignOrSchedule(task))
            return std::nullopt;
        return SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER();
    };
}

void TaskPanelLogic::write(const QString &uid, RecordEdit<Task>::Check check,
    std::function<void(Task &)> change, std::function<void(SDTaskPropertiesData &)> show,
    TaskPanelWriteOptions options, TaskPanelTypedText typed)
{
    // The task on screen shows the edit at once; a task a picker was opened for before another
    // was shown is written all the same, by its uid, and shows nowhere here.
    const bool shown = m_mode == Mode::single && m_task && m_task->uid() == uid;
    // A title typed for the task being opened, before its row was read: the read waits for the
    // write, so it never shows the title from before it over the one typed.
    const bool opening
        = m_mode == Mode::single && !m_task && m_opening && m_opening->uid == uid;
    if (opening)
        ++m_pendingWrites;
    if (shown) {
        const bool wasUnread = !m_task->isReaded();
        edit([&](SDTaskPropertiesData &t) {
            if (change)
                change(t);
            if (show)
                show(t);
            TaskPanelWrites::readTask(t);
        });
        if (options.redraw)
            updateData();
        if (wasUnread)
            call(m_services.blockUnreadUpdate);
        ++m_pendingWrites;
    }
    const SDTaskListCellDataPtr node
        = shown && !m_cellData.empty() && m_cellData.front()->getUid() == uid ? m_cellData.front()
                                                                            : nullptr;
    const quint64 generation = m_generation;
    const DataSourceContext context = m_services.context;
    const bool refreshNode = options.refreshNode;
    const std::shared_ptr<TaskPanelCheckListBacklog> backlog = options.checkListBacklog;
    // Before the kept edit is superseded: the list's kept changes go with this write.
    const std::shared_ptr<TaskPanelCheckListBacklog::OnItsWay> onItsWay
        = backlog ? std::make_shared<TaskPanelCheckListBacklog::OnItsWay>(backlog, uid) : nullptr;
    // A text kept after an earlier refusal must not be written over this one.
    if (m_services.keptEdits && !typed.field.isEmpty())
        m_services.keptEdits->supersede(kPanelKeptTask, uid, typed.field);
    // A title or description typed shows over the task's reads until it lands, also in the
    // panel turned to the task again meanwhile.
    const bool titleOrDescription = typed.serial != 0
        && (typed.field == kPanelKeptName || typed.field == kPanelKeptComment);
    const quint64 writing = titleOrDescription ? m_writing.sent(uid, typed.field, typed.text) : 0;
    // A typed text stores nothing once a newer end of its field was typed (here or on another
    // screen): checked in the write's transaction, so the ends commit in the order they were
    // typed even when the other screen's write reached the database first.
    RecordEdit<Task>::Check checked = check;
    // While it waits, a quit names it as its kept edit would be named (the question names it
    // once), until a newer end of its field makes it no change.
    std::function<bool()> stillWanted;
    if (typed.serial != 0) {
        stillWanted = [uid, field = typed.field, serial = typed.serial] {
            return KeptEdits::isNewest(kPanelKeptTask, uid, field, serial);
        };
        checked = [check, stillWanted](const Task &task) -> std::optional<QString> {
            if (!stillWanted())
                return QString();
            return check ? check(task) : std::nullopt;
        };
    }
    onWorker<TaskPanelOutcome>(
        [context, uid, checked, change, refreshNode, backlog] {
            TaskPanelOutcome outcome = backlog
                ? backlog->write(
                      context, uid, TaskPanelCheckListBacklog::Change { change, checked })
                : TaskPanelWrites(context).edit(uid, checked, change);
            // Marks the node holds only from a read of the row (the repeat mark).
            if (refreshNode && outcome.ok && outcome.written)
                context.cache().updateOneTaskFromDB(uid);
            return outcome;
        },
        [this, generation, node, uid, shown, opening, options, check, change, typed, backlog,
            onItsWay, writing](TaskPanelOutcome outcome) {
            const bool current = (shown || opening) && generation == m_generation;
            if (current)
                --m_pendingWrites;
            if (writing != 0)
                m_writing.answered(writing,
                    outcome.ok && outcome.stored
                        ? std::optional(typedCounter(*outcome.stored, typed.field))
                        : std::nullopt);
            // Refused for a cause that may clear: kept and written again later; the panel goes
            // on showing what was typed, over what the database delivers meanwhile. Refused
            // after a newer end of the same field was typed: that one decides what is stored
            // and shown, so this one is neither kept nor reported.
            if (!outcome.ok && keepTyped(uid, check, change, typed, outcome, backlog)) {
                if (current && m_pendingWrites == 0 && m_deferredRows) {
                    const Rows rows = std::move(*m_deferredRows);
                    m_deferredRows.reset();
                    delivered(generation, rows);
                }
                return;
            }
            writeFinished(outcome, options.refreshNavigator);
            if (outcome.ok && outcome.written) {
                // A task shown here no more is still on the list: its row follows the edit too.
                const SDTaskListCellDataPtr row
                    = node ? node : m_services.context.cache().getUnsafeTaskData(uid);
                if (row)
                    row->sendUpdateTask(m_services.context.cache());
            }
            if (!current) {
                // Opened again since, it showed what was being written: it shows the task as
                // stored again.
                if (!outcome.ok && writing != 0 && m_mode == Mode::single && m_task
                    && m_task->uid() == uid)
                    reloadTaskPanel();
                return;
            }
            if (!outcome.ok) {
                // What was not stored leaves the screen: it shows the task as stored again.
                m_deferredRows.reset();
                if (m_pendingWrites == 0)
                    reloadTaskPanel();
                return;
            }
            if (m_pendingWrites == 0 && m_deferredRows) {
                const Rows rows = std::move(*m_deferredRows);
                m_deferredRows.reset();
                delivered(generation, rows);
            }
        },
        typed.what, stillWanted);
}

bool TaskPanelLogic::keepTyped(const QString &uid, const RecordEdit<Task>::Check &check,
    const std::function<void(Task &)> &change, const TaskPanelTypedText &typed,
    const TaskPanelOutcome &failure, const std::shared_ptr<TaskPanelCheckListBacklog> &backlog)
{
    KeptEdits *kept = m_services.keptEdits;
    if (!kept || typed.field.isEmpty())
        return false;
    KeptEdits::Edit edit;
    edit.kind = kPanelKeptTask;
    edit.uid = uid;
    edit.field = typed.field;
    edit.text = typed.text;
    edit.what = typed.what;
    edit.end = typed.serial;
    const DataSourceContext context = m_services.context;
    edit.write = [context, uid, check, change, backlog](const KeptEdits::Wanted &wanted) {
        // Checked in the write's transaction: a newer text typed meanwhile stays.
        const RecordEdit<Task>::Check stillWanted
            = [check, wanted](const Task &task) -> std::optional<QString> {
            if (!wanted())
                return QString();
            return check ? check(task) : std::nullopt;
        };
        // A check list: the task's kept edits of it, all of them, in the order they were made
        // (this one among them).
        const TaskPanelOutcome outcome = backlog
            ? backlog->write(context, uid, std::nullopt, wanted)
            : TaskPanelWrites(context).edit(uid, stillWanted, change);
        if (outcome.ok && outcome.written) {
            if (const SDTaskListCellDataPtr node = context.cache().getUnsafeTaskData(uid))
                node->sendUpdateTask(context.cache());
            // The panel asks for a sync on the GUI thread only.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [context] { context.startSync(); },
                Qt::QueuedConnection);
        }
        return panelKeptOutcome(outcome);
    };
    return kept->refused(std::move(edit), panelKeptOutcome(failure)) != KeptEdits::Refusal::Final;
}

void TaskPanelLogic::writeFinished(const TaskPanelOutcome &outcome, bool refreshNavigator)
{
    if (!outcome.ok) {
        if (outcome.failed) {
            if (m_services.showError)
                m_services.showError(outcome.message);
        } else if (!outcome.message.isEmpty()) {
            refuse(outcome.message);
        }
        return;
    }
    if (!outcome.leftOutFiles.isEmpty())
        refuse(SDLoc::STR_TASKPANEL_FILES_NOT_COPIED() + QLatin1Char(' ')
            + outcome.leftOutFiles.join(QStringLiteral(", ")));
    if (!outcome.written)
        return;
    m_services.context.startSync();
    // The database took a write: what it refused before may go in now.
    if (m_services.keptEdits)
        m_services.keptEdits->writeSucceeded();
    if (refreshNavigator && m_services.updateNavigator) {
        const std::function<void()> update = m_services.updateNavigator;
        QTimer::singleShot(TaskPanelConstants::kNavigatorRefreshDelayMs, this, update);
    }
}

// ---- single-task actions ----

void TaskPanelLogic::setProject(const std::optional<QString> &uid, const std::optional<QString> &name)
{
    if (!checkMayEdit())
        return;
    setProject(m_task->uid(), uid, name);
}

void TaskPanelLogic::setProject(const QString &taskUid, const std::optional<QString> &uid,
    const std::optional<QString> &name)
{
    write(taskUid, onlyAuthor(), [uid](Task &t) { t.setProjectUid(uid); },
        [uid, name](SDTaskPropertiesData &t) { t.setProjectName(uid ? name : std::nullopt); });
}

void TaskPanelLogic::setMarker(const std::optional<QString> &uid)
{
    if (!checkMayEdit())
        return;
    setMarker(m_task->uid(), uid);
}

void TaskPanelLogic::setMarker(const QString &taskUid, const std::optional<QString> &uid)
{
    write(taskUid, onlyAuthor(), [uid](Task &t) { t.setMarkerUid(uid); });
}

void TaskPanelLogic::setTags(const QStringList &uids)
{
    if (!checkMayEdit())
        return;
    setTags(m_task->uid(), uids);
}

void TaskPanelLogic::setTags(const QString &taskUid, const QStringList &uids)
{
    const QString list = joined(uids);
    write(taskUid, onlyAuthor(), [list](Task &t) { t.setTagUidsStr(list); });
}

void TaskPanelLogic::focusDidClicked()
{
    if (!m_task)
        return;
    write(m_task->uid(), RecordEdit<Task>::anybody(),
        [](Task &t) { t.setIsFocused(!t.isFocused()); });
}

namespace {

// A performer who is not the author keeps the task: the performer picker's choice is ignored.
bool keepsTheTask(const Task &task)
{
    return task.existPerformer() && !task.customerIsCurrentUser() && task.performerIsCurrentUser();
}

} // namespace

bool TaskPanelLogic::setPerformer(const std::optional<TaskPanelWrites::Employee> &employee)
{
    if (!checkMayAssignOrSchedule())
        return false;
    return setPerformer(m_task->uid(), employee);
}

bool TaskPanelLogic::setPerformer(
    const QString &taskUid, const std::optional<TaskPanelWrites::Employee> &employee)
{
    if (m_task && m_task->uid() == taskUid && keepsTheTask(*m_task))
        return false;
    const std::optional<QString> login = m_services.context.login();
    write(
        taskUid,
        [](const Task &task) -> std::optional<QString> {
            if (!TaskRights::mayAssignOrSchedule(task))
                return SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER();
            if (keepsTheTask(task))
                return QString();
            return std::nullopt;
        },
        [employee, login](Task &t) {
            t.setPerformerEmail(
                employee ? std::optional<QString>(employee->login) : t.customerEmail());
            TaskPanelWrites::derivePerformerFlags(t, login);
        },
        [employee](SDTaskPropertiesData &t) {
            t.setPerformerImageFile(employee ? employee->imageFile : std::nullopt);
            t.setPerformerTitle(employee && t.existPerformer()
                    ? std::optional<QString>(employee->title)
                    : std::nullopt);
        });
    postEvent(QStringLiteral("assign_task"));
    return true;
}

void TaskPanelLogic::takeToPerform()
{
    if (!m_task)
        return;
    if (!TaskRights::mayTakeToPerform(*m_task)) {
        refuse(SDLoc::STR_TASKPANEL_ALREADY_PERFORMED());
        return;
    }
    const std::optional<QString> login = m_services.context.login();
    if (!login)
        return;
    std::optional<QString> title;
    if (const SDTaskDataUserPtr me = m_services.context.cache().getUnsafeUser(*login))
        title = me->getTitle();
    write(
        m_task->uid(),
        [](const Task &task) -> std::optional<QString> {
            if (TaskRights::mayTakeToPerform(task))
                return std::nullopt;
            return SDLoc::STR_TASKPANEL_ALREADY_PERFORMED();
        },
        [login](Task &t) {
            t.setPerformerEmail(login);
            TaskPanelWrites::derivePerformerFlags(t, login);
        },
        [title](SDTaskPropertiesData &t) { t.setPerformerTitle(title); },
        TaskPanelWriteOptions { .refreshNavigator = false });
}

void TaskPanelLogic::assignCopy(const std::optional<QString> &login)
{
    if (!m_task)
        return;
    if (!TaskRights::mayReassign(*m_task)) {
        refuse(SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER());
        return;
    }
    assignCopy(m_task->uid(), login);
}

void TaskPanelLogic::assignCopy(const QString &taskUid, const std::optional<QString> &login)
{
    const DataSourceContext context = m_services.context;
    QPointer<TaskPanelLogic> self(this);
    auto copy = [self, taskUid, context, login](const QStringList &notFetched) {
        if (!self)
            return;
        self->onWorker<TaskPanelOutcome>(
            [context, taskUid, login] { return TaskPanelWrites(context).assignCopy(taskUid, login); },
            [self, notFetched](TaskPanelOutcome outcome) {
                if (!self)
                    return;
                if (outcome.ok)
                    outcome.leftOutFiles = notFetched + outcome.leftOutFiles;
                self->writeFinished(outcome, false);
                if (!outcome.ok || !outcome.written)
                    return;
                const TaskPanelServices &s = self->m_services;
                call(s.updateTaskList);
                call(s.updateNavigator);
                // The panel shows the new subtask; the list selects it once it shows it.
                if (s.openTasks)
                    s.openTasks({ s.context.cache().getUnsafeTaskData(outcome.newTaskUid) });
                const QString uid = outcome.newTaskUid;
                QTimer::singleShot(TaskPanelConstants::kSelectCopyDelayMs, self.data(), [self, uid] {
                    if (self && self->m_services.selectTaskInList)
                        self->m_services.selectTaskInList(uid);
                });
            });
    };
    // Attachments come onto the disk first, so the copy carries them.
    if (m_services.fetchAttachments)
        m_services.fetchAttachments(taskUid, copy);
    else
        copy({});
}

void TaskPanelLogic::setSharedAccess(const QStringList &logins)
{
    if (!checkMayEdit())
        return;
    setSharedAccess(m_task->uid(), logins);
}

void TaskPanelLogic::setSharedAccess(const QString &taskUid, const QStringList &logins)
{
    const QString list = joined(logins);
    write(taskUid, onlyAuthor(), [list](Task &t) { t.setSharedAccess(list); }, {},
        TaskPanelWriteOptions { .refreshNavigator = false });
}

void TaskPanelLogic::setTerm(const TaskPanelWrites::Term &term)
{
    if (!checkMayAssignOrSchedule())
        return;
    setTerm(m_task->uid(), term);
}

void TaskPanelLogic::setTerm(const QString &taskUid, const TaskPanelWrites::Term &term)
{
    write(taskUid, authorOrPerformer(), [term](Task &t) {
        t.setTerm(term.begin, term.end, term.dateEnabled, term.timeEnabled);
    });
    if (term.end)
        postEvent(term.timeEnabled ? QStringLiteral("set_time_in_properties")
                                   : QStringLiteral("set_date_in_properties"));
}

void TaskPanelLogic::setSeries(const SDSeriesDTO &dto)
{
    if (!checkMayAssignOrSchedule())
        return;
    setSeries(m_task->uid(), dto);
}

void TaskPanelLogic::setSeries(const QString &taskUid, const SDSeriesDTO &dto)
{
    // The list's node takes the repeat mark from the stored row.
    write(taskUid, authorOrPerformer(), [dto](Task &t) { t.setSeriesDto(dto); }, {},
        TaskPanelWriteOptions { .refreshNavigator = false, .refreshNode = true });
}

void TaskPanelLogic::projectRemove()
{
    if (!checkMayEdit())
        return;
    setProject(m_task->uid(), std::nullopt, std::nullopt);
}

void TaskPanelLogic::performerRemove()
{
    if (!checkMayEdit())
        return;
    const std::optional<QString> login = m_services.context.login();
    const SDTaskDataUserPtr me = login ? m_services.context.cache().getUnsafeUser(*login) : nullptr;
    if (!me)
        return;
    const QString myLogin = me->getLogin();
    const QString myTitle = me->getTitle();
    write(
        m_task->uid(), onlyAuthor(),
        [myLogin, login](Task &t) {
            t.setPerformerEmail(myLogin);
            TaskPanelWrites::derivePerformerFlags(t, login);
        },
        [myTitle](SDTaskPropertiesData &t) {
            t.setPerformerTitle(myTitle);
            t.setPerformerImageFile(std::nullopt);
        });
}

void TaskPanelLogic::termRemove()
{
    if (!m_task)
        return;
    if (!TaskRights::mayClearTerm(*m_task)) {
        refuse(SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER());
        return;
    }
    write(m_task->uid(), authorOrPerformer(),
        [](Task &t) { t.setTerm(std::nullopt, std::nullopt, false, false); });
}

void TaskPanelLogic::repeatRemove()
{
    if (!checkMayEdit())
        return;
    write(m_task->uid(), onlyAuthor(), [](Task &t) { t.setSeriesDto(SDSeriesDTO()); }, {},
        TaskPanelWriteOptions { .refreshNode = true });
}

void TaskPanelLogic::markersRemove()
{
    if (!checkMayEdit())
        return;
    setMarker(m_task->uid(), Marker::defaultMarkerUid());
}

void TaskPanelLogic::tagsRemove(const std::optional<QString> &uid)
{
    if (!uid || !checkMayEdit())
        return;
    const QString tag = *uid;
    // The entry comes out of the list as stored, whatever a sync put beside it.
    write(m_task->uid(), onlyAuthor(),
        [tag](Task &t) { t.setTagUidsStr(withoutEntry(t.tagUidsStr(), tag)); });
}

void TaskPanelLogic::sharedRemove(const std::optional<QString> &login)
{
    if (!login || login->isEmpty() || !m_task)
        return;
    const std::optional<QString> me = m_services.context.login();
    if (!TaskRights::mayRemoveMember(*m_task, *login, me)) {
        refuse(SDLoc::STR_TASKPANEL_ONLY_AUTHOR());
        return;
    }
    const QString member = *login;
    write(
        m_task->uid(),
        [member, me](const Task &task) -> std::optional<QString> {
            if (TaskRights::mayRemoveMember(task, member, me))
                return std::nullopt;
            return SDLoc::STR_TASKPANEL_ONLY_AUTHOR();
        },
        [member](Task &t) { t.setSharedAccess(withoutEntry(t.sharedAccess(), member)); });
}

// ---- the "more" menu ----

void TaskPanelLogic::removeTaskMenuFunc()
{
    if (!checkMayEdit())
        return;
    if (!m_services.askYesNo || !m_services.askYesNo(SDLoc::STR_REALY_DELETE_TASK()))
        return;
    const QString uid = m_task->uid();
    closeTaskMVC();
    const DataSourceContext context = m_services.context;
    QPointer<TaskPanelLogic> self(this);
    onWorker<TaskPanelOutcome>(
        [context, uid] { return TaskPanelWrites(context).remove({ uid }); },
        [self](TaskPanelOutcome outcome) {
            if (!self)
                return;
            self->writeFinished(outcome, false);
            if (outcome.ok && outcome.written) {
                call(self->m_services.updateTaskList);
                call(self->m_services.updateNavigator);
            }
        });
}

void TaskPanelLogic::copyTaskLinkMenuFunc()
{
    if (!checkMayEdit())
        return;
    if (m_services.copyToClipboard)
        m_services.copyToClipboard(TaskPanelButtons::taskLink(m_task->uid()));
    if (m_services.showToast)
        m_services.showToast(SDLoc::STR_WAS_COPY());
}

void TaskPanelLogic::parentTaskSelected()
{
    if (!m_parentTaskId || !m_task || !m_task->parentUid())
        return;
    const QString parentUid = *m_task->parentUid();
    const qint64 parentId = *m_parentTaskId;
    // The parent shows at once, as its list row (or else its link) names it: its read may wait
    // behind the database (a sync, a write waiting for another program's lock), and what is
    // typed into it meanwhile goes to it, or is held for it.
    Opening opening { parentUid, m_parentTaskName.value_or(QString()), m_parentAuthor };
    if (const SDTaskListCellDataPtr node
        = m_services.context.cache().getUnsafeTaskData(parentUid)) {
        m_cellData = { node };
        opening = Opening { node->getUid(), node->getName(), node->getCustomerIsCurrentUser() };
    } else {
        m_cellData.clear();
    }
    openTask(parentId, std::move(opening));
    if (m_services.selectTaskInList)
        m_services.selectTaskInList(parentUid);
}

// ---- check list ----

int TaskPanelLogic::createCheckBox()
{
    if (m_mode != Mode::single || !m_task)
        return -1;
    // Only the author names entries: for anybody else a new entry would have no editor to
    // type it in (and none to end it), and could never be written.
    if (!m_task->canEdit())
        return -1;
    // One new entry at a time: the one being typed takes the keyboard again.
    if (const int typing = m_checkList.newEntryRow(); typing >= 0) {
        Q_EMIT focusCheckListRow(typing);
        return typing;
    }
    postEvent(QStringLiteral("push_checklist"));
    return startNewEntry();
}

int TaskPanelLogic::startNewEntry()
{
    const int row = m_checkList.appendEmpty();
    Q_EMIT changed();
    Q_EMIT focusCheckListRow(row);
    return row;
}

void TaskPanelLogic::setCheckListEditing(std::optional<quint64> id)
{
    m_checkListEditing = id;
}

void TaskPanelLogic::checkListEntryEnded(const QString &taskUid, quint64 id, const QString &text,
    const std::optional<TypingSession::End> &end, bool addNext)
{
    if (m_checkListEditing == id)
        m_checkListEditing.reset();
    const bool shown = m_mode == Mode::single && m_task && m_task->uid() == taskUid;
    const int row = shown ? m_checkList.rowOfId(id) : -1;
    if (end) {
        // The entry as the rows know it now: renamed elsewhere while its editor was open, it is
        // that entry still (not one to add again under the typed name). A task no longer shown:
        // as it was when the typing began.
        const std::optional<CheckListEdit::Origin> origin = row >= 0 ? m_checkList.originAt(row)
            : end->context.isValid() ? std::optional(end->context.value<CheckListEdit::Origin>())
                                     : std::nullopt;
        std::optional<CheckListEdit> edit;
        if (!text.isEmpty())
            edit = origin ? CheckListEdit::rename(*origin, text) : CheckListEdit::add(text);
        else if (origin)
            edit = CheckListEdit::remove(*origin);
        if (edit) {
            if (row >= 0 && !text.isEmpty()) {
                // The row stands for the entry as it will be stored.
                std::vector<CheckList> entries
                    = CheckList::toArray(m_task->checkList().value_or(QString()));
                if (const std::optional<int> at = edit->applyTo(entries))
                    m_checkList.setOrigin(row, CheckListEdit::originsOf(entries)[size_t(*at)]);
                m_checkList.setName(row, text);
            }
            writeCheckList(taskUid, *edit, onlyAuthor(),
                text.isEmpty() ? origin.value_or(CheckListEdit::Origin()).name : text);
        }
    }
    if (row < 0)
        return;
    // What the entry holds now: the typed text, or its name when nothing was typed.
    const QString name = end ? text : m_checkList.items()[size_t(row)].name.value_or(QString());
    // The rows change after the editor's own event (the editor may be on the row that goes);
    // the write above is on its way already, also when the program quits now.
    QPointer<TaskPanelLogic> self(this);
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [self, generation, id, name, addNext] {
            if (!self || generation != self->m_generation || !self->m_task)
                return;
            const int at = self->m_checkList.rowOfId(id);
            if (at < 0)
                return;
            if (name.isEmpty()) {
                self->m_checkList.removeEntry(at);
            } else if (addNext && TaskRights::mayEdit(*self->m_task)
                && self->m_checkList.newEntryRow() < 0) {
                self->checkListChanged();
                self->startNewEntry();
                return;
            }
            self->checkListChanged();
        },
        Qt::QueuedConnection);
}

void TaskPanelLogic::checkListEndEditing(int row, const QString &text, bool addNext)
{
    if (m_mode != Mode::single || !m_task || row < 0 || row >= m_checkList.entryCount())
        return;
    TypingSession typing(kPanelKeptTask, QStringLiteral("checkList"));
    typing.show(m_task->uid(), m_checkList.items()[size_t(row)].name.value_or(QString()),
        m_checkList.index(row).data(CheckListModel::OriginRole));
    // The name field takes typing from the author only.
    if (TaskRights::mayEdit(*m_task))
        typing.typed(text);
    const std::optional<TypingSession::End> end = typing.end(
        addNext ? TypingSession::Cause::Return : TypingSession::Cause::FocusLost);
    checkListEntryEnded(m_task->uid(), m_checkList.idAt(row), text, end, addNext);
}

void TaskPanelLogic::checkListCancel(const QString &taskUid, quint64 id)
{
    if (m_checkListEditing == id)
        m_checkListEditing.reset();
    if (m_mode != Mode::single || !m_task || m_task->uid() != taskUid)
        return;
    const int row = m_checkList.rowOfId(id);
    if (row < 0)
        return;
    const std::optional<CheckListEdit::Origin> origin = m_checkList.originAt(row);
    m_checkList.removeEntry(row);
    if (origin)
        writeCheckList(taskUid, CheckListEdit::remove(*origin), onlyAuthor(), origin->name);
    checkListChanged();
}

void TaskPanelLogic::checkListCancel(int row)
{
    if (m_task)
        checkListCancel(m_task->uid(), m_checkList.idAt(row));
}

void TaskPanelLogic::setCheckListMark(int row)
{
    if (!m_task || row < 0 || row >= m_checkList.entryCount())
        return;
    if (!TaskRights::mayAssignOrSchedule(*m_task)) {
        refuse(SDLoc::STR_TASKPANEL_ONLY_AUTHOR_OR_PERFORMER());
        return;
    }
    const QString box = m_checkList.items()[size_t(row)].toggledBox();
    m_checkList.setBox(row, box);
    // An entry not stored yet is ticked on screen only; it is stored with its name.
    if (const std::optional<CheckListEdit::Origin> origin = m_checkList.originAt(row))
        writeCheckList(m_task->uid(), CheckListEdit::setBox(*origin, box), authorOrPerformer(),
            origin->name);
    checkListChanged();
}

void TaskPanelLogic::writeCheckList(const QString &uid, const CheckListEdit &edit,
    const RecordEdit<Task>::Check &check, const QString &entryName)
{
    TaskPanelWriteOptions options { .redraw = false };
    TaskPanelTypedText typed;
    if (KeptEdits *kept = m_services.keptEdits) {
        options.checkListBacklog = checkListBacklogOf(*kept);
        typed = { kPanelKeptCheckList, entryName,
            KeptEdits::describe(SDLoc::STR_KEPT_CHECKLIST_ENTRY(), entryName), 0 };
    }
    write(uid, check, [edit](Task &t) { t.setCheckList(edit.appliedTo(t.checkList())); }, {},
        options, typed);
}

void TaskPanelLogic::checkListChanged()
{
    if (m_task && m_task->canEdit())
        syncAddCheckListButton();
    Q_EMIT changed();
}

void TaskPanelLogic::syncAddCheckListButton()
{
    const TagsItemsTaskMVCPtr templ = m_baseTags.count(TagsProperty::addCheckList)
        ? m_baseTags.at(TagsProperty::addCheckList)
        : nullptr;
    if (!templ)
        return;
    const auto it = std::find(m_tagsItems.begin(), m_tagsItems.end(), templ);
    const bool shown = it != m_tagsItems.end();
    if (m_checkList.entryCount() > 0 && shown) {
        m_tagsItems.erase(it);
    } else if (m_checkList.entryCount() == 0 && !shown) {
        const ptrdiff_t at = std::max<ptrdiff_t>(0, ptrdiff_t(m_tagsItems.size()) - 2);
        m_tagsItems.insert(m_tagsItems.begin() + at, templ);
    }
}

// ---- the multi-selection ----

void TaskPanelLogic::batch(
    std::function<TaskPanelOutcome(TaskPanelWrites &, const QStringList &)> write,
    std::optional<QStringList> uidsGiven)
{
    if (!uidsGiven && m_mode != Mode::multi)
        return;
    const QStringList uids = uidsGiven ? *uidsGiven : selectedUids();
    const DataSourceContext context = m_services.context;
    QPointer<TaskPanelLogic> self(this);
    onWorker<TaskPanelOutcome>(
        [context, uids, write, own = m_ownChanges] {
            TaskPanelWrites writes(context);
            writes.setOwnChanges(own);
            return write(writes, uids);
        },
        [self](TaskPanelOutcome outcome) {
            if (self)
                self->batchFinished(outcome);
        });
}

void TaskPanelLogic::batchFinished(const TaskPanelOutcome &outcome)
{
    if (!outcome.ok) {
        // Nothing was written; the selection stays for another try.
        if (m_services.showError && outcome.failed)
            m_services.showError(outcome.message);
        return;
    }
    if (!outcome.message.isEmpty())
        refuse(outcome.message);
    if (!outcome.leftOutFiles.isEmpty())
        refuse(SDLoc::STR_TASKPANEL_FILES_NOT_COPIED() + QLatin1Char(' ')
            + outcome.leftOutFiles.join(QStringLiteral(", ")));
    call(m_services.updateTaskList);
    if (outcome.navigatorChanged)
        call(m_services.updateNavigator);
    if (outcome.playDone)
        call(m_services.playDone);
    m_services.context.startSync();
    // Every batch ends the multi-selection.
    if (m_services.openTasks)
        m_services.openTasks({});
}

void TaskPanelLogic::batchStatus(TASK_STATUS status, std::optional<QStringList> uids,
    const QHash<QString, TaskStatusChange::Seen> &seen)
{
    batch([status, seen](TaskPanelWrites &w,
              const QStringList &selected) { return w.setStatus(selected, status, seen); },
        std::move(uids));
}

QHash<QString, TaskStatusChange::Seen> TaskPanelLogic::seenStatuses() const
{
    QHash<QString, TaskStatusChange::Seen> seen;
    for (const SDTaskListCellDataPtr &node : m_cellData) {
        const SDTaskListCellDataItem item = node->getCellDataItem();
        seen.insert(node->getUid(), TaskStatusChange::Seen { item.status, item.termBegin });
    }
    return seen;
}

void TaskPanelLogic::batchPerformer(
    const std::optional<TaskPanelWrites::Employee> &employee, std::optional<QStringList> uids)
{
    batch([employee](TaskPanelWrites &w, const QStringList &selected) {
        return w.setPerformer(selected, employee);
    }, std::move(uids));
}

void TaskPanelLogic::batchTerm(const TaskPanelWrites::Term &term, std::optional<QStringList> uids)
{
    batch([term](TaskPanelWrites &w, const QStringList &selected) {
        return w.setTerm(selected, term);
    }, std::move(uids));
}

void TaskPanelLogic::batchMarker(
    const std::optional<QString> &markerUid, std::optional<QStringList> uids)
{
    batch([markerUid](TaskPanelWrites &w, const QStringList &selected) {
        return w.setMarker(selected, markerUid);
    }, std::move(uids));
}

void TaskPanelLogic::batchProject(
    const std::optional<QString> &projectUid, std::optional<QStringList> uids)
{
    batch([projectUid](TaskPanelWrites &w, const QStringList &selected) {
        return w.setProject(selected, projectUid);
    }, std::move(uids));
}

void TaskPanelLogic::batchTags(const QStringList &tagUids, std::optional<QStringList> uids)
{
    batch([tagUids](TaskPanelWrites &w, const QStringList &selected) {
        return w.setTags(selected, tagUids);
    }, std::move(uids));
}

void TaskPanelLogic::batchSharedAccess(const QStringList &logins, std::optional<QStringList> uids)
{
    batch([logins](TaskPanelWrites &w, const QStringList &selected) {
        return w.setSharedAccess(selected, logins);
    }, std::move(uids));
}

void TaskPanelLogic::batchFocus()
{
    batch([](TaskPanelWrites &w, const QStringList &uids) { return w.toggleFocus(uids); });
}

void TaskPanelLogic::batchRemove()
{
    if (m_mode != Mode::multi)
        return;
    // The pane closes first (which drops the selection); the deletion takes the uids along.
    const QStringList uids = selectedUids();
    call(m_services.hideRightView);
    batch([](TaskPanelWrites &w, const QStringList &selected) { return w.remove(selected); }, uids);
}

} // namespace velmora
