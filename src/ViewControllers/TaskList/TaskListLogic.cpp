#include "ViewControllers/TaskList/TaskListLogic.h"

#include "Controls/TypingSession.h"
#include "Core/Database/GuiThreadGuard.h"

#include "Controls/Alerts.h"
#include "Controls/TaskMimeType.h"
#include "Core/DataSources/SDDataSourceAllTasks.h"
#include "Core/DataSources/SDDataSourceAllUnreadTasks.h"
#include "Core/DataSources/SDDataSourceFromMarker.h"
#include "Core/DataSources/SDDataSourceFromProject.h"
#include "Core/DataSources/SDDataSourceFromTag.h"
#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDTaskListDataSource.h"
#include "Core/DataSources/TaskDayMove.h"
#include "Core/DataSources/TaskListResort.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/PhotoThumbnail.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/Project.h"
#include "Core/Records/SDUserData.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/CommonConstants.h"
#include "Core/Utils/DateUtils.h"
#include "Core/Utils/FreedMemory.h"
#include "ViewControllers/TaskList/TaskListComparators.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace velmora {

namespace {

// One worker for every task list: reads and writes of the list run one at a time, in the order
// they were asked for, so a rebuild always sees the edits asked before it.
QThreadPool &workerPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

QObject *guiObject()
{
    return QCoreApplication::instance();
}

const QString kKeptTask = QStringLiteral("task");
const QString kKeptName = QStringLiteral("name");
const QString kKeptNew = QStringLiteral("new");

// A list write tried again, as the kept edits judge it: stored, kept (the cause may clear) or
// given up with the list's message.
EditOutcome listKeptOutcome(const TaskListEditOutcome &outcome)
{
    using Kind = EditOutcome::Kind;
    const Kind kind = outcome.ok ? (outcome.changed ? Kind::Written : Kind::Unchanged)
                                 : (outcome.mayClear ? Kind::Failed : Kind::Refused);
    return EditOutcome::judged(kind, outcome.message, outcome.mayClear, outcome.reason);
}

// A refused new task the kept edits hold is not in the row: what they say of it (given up at
// last) has the words of any kept change, not the row's "kept in the field".
EditOutcome keptNewTaskOutcome(const TaskListEditOutcome &outcome)
{
    EditOutcome judged = listKeptOutcome(outcome);
    if (!outcome.ok)
        judged.message = outcome.reason.isEmpty()
            ? EditOutcome::failedMessage()
            : EditOutcome::failedMessage() + QLatin1Char(' ') + outcome.reason;
    return judged;
}

} // namespace

struct TaskListLogic::BuildResult
{
    quint64 generation = 0;
    bool ok = false;
    // The task cache's published reads when the rows were read (TasksCache::loadsPublished).
    quint64 cacheLoads = 0;
    TaskListSnapshot snapshot;
    std::shared_ptr<const TaskListDecorations> decorations;
    // The list's title as stored when the rows were read (a renamed project, tag or marker).
    std::optional<QString> storedTitle;
};

TaskListLogic::TaskListLogic(TaskListServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_model(this)
    , m_tree(new TreeController(m_model, this))
{
    m_model.onDrop = [this](const QStringList &uids, const TaskListDropTarget &target) {
        return drop(uids, target);
    };
    m_model.onDragStarted = [this] { dragStarted(); };
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_restoringSelection)
            openTaskSelected();
    });

    NotificationCenter &center = m_services.context.center();
    // Posted on the poster's thread (the cache posts from workers): handled here, coalesced per
    // turn of the event loop so a burst gives one rebuild.
    center.addObserver(QString(NotificationName::updateTaskListRequest), this,
        [this](const Notification &n) {
            const QVariant load = n.userInfo.value(QString(SDChangingList::kTaskCacheLoadKey));
            if (load.isValid())
                taskCacheLoaded(load.toULongLong());
            else
                updateTaskListRequest();
        },
        NotificationCenter::Delivery::ContextThread);
    center.addObserver(QString(NotificationName::updateCellInTaskListRequest), this,
        [this](const Notification &n) {
            const QString uid = n.object.toString();
            if (!uid.isEmpty() && m_model.snapshot().contains(uid))
                refreshRows({ uid });
        },
        NotificationCenter::Delivery::ContextThread);
    center.addObserver(QString(NotificationName::updateCurrentDay), this,
        [this](const Notification &) { dayChanged(); },
        NotificationCenter::Delivery::ContextThread);
    center.addObserver(QString(NotificationName::syncCompleted), this,
        [this](const Notification &) { syncCompleted(); },
        NotificationCenter::Delivery::ContextThread);

    if (KeptEdits *kept = m_services.keptEdits) {
        connect(kept, &KeptEdits::changed, this, &TaskListLogic::showKeptTitles);
        connect(kept, &KeptEdits::stored, this, [this](const KeptEdits::Shown &edit) {
            if (edit.kind != kKeptTask)
                return;
            if (edit.field == kKeptNew) {
                // The task kept after a refusal is stored: the list shows it.
                if (m_dataSource)
                    recreateController(hideCompletedTasks());
                if (m_services.updateNavigator)
                    m_services.updateNavigator();
            } else if (edit.field == kKeptName && m_model.snapshot().contains(edit.uid)) {
                refreshRows({ edit.uid });
            }
        });
        connect(kept, &KeptEdits::dropped, this, [this](const KeptEdits::Shown &edit) {
            // The row shows the stored title again.
            if (edit.kind == kKeptTask && edit.field == kKeptName
                && m_model.snapshot().contains(edit.uid))
                refreshRows({ edit.uid });
        });
    }
}

TaskListLogic::~TaskListLogic() = default;

bool &TaskListLogic::blockUnreadUpdateTaskList()
{
    static bool block = false;
    return block;
}

template <typename R>
void TaskListLogic::inBackground(
    std::function<R()> work, std::function<void(R)> done, WriteDrain::Ticket ticket)
{
    ++m_inFlight;
    QPointer<TaskListLogic> self(this);
    workerPool().start(
        [self, work = std::move(work), done = std::move(done), ticket = std::move(ticket)]() mutable {
            auto result = std::make_shared<R>(work());
            QMetaObject::invokeMethod(
                guiObject(),
                [self, result, done] {
                    if (!self)
                        return;
                    --self->m_inFlight;
                    if (done)
                        done(std::move(*result));
                },
                Qt::QueuedConnection);
            // Let go once the answer is on its way, never before: what waits for the writes (a
            // quit) takes its next turn after the list has taken it (an edit refused is kept).
            ticket.release();
        });
}

template <typename R>
void TaskListLogic::writeInBackground(
    std::function<R()> work, std::function<void(R)> done, const QString &what)
{
    inBackground<R>(std::move(work), std::move(done), WriteDrain::shared().enter(what));
}

bool TaskListLogic::hideCompletedTasks() const
{
    return m_services.context.hideCompletedTasks();
}

void TaskListLogic::postEvent(const QString &event, const QString &additional, bool multi)
{
    if (m_services.postEvent)
        m_services.postEvent(event, additional, multi);
}

void TaskListLogic::showMessage(const QString &text)
{
    if (!text.isEmpty())
        Alerts::showWarningMessage(text);
}

// ---- the list ----

void TaskListLogic::setDataSource(std::shared_ptr<SDTaskListDataSource> list)
{
    // The list whose first rows are still being read, asked for again (at a launch the navigator
    // picks the list the window opened with): the read under way brings it. Starting over would
    // throw that read away and hold the database for a second one.
    if (list && list == m_dataSource && m_buildInFlight && m_installedGeneration != m_listGeneration)
        return;
    blockUnreadUpdateTaskList() = false;
    m_dataSource = std::move(list);
    m_storedTitle.reset();
    ++m_listGeneration;
    m_restoringSelection = true;
    m_tree->clearSelection();
    m_restoringSelection = false;
    m_processDragNDrop = false;
    m_processCreatingSubTask = false;
    m_selectedUidForEditing.reset();
    m_pendingSelect.reset();
    m_selectOnArrival.reset();
    m_typedUids.clear();
    m_pendingEdit = false;
    // An edit of the old list's row ends with that list (the screen closes its editor): the new
    // list is never held back by it.
    m_inlineEditing = false;
    m_pendingRecreateController = false;
    recreateController(hideCompletedTasks());
    Q_EMIT listChanged();
    loadAvatars();
    m_lastOpened.clear();
    if (m_services.hideRightView)
        m_services.hideRightView();
}

QString TaskListLogic::title() const
{
    if (m_storedTitle)
        return *m_storedTitle;
    return m_dataSource ? m_dataSource->title() : QString();
}

SDDataSourceIcon TaskListLogic::icon() const
{
    return m_dataSource ? m_dataSource->getDataSourceIcon() : SDDataSourceIcon();
}

bool TaskListLogic::canAddTasks() const
{
    return m_dataSource && m_dataSource->canAddTasks();
}

void TaskListLogic::taskCacheLoaded(quint64 load)
{
    // At a launch the list's first read waits behind the cache's read of every task in the one
    // queue, and the cache's word that it is done arrives while the list is being built: the
    // build that read after it needs no second read of the same rows.
    if (m_buildInFlight) {
        m_cacheLoadWanted = std::max(m_cacheLoadWanted, load);
        return;
    }
    if (m_cacheLoadsShown >= load)
        return;
    updateTaskListRequest();
}

void TaskListLogic::updateTaskListRequest()
{
    // One rebuild for every request of this turn of the event loop.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        recreateController(hideCompletedTasks());
    });
}

void TaskListLogic::waitForWorker()
{
    static_cast<void>(GuiThreadGuard::waitForDone(workerPool()));
}

void TaskListLogic::recreateControllerIfNeed()
{
    if (!m_pendingRecreateController)
        return;
    m_pendingRecreateController = false;
    recreateController(hideCompletedTasks());
}

void TaskListLogic::recreateController(bool hide)
{
    if (!m_services.context.login())
        return;
    if (m_inlineEditing) {
        m_pendingRecreateController = true;
        return;
    }
    if (blockUnreadUpdateTaskList()
        && dynamic_cast<const SDDataSourceAllUnreadTasks *>(m_dataSource.get())) {
        m_tree->rearrangeObjects();
        return;
    }
    m_processCreatingSubTask = false;
    startBuild(hide);
}

void TaskListLogic::startBuild(bool hide)
{
    if (!m_dataSource)
        return;
    if (m_buildInFlight) {
        m_rebuildWanted = true;
        return;
    }
    m_buildInFlight = true;
    if (m_services.pauseSync)
        m_services.pauseSync(true);
    const auto release = m_services.pauseSync;
    const quint64 generation = m_listGeneration;
    const std::shared_ptr<SDTaskListDataSource> list = m_dataSource;
    const DataSourceContext context = m_services.context;
    const QStringList typed = m_typedUids;
    QPointer<TaskListLogic> self(this);
    workerPool().start([self, release, generation, list, context, hide, typed] {
        auto result = std::make_shared<BuildResult>();
        result->generation = generation;
        QElapsedTimer timer;
        timer.start();
        DbQueue *queue = context.dbQueue();
        if (queue) {
            const TaskListSql sql = list->sql(hide, std::nullopt, false, false);
            const std::optional<TaskListSql> titleSql = list->storedTitleSql();
            auto decorations = std::make_shared<TaskListDecorations>();
            const Result<QStringList> uids = queue->sync([&](Database &db) -> Result<QStringList> {
                // Read in the block: the cache publishes its reads inside blocks of this queue.
                result->cacheLoads = context.cache().loadsPublished();
                QStringList out;
                const Result<void> r = db.forEach(sql.sql, sql.binds, [&out](const Row &row) {
                    out << row.value(0).toString();
                    return true;
                });
                if (!r.ok())
                    return r.error();
                *decorations = TaskListDecorations::read(db);
                // Unread (a failure, a record gone): the header keeps the title it shows.
                if (titleSql)
                    static_cast<void>(db.forEach(titleSql->sql, titleSql->binds, [&result](const Row &row) {
                        result->storedTitle = row.value(0).toString();
                        return false;
                    }));
                return out;
            });
            if (!uids.ok()) {
                VLOG_E(QStringLiteral("error fetch: ") + uids.error().detail);
            } else {
                VLOG_D(QStringLiteral(">>>>!>!>!>>>> fetch time: %1")
                           .arg(double(timer.elapsed()) / 1000.0));
                // A task typed into this list shows in it even when the list's query does not
                // find it (a search for another name): the user just made it here.
                QStringList rootUids = *uids;
                for (const QString &uid : typed) {
                    const SDTaskListCellDataPtr node = context.cache().getUnsafeTaskData(uid);
                    if (node && !node->getParentUid() && !(hide && node->isComplete())
                        && list->taskEnteredInDataSource(uid) && !rootUids.contains(uid))
                        rootUids << uid;
                }
                const std::vector<SDTaskListCellDataPtr> roots
                    = context.cache().getTreeFromRootItemsUids(rootUids, false);
                auto sources = std::make_shared<TaskListChipSources>();
                sources->cache = &context.cache();
                sources->clock = &context.clock();
                sources->list = list;
                sources->decorations = decorations;
                result->snapshot = TaskListSnapshot::build(roots, hide, sources);
                result->decorations = decorations;
                result->ok = true;
            }
        }
        QMetaObject::invokeMethod(
            guiObject(),
            [self, result, release] {
                // The sync goes on whatever became of the screen.
                if (release)
                    release(false);
                if (self)
                    self->install(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

void TaskListLogic::install(BuildResult result)
{
    m_buildInFlight = false;
    if (result.generation == m_listGeneration && result.ok) {
        const QStringList before = m_tree->selectedUidsInOrder();
        // What the repair needs of the old outline, taken before it goes.
        SelectionBefore was;
        if (!before.isEmpty()) {
            const TaskListSnapshot &shown = m_model.snapshot();
            if (const int first = shown.find(before.first()); first >= 0) {
                was.parentUid = shown.parentUid(first);
                was.orderNew = shown.entries()[size_t(first)].orderNew;
            }
            if (const int last = shown.find(before.last()); last >= 0)
                was.lastParentUid = shown.parentUid(last);
        }
        m_restoringSelection = true;
        // The old outline is let go on the worker: freeing 100,000 rows here would stall the
        // window. Only the task holds it: a second reference kept here would free it on this
        // thread whenever the worker let go first.
        auto retired = std::make_shared<TaskListSnapshot>(
            m_model.install(std::move(result.snapshot)));
        // After a list this large the heap gives back what the build and the old outline freed,
        // or the program rests that much larger (FreedMemory).
        constexpr int kLargeList = 10000;
        const bool large = std::max(retired->size(), m_model.snapshot().size()) >= kLargeList;
        workerPool().start([retired = std::move(retired), large]() mutable {
            retired.reset();
            if (large)
                FreedMemory::release();
        });
        m_decorations = result.decorations;
        m_installedGeneration = result.generation;
        m_cacheLoadsShown = result.cacheLoads;
        if (result.storedTitle && !result.storedTitle->isEmpty() && *result.storedTitle != title()) {
            m_storedTitle = result.storedTitle;
            Q_EMIT titleOverride(*m_storedTitle);
        }
        showKeptTitles();
        if (!restoreSelection(before, was)) {
            // The list lets go of the row without telling the panel, which stays on its task.
            m_lastOpened = m_tree->selectedUidsInOrder();
        }
        if (const std::optional<QString> arrived = std::exchange(m_selectOnArrival, std::nullopt)) {
            if (m_model.snapshot().contains(*arrived))
                m_tree->select(*arrived, false);
            // Not in this list: the panel keeps showing it and no row is chosen.
            m_lastOpened = m_tree->selectedUidsInOrder();
        }
        m_restoringSelection = false;
        ++m_builds;
        Q_EMIT rowsInstalled();
        updatePlaceholderIfNeeded();
        if (m_services.screensChanged)
            m_services.screensChanged();
        if (m_tree->selectedUidsInOrder() != m_lastOpened)
            openTaskSelected();
        if (m_pendingEdit && m_selectedUidForEditing) {
            m_pendingEdit = false;
            Q_EMIT editTitleRequested(*m_selectedUidForEditing);
        }
    }
    // A cache read this build came before is asked for once (a build that failed is not tried
    // again and again for it).
    const bool cacheNewer = m_cacheLoadWanted > result.cacheLoads;
    m_cacheLoadWanted = 0;
    if (m_rebuildWanted || cacheNewer) {
        m_rebuildWanted = false;
        startBuild(hideCompletedTasks());
    }
}

std::optional<QString> TaskListLogic::placeTakerOf(const QString &uid) const
{
    // By the rows shown, not by the tasks' parents: a list may show subtasks of different
    // tasks side by side at its top level.
    const TaskListSnapshot &shown = m_model.snapshot();
    const int entry = shown.find(uid);
    if (entry < 0)
        return std::nullopt;
    const int parent = shown.entries()[size_t(entry)].parent;
    const std::span<const int> level = shown.childrenOf(parent);
    const auto at = std::find(level.begin(), level.end(), entry);
    if (at != level.end() && std::next(at) != level.end())
        return shown.uid(*std::next(at));
    if (at != level.end() && at != level.begin())
        return shown.uid(*std::prev(at));
    return parent >= 0 ? std::optional<QString>(shown.uid(parent)) : std::nullopt;
}

bool TaskListLogic::restoreSelection(const QStringList &before, const SelectionBefore &was)
{
    const TaskListSnapshot &now = m_model.snapshot();
    if (m_pendingSelect && now.contains(*m_pendingSelect)) {
        m_tree->select(*m_pendingSelect, false);
        m_pendingSelect.reset();
        return true;
    }
    if (before.isEmpty())
        return true;
    QStringList shown;
    for (const QString &uid : before)
        if (now.contains(uid))
            shown << uid;
    if (!shown.isEmpty()) {
        m_tree->selectUids(shown);
        return true;
    }
    if (m_services.context.cache().getUnsafeTaskData(before.first())) {
        // The task left this list but not the account (its term or performer changed in the
        // panel, a sync changed it): a neighbour selected now would turn the panel to another
        // task, and what the user types next would change that one.
        return false;
    }
    // The selected rows went: a neighbour of the first of them takes the selection.
    const double v = was.orderNew;
    const auto pick = [&](std::span<const int> level) -> std::optional<QString> {
        // The nearest above (smaller order), else the nearest below.
        for (auto it = level.rbegin(); it != level.rend(); ++it)
            if (now.entries()[size_t(*it)].orderNew < v)
                return now.uid(*it);
        for (int entry : level)
            if (now.entries()[size_t(entry)].orderNew > v)
                return now.uid(entry);
        return std::nullopt;
    };
    std::optional<QString> target;
    if (was.parentUid) {
        const int parentEntry = now.find(*was.parentUid);
        if (parentEntry >= 0)
            target = pick(now.childrenOf(parentEntry));
        if (!target && was.lastParentUid && now.contains(*was.lastParentUid))
            target = *was.lastParentUid;
    }
    if (!target)
        target = pick(now.roots());
    if (target)
        m_tree->select(*target, false);
    return true;
}

void TaskListLogic::refreshRows(const QStringList &uids)
{
    if (uids.isEmpty())
        return;
    if (!m_decorations) {
        updateTaskListRequest();
        return;
    }
    const DataSourceContext context = m_services.context;
    const std::shared_ptr<SDTaskListDataSource> list = m_dataSource;
    const std::shared_ptr<const TaskListDecorations> decorations = m_decorations;
    inBackground<std::vector<TaskListRow>>(
        [context, list, decorations, uids] {
            std::vector<TaskListRow> rows;
            auto sources = std::make_shared<TaskListChipSources>();
            sources->cache = &context.cache();
            sources->clock = &context.clock();
            sources->list = list;
            sources->decorations = decorations;
            for (const QString &uid : uids)
                if (const SDTaskListCellDataPtr node = context.cache().getUnsafeTaskData(uid))
                    rows.push_back(TaskListRowBuilder::make(node, sources));
            return rows;
        },
        [this](std::vector<TaskListRow> rows) {
            m_model.updateRows(std::move(rows));
            showKeptTitles();
        });
}

void TaskListLogic::showKeptTitles()
{
    const KeptEdits *kept = m_services.keptEdits;
    if (!kept || kept->isEmpty())
        return;
    std::vector<TaskListRow> rows;
    for (const KeptEdits::Shown &edit : kept->edits()) {
        if (edit.kind != kKeptTask || edit.field != kKeptName)
            continue;
        const TaskListRow *row = m_model.rowOf(edit.uid);
        if (!row || row->item.name == edit.text)
            continue;
        TaskListRow shown = *row;
        shown.item.name = edit.text;
        rows.push_back(std::move(shown));
    }
    if (!rows.empty())
        m_model.updateRows(std::move(rows));
}

void TaskListLogic::updateDataOneRow(const QString &uid, bool updateNavigator)
{
    if (m_services.firstSyncInProgress && m_services.firstSyncInProgress())
        return;
    if (m_model.snapshot().contains(uid))
        refreshRows({ uid });
    if (updateNavigator && m_services.updateNavigator)
        m_services.updateNavigator();
}

// ---- edits ----

void TaskListLogic::runEdit(std::function<TaskListEditOutcome(TaskListEdits &)> edit,
    std::function<void(const TaskListEditOutcome &)> after,
    std::function<void(TaskListEditOutcome &)> before, const QString &what)
{
    const DataSourceContext context = m_services.context;
    writeInBackground<TaskListEditOutcome>(
        [context, edit] {
            TaskListEdits edits(context);
            return edit(edits);
        },
        [this, after, before](TaskListEditOutcome outcome) {
            if (before)
                before(outcome);
            applyOutcome(outcome);
            if (after)
                after(outcome);
        },
        what);
}

void TaskListLogic::applyOutcome(const TaskListEditOutcome &outcome)
{
    for (const TaskListEditOutcome::Event &event : outcome.events)
        postEvent(event.name, event.additional, event.multi);
    if (outcome.playDone && m_services.playDone)
        m_services.playDone();
    if (outcome.changed) {
        m_services.context.startSync();
        // The database took a write: what it refused before may go in now.
        if (m_services.keptEdits)
            m_services.keptEdits->writeSucceeded();
    }
    if (outcome.navigatorChanged && m_services.updateNavigator)
        m_services.updateNavigator();
    if (outcome.selectUid)
        m_pendingSelect = outcome.selectUid;
    if (outcome.structureChanged)
        recreateController(hideCompletedTasks());
    else if (!outcome.changedUids.isEmpty())
        refreshRows(outcome.changedUids);
    // A refusal that may clear is kept and listed with the kept edits, not announced here.
    if (!(outcome.mayClear && m_services.keptEdits))
        showMessage(outcome.message);
}

KeptEdits::Refusal TaskListLogic::keepTitle(
    const QString &uid, const QString &text, quint64 end, const TaskListEditOutcome &failure)
{
    KeptEdits *kept = m_services.keptEdits;
    if (!kept)
        return KeptEdits::Refusal::Final;
    const DataSourceContext context = m_services.context;
    KeptEdits::Edit edit
        = KeptEdits::typed(kKeptTask, uid, kKeptName, text, SDLoc::STR_KEPT_TASK_TITLE());
    edit.end = end;
    edit.write = [context, uid, text](const KeptEdits::Wanted &wanted) {
        const TaskListEditOutcome outcome = TaskListEdits(context).rename(uid, text, wanted);
        if (outcome.changed)
            context.startSync();
        return listKeptOutcome(outcome);
    };
    return kept->refused(std::move(edit), listKeptOutcome(failure));
}

bool TaskListLogic::keepNewTask(const QString &name, const QString &uid, const QDateTime &created,
    const std::shared_ptr<SDTaskListDataSource> &list, const std::optional<QString> &creator,
    const TaskListEditOutcome &failure)
{
    KeptEdits *kept = m_services.keptEdits;
    if (!kept)
        return false;
    const DataSourceContext context = m_services.context;
    KeptEdits::Edit edit;
    edit.kind = kKeptTask;
    edit.uid = uid;
    edit.field = kKeptNew;
    edit.text = name;
    edit.what = KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), name);
    // Into the list it was typed in, with that list's defaults, whatever the screen shows then,
    // as the task of the account that typed it: a refused password elsewhere (another account's
    // sign-in) forgets the stored login, not what this account typed into its own data.
    edit.write = [context, name, uid, created, list, creator](const KeptEdits::Wanted &wanted) {
        const TaskListEditOutcome outcome = TaskListEdits(context).saveNewTask(
            name, std::nullopt, list.get(), uid, created, wanted, creator);
        if (outcome.changed)
            context.startSync();
        return keptNewTaskOutcome(outcome);
    };
    kept->keep(std::move(edit), keptNewTaskOutcome(failure));
    return true;
}

// ---- editing in place ----

void TaskListLogic::beginInlineEditing()
{
    m_inlineEditing = true;
}

void TaskListLogic::finishInlineEditing(bool recreateContrIfNeed)
{
    m_inlineEditing = false;
    if (recreateContrIfNeed)
        recreateControllerIfNeed();
    else
        m_pendingRecreateController = false;
}

// ---- selection ----

bool TaskListLogic::findTaskForSelect(const QString &uid, bool addSelect)
{
    return m_tree->select(uid, addSelect);
}

void TaskListLogic::openTaskSelected()
{
    if (m_inlineEditing)
        return;
    m_lastOpened = m_tree->selectedUidsInOrder();
    if (!m_services.openTasks)
        return;
    std::vector<SDTaskListCellDataPtr> nodes;
    for (const TaskListRow *row : m_tree->selectedRows())
        nodes.push_back(row->node);
    m_services.openTasks(nodes);
}

void TaskListLogic::didSelectTask(const QString &uid, bool didSelectRow)
{
    if (didSelectRow && m_installedGeneration != m_listGeneration) {
        // The list was just chosen (a link, a day, a navigator row): its rows are still on their
        // way, so its row is selected when they arrive. The panel opens now, and not again then.
        m_selectOnArrival = uid;
        m_lastOpened = { uid };
    } else if (didSelectRow) {
        m_restoringSelection = true;
        findTaskForSelect(uid, false);
        m_restoringSelection = false;
        m_lastOpened = m_tree->selectedUidsInOrder();
    }
    if (!m_services.openTasks)
        return;
    const SDTaskListCellDataPtr node = m_services.context.cache().getUnsafeTaskData(uid);
    m_services.openTasks({ node });
}

bool TaskListLogic::selectTaskMVCTaskInTableViewRow(const QString &uid)
{
    return findTaskForSelect(uid, false);
}

void TaskListLogic::clearSelection()
{
    if (m_inlineEditing)
        return;
    m_restoringSelection = true;
    m_tree->clearSelection();
    m_restoringSelection = false;
    m_lastOpened.clear();
    if (m_services.hideRightView)
        m_services.hideRightView();
}

// ---- status ----

void TaskListLogic::statusSelectMenu(
    const QString &uid, std::function<void(const Task &, const TaskListEdits::Shown &)> done)
{
    const TaskListRow *row = m_model.rowOf(uid);
    if (!row || !row->item.id)
        return;
    // What the person clicked on: the status chosen later applies only to the task as it was
    // shown then.
    const TaskListEdits::Shown shown { row->item.status, row->item.termBegin };
    const DataSourceContext context = m_services.context;
    inBackground<std::optional<Task>>(
        [context, uid]() -> std::optional<Task> {
            DbQueue *queue = context.dbQueue();
            return queue ? Task::fetchOneWithUid(*queue, uid) : std::nullopt;
        },
        [done, shown](std::optional<Task> task) {
            if (!task) {
                VLOG_E(QStringLiteral("Fail get origin superview cell index row"));
                return;
            }
            if (!task->canEdit() && !task->performerIsCurrentUser()) {
                Alerts::showInfoMessage(
                    SDLoc::STR_CLICK_STATUS_ALERT_TITLE(), SDLoc::STR_CLICK_STATUS_ALERT_MESSAGE());
                return;
            }
            if (done)
                done(*task, shown);
        });
}

void TaskListLogic::setStatus(
    const QString &uid, TASK_STATUS status, const std::optional<TaskListEdits::Shown> &shown)
{
    const bool hide = hideCompletedTasks();
    const auto apply = [this, uid, status, hide, shown] {
        runEdit(
            [uid, status, hide, shown](TaskListEdits &e) {
                return e.setStatus(uid, status, hide, shown);
            },
            {},
            [this, uid](const TaskListEditOutcome &outcome) {
                // A selected task finished while finished tasks are hidden leaves the list: the
                // row that moves up into its place takes the selection (the sibling below, else
                // the one above, else the parent), so Space goes on down the list.
                if (outcome.ok && outcome.structureChanged
                    && m_tree->selectedUids().contains(uid))
                    m_pendingSelect = placeTakerOf(uid);
            });
    };
    const TaskListRow *row = m_model.rowOf(uid);
    const bool nextOccurrence = row && row->item.isRepeatTask
        && (status == TASK_STATUS::COMPLETED || status == TASK_STATUS::CANCELLED);
    // The finished occurrence keeps copies of the attachments: they must be on the disk first.
    if (nextOccurrence && m_services.fetchAttachments) {
        fetchAttachmentsThen({ uid }, apply);
        return;
    }
    apply();
}

void TaskListLogic::fetchAttachmentsThen(const QStringList &uids, std::function<void()> then)
{
    // The list is busy until the edit that waits for the files has run.
    ++m_inFlight;
    QPointer<TaskListLogic> self(this);
    m_services.fetchAttachments(uids, [self, then = std::move(then)](const QStringList &) {
        if (!self)
            return;
        --self->m_inFlight;
        then();
    });
}

void TaskListLogic::completeSelected()
{
    const TaskListRow *row = m_tree->selectedObject();
    if (!row)
        return;
    const std::optional<TASK_STATUS> status = TaskListEdits::spaceStatus(
        row->item.customerIsCurrentUser, row->item.performerIsCurrentUser);
    if (!status) {
        Alerts::showInfoMessage(
            SDLoc::STR_CLICK_STATUS_ALERT_TITLE(), SDLoc::STR_CLICK_STATUS_ALERT_MESSAGE());
        return;
    }
    // Space never reopens a task.
    if (row->item.status == taskStatusRaw(*status))
        return;
    // The press carries the task as its row shows it: pressed again before the row shows the
    // first press's result, it finds the task changed (a recurring one already on its next
    // term) and does nothing.
    setStatus(row->uid(), *status, TaskListEdits::Shown { row->item.status, row->item.termBegin });
}

// ---- keys ----

bool TaskListLogic::keyDown(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    if (m_tree->selectedUids().isEmpty())
        return false;
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left
        || key == Qt::Key_Right;
    // Ctrl alone (Command on the other platform) with an arrow moves the task.
    if (arrow && (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_Up: moveSelected(Move::Up); break;
        case Qt::Key_Down: moveSelected(Move::Down); break;
        case Qt::Key_Left: moveSelected(Move::Left); break;
        default: moveSelected(Move::Right); break;
        }
        return true;
    }
    if (key == Qt::Key_Escape) {
        clearSelection();
        return true;
    }
    if (text == QLatin1String(" ")) {
        completeSelected();
        return true;
    }
    return false;
}

void TaskListLogic::moveSelected(Move move)
{
    const TaskListRow *row = m_tree->selectedObject();
    if (!row)
        return;
    const QString uid = row->uid();
    switch (move) {
    case Move::Up:
    case Move::Down: {
        const std::optional<QString> neighbour = move == Move::Up
            ? m_tree->findTopTaskWithParent(uid)
            : m_tree->findBottomTaskWithParent(uid);
        if (!neighbour)
            return;
        const bool up = move == Move::Up;
        runEdit([uid, n = *neighbour, up](TaskListEdits &e) { return e.moveNextTo(uid, n, up); });
        return;
    }
    case Move::Right: {
        const std::optional<QString> target = m_tree->findTopTaskWithParent(uid);
        if (!target)
            return;
        runEdit([uid, t = *target](TaskListEdits &e) { return e.indent(uid, t); });
        return;
    }
    case Move::Left:
        if (!row->item.parentUid || !m_model.snapshot().contains(*row->item.parentUid))
            return;
        runEdit([uid](TaskListEdits &e) { return e.outdent(uid); });
        return;
    }
}

// ---- titles ----

void TaskListLogic::renameTaskDoubleClick()
{
    if (const TaskListRow *row = m_tree->selectedObject())
        startRename(row->uid());
}

void TaskListLogic::startRename(const QString &uid)
{
    const TaskListRow *row = m_model.rowOf(uid);
    // Only the author edits a title in place.
    if (!row || !row->item.customerIsCurrentUser)
        return;
    m_selectedUidForEditing = uid;
    beginInlineEditing();
    Q_EMIT editTitleRequested(uid);
}

void TaskListLogic::titleEditingEnded(const QString &uid, const QString &text, quint64 typingSerial)
{
    m_selectedUidForEditing.reset();
    const bool newSubtask = m_namingSubtaskUid == uid;
    m_namingSubtaskUid.reset();
    m_processCreatingSubTask = false;
    const QString shownBefore = [&] {
        const TaskListRow *row = m_model.rowOf(uid);
        return row ? row->item.name : QString();
    }();
    if (text.trimmed().isEmpty() && newSubtask) {
        Q_EMIT titleEditingFinished(uid, QString());
        finishInlineEditing(true);
        runEdit([uid](TaskListEdits &e) { return e.abandonSubtask(uid); });
        return;
    }
    // A blank title is never written: the row shows what it showed, the stored title or one
    // kept after a refusal, which stays to be stored once it can be.
    if (text.trimmed().isEmpty()) {
        Q_EMIT titleEditingFinished(uid, shownBefore);
        finishInlineEditing(true);
        return;
    }
    // The row shows the typed title at once; a refusal puts the stored one back.
    Q_EMIT titleEditingFinished(uid, text);
    finishInlineEditing(true);
    // Stores nothing once a newer end of this title was typed (here or in the task panel),
    // checked in the write's transaction: the ends commit in the order they were typed.
    if (typingSerial == 0)
        typingSerial = KeptEdits::nextEnd(kKeptTask, uid, kKeptName);
    // A title kept after an earlier refusal must not be written over this one.
    if (m_services.keptEdits)
        m_services.keptEdits->supersede(kKeptTask, uid, kKeptName);
    QPointer<TaskListLogic> self(this);
    const std::function<bool()> newest = [uid, typingSerial] {
        return KeptEdits::isNewest(kKeptTask, uid, kKeptName, typingSerial);
    };
    runEdit([uid, text, newest](TaskListEdits &e) { return e.rename(uid, text, newest); },
        [self, uid, text, typingSerial](const TaskListEditOutcome &outcome) {
            if (!self)
                return;
            if (!outcome.ok) {
                // Refused for a cause that may clear: kept, written again later, and shown
                // meanwhile. Refused after a newer end of this title was typed: that one decides
                // what is stored and shown, so this one is neither kept nor shown.
                switch (self->keepTitle(uid, text, typingSerial, outcome)) {
                case KeptEdits::Refusal::Kept:
                    Q_EMIT self->titleEditingFinished(uid, text);
                    return;
                case KeptEdits::Refusal::Older:
                    return;
                case KeptEdits::Refusal::Final:
                    break;
                }
            }
            if (outcome.restoredName)
                Q_EMIT self->titleEditingFinished(uid, *outcome.restoredName);
            if (outcome.ok && outcome.changed && self->m_services.openTasks)
                self->m_services.openTasks(
                    { self->m_services.context.cache().getUnsafeTaskData(uid) });
        },
        {}, KeptEdits::describe(SDLoc::STR_KEPT_TASK_TITLE(), text));
}

void TaskListLogic::titleEditingCancelled(const QString &uid)
{
    m_selectedUidForEditing.reset();
    const bool newSubtask = m_namingSubtaskUid == uid;
    m_namingSubtaskUid.reset();
    m_processCreatingSubTask = false;
    const TaskListRow *row = m_model.rowOf(uid);
    Q_EMIT titleEditingFinished(uid, row ? row->item.name : QString());
    finishInlineEditing(true);
    if (newSubtask)
        runEdit([uid](TaskListEdits &e) { return e.abandonSubtask(uid); });
}

// ---- new tasks ----

void TaskListLogic::saveNewTask(const QString &name, std::shared_ptr<SDTaskListDataSource> typedFor)
{
    const std::shared_ptr<SDTaskListDataSource> list = typedFor ? std::move(typedFor) : m_dataSource;
    if (name.trimmed().isEmpty() || !list)
        return;
    // The same text again while it is kept after a refusal is the same task: never two of it.
    QString uid;
    if (KeptEdits *kept = m_services.keptEdits) {
        for (const KeptEdits::Shown &edit : kept->edits())
            if (edit.kind == kKeptTask && edit.field == kKeptNew && edit.text == name)
                uid = edit.uid;
        if (!uid.isEmpty())
            kept->supersede(kKeptTask, uid, kKeptNew);
    }
    if (uid.isEmpty())
        uid = TaskListEdits::newTaskUid();
    const QDateTime created = DateUtils::localDate(m_services.context.clock());
    const std::optional<QString> creator = m_services.context.login();
    QPointer<TaskListLogic> self(this);
    // The new row is selected only in the list it was typed for.
    const quint64 generation = list == m_dataSource ? m_listGeneration : 0;
    runEdit(
        [name, list, uid, created, creator](TaskListEdits &e) {
            return e.saveNewTask(name, std::nullopt, list.get(), uid, created, {}, creator);
        },
        [self](const TaskListEditOutcome &outcome) {
            if (self)
                self->finishInlineEditing(!outcome.ok);
        },
        [self, generation, name, uid, created, list, creator](TaskListEditOutcome &outcome) {
            if (!self)
                return;
            if (outcome.ok) {
                if (outcome.selectUid && generation == self->m_listGeneration)
                    self->m_typedUids << *outcome.selectUid;
                return;
            }
            // One owner for the refused name, and the alert says which. Kept (the cause may
            // clear): the kept edit tries it again and the strip names it, and the row stays
            // empty for the next task; put back in the row as well, it was made twice once the
            // person changed it there and confirmed it. Refused for good, or nobody keeps it:
            // back in the row as typed, unless the next name is typed there already: then it is
            // nowhere, and the alert names it.
            if (outcome.mayClear && self->keepNewTask(name, uid, created, list, creator, outcome))
                return;
            if (self->putBackNewTask && self->putBackNewTask(name))
                return;
            outcome.message = KeptEdits::describe(SDLoc::STR_TASKLIST_NEW_TASK_NOT_KEPT(), name);
            if (!outcome.reason.isEmpty())
                outcome.message += QLatin1Char(' ') + outcome.reason;
        },
        // Named as its kept edit is: a quit that finds it still waiting names it once.
        KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), name));
}

void TaskListLogic::cancelNewTask()
{
    finishInlineEditing(true);
}

void TaskListLogic::tableViewAddSubTaskItemClicked(const QString &uid)
{
    if (m_processCreatingSubTask || !m_model.snapshot().contains(uid))
        return;
    m_processCreatingSubTask = true;
    QPointer<TaskListLogic> self(this);
    runEdit([uid](TaskListEdits &e) { return e.addSubtask(uid); },
        [self](const TaskListEditOutcome &outcome) {
            if (!self)
                return;
            if (!outcome.ok || !outcome.selectUid) {
                self->m_processCreatingSubTask = false;
                return;
            }
            // Named in place as soon as its row is shown.
            // The rebuild the outcome asked for is under way; editing starts once it shows.
            self->m_selectedUidForEditing = outcome.selectUid;
            self->m_namingSubtaskUid = outcome.selectUid;
            self->m_pendingEdit = true;
            self->beginInlineEditing();
        });
}

void TaskListLogic::addSubTaskToOpenTask()
{
    if (!m_services.taskPanelTaskUid)
        return;
    const std::optional<QString> uid = m_services.taskPanelTaskUid();
    if (!uid)
        return;
    // Only a top-level row of this list.
    for (const SDTaskListCellDataPtr &node : m_model.items())
        if (node->getUid() == *uid) {
            tableViewAddSubTaskItemClicked(*uid);
            return;
        }
}

// ---- folding ----

void TaskListLogic::setCollapsed(const QString &uid, bool collapsed)
{
    runEdit([uid, collapsed](TaskListEdits &e) { return e.setCollapsed(uid, collapsed); });
}

// ---- drag and drop ----

bool TaskListLogic::drop(const QStringList &uids, const TaskListDropTarget &target)
{
    m_processDragNDrop = false;
    if (uids.isEmpty() || !m_dataSource)
        return false;
    const std::shared_ptr<SDTaskListDataSource> list = m_dataSource;
    runEdit([uids, target, list](TaskListEdits &e) { return e.drop(uids, target, list.get()); });
    return true;
}

// ---- clipboard ----

bool TaskListLogic::clipboardHasTasks()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && !data->data(QString::fromLatin1(taskMimeType)).isEmpty();
}

void TaskListLogic::writeClipboard(const QStringList &uids)
{
    if (uids.isEmpty())
        return;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(taskMimeType), uids.join(QLatin1Char(',')).toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
}

void TaskListLogic::copy()
{
    m_copyStatus = CopyPasteStatus::COPY;
    writeClipboard(m_tree->selectedUidsInOrder());
    if (m_services.showToast)
        m_services.showToast(SDLoc::STR_WAS_COPY());
}

void TaskListLogic::cut()
{
    m_copyStatus = CopyPasteStatus::CUT;
    writeClipboard(m_tree->selectedUidsInOrder());
    if (m_services.showToast)
        m_services.showToast(SDLoc::STR_WAS_CUT());
}

void TaskListLogic::paste()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData();
    const QString type = QString::fromLatin1(taskMimeType);
    if (!data || !data->hasFormat(type) || !m_dataSource)
        return;
    const QByteArray entry = data->data(type);
    // The entry a paste on its way (fetching the attachments its copies take along) uses up:
    // pressed again meanwhile, Paste would place the same tasks a second time.
    if (m_pasting && m_pasting->entry == entry && m_pasting->data == data)
        return;
    QStringList uids;
    for (const QString &part : QString::fromUtf8(entry).split(QLatin1Char(',')))
        if (!part.trimmed().isEmpty())
            uids << part.trimmed();
    const bool copy = m_copyStatus == CopyPasteStatus::COPY;
    const TaskListRow *selected = m_tree->selectedObject();
    const std::optional<QString> selectedUid
        = selected ? std::optional<QString>(selected->uid()) : std::nullopt;
    const std::shared_ptr<SDTaskListDataSource> list = m_dataSource;
    QPointer<TaskListLogic> self(this);
    const quint64 paste = ++m_pasteCount;
    m_pasting = Pasting { paste, QPointer<const QMimeData>(data), entry };
    const auto apply = [self, uids, copy, selectedUid, list, paste] {
        if (!self)
            return;
        self->runEdit(
            [uids, copy, selectedUid, list](TaskListEdits &e) {
                return e.paste(uids, copy, selectedUid, list.get());
            },
            [self, paste](const TaskListEditOutcome &outcome) {
                if (!self || !self->m_pasting || self->m_pasting->paste != paste)
                    return;
                const Pasting used = *self->m_pasting;
                self->m_pasting.reset();
                if (!outcome.ok)
                    return;
                // The entry is used up: a second Paste finds nothing to place. Only that entry,
                // and only while the clipboard still holds it: what was copied since (here or in
                // any other program) stays, and so does the mode of a Copy or Cut made since.
                QClipboard *board = QGuiApplication::clipboard();
                const QMimeData *now = board->mimeData();
                const QString kind = QString::fromLatin1(taskMimeType);
                if (!used.data || now != used.data || !now->hasFormat(kind)
                    || now->data(kind) != used.entry)
                    return;
                auto *empty = new QMimeData;
                empty->setData(kind, QByteArray());
                board->setMimeData(empty);
                self->m_copyStatus = CopyPasteStatus::NONE;
            });
    };
    // Copies take the attachments along: those never opened are fetched first.
    if (copy && m_services.fetchAttachments && !uids.isEmpty()) {
        fetchAttachmentsThen(uids, apply);
        return;
    }
    apply();
}

void TaskListLogic::tableViewEditItemClicked()
{
    const TaskListRow *row = m_tree->selectedObject();
    if (!row)
        return;
    QGuiApplication::clipboard()->setText(row->item.name);
}

// ---- delete ----

int TaskListLogic::removalCount(const QStringList &uids) const
{
    QSet<QString> all;
    const TasksCache &cache = m_services.context.cache();
    for (const QString &uid : uids) {
        all.insert(uid);
        if (const SDTaskListCellDataPtr node = cache.getUnsafeTaskData(uid))
            for (const QString &child :
                SDTaskListCellData::findChildrensWithCompletedAndHide({}, node->children())) {
                // A colleague's subtask is not deleted: it stays, lifted to the top level.
                const SDTaskListCellDataPtr childNode = cache.getUnsafeTaskData(child);
                if (childNode && childNode->getCustomerIsCurrentUser())
                    all.insert(child);
            }
    }
    return int(all.size());
}

void TaskListLogic::tableViewDeleteItemClicked()
{
    const QStringList uids = m_tree->selectedUidsInOrder();
    if (uids.isEmpty())
        return;
    // Refused before asking: someone else's task would only leave this screen until the next
    // launch.
    QStringList foreign;
    for (const TaskListRow *row : m_tree->selectedRows())
        if (!row->item.customerIsCurrentUser)
            foreign << row->item.name;
    if (!foreign.isEmpty()) {
        showMessage(SDLoc::STR_TASKLIST_ONLY_AUTHOR_DELETES() + QLatin1Char(' ')
            + foreign.join(QStringLiteral(", ")));
        return;
    }
    const QString question = SDLoc::STR_WILL_DELETE_TASKS() + QString::number(removalCount(uids));
    if (!Alerts::modalAskDeleteCancel(question))
        return;
    if (m_services.taskPanelTaskUid && m_services.hideRightView) {
        const std::optional<QString> shown = m_services.taskPanelTaskUid();
        if (shown && uids.contains(*shown))
            m_services.hideRightView();
    }
    runEdit([uids](TaskListEdits &e) { return e.remove(uids); });
}

// ---- menus ----

TaskListLogic::ContextMenuRows TaskListLogic::contextMenuRows() const
{
    ContextMenuRows rows;
    const bool hasTasks = hasTopLevelTasks();
    bool foreign = false;
    for (const TaskListRow *row : m_tree->selectedRows())
        foreign = foreign || !row->item.customerIsCurrentUser;
    rows.paste = clipboardHasTasks();
    rows.copyTaskName = hasTasks;
    rows.copy = hasTasks && !foreign;
    rows.cut = hasTasks && !foreign;
    rows.remove = hasTasks && !foreign;
    return rows;
}

TaskListLogic::HoverMenuRows TaskListLogic::hoverMenuRows(const QString &uid) const
{
    HoverMenuRows rows;
    const TaskListRow *row = m_model.rowOf(uid);
    const bool author = row && row->item.customerIsCurrentUser;
    rows.moves = author;
    rows.authorRows = author;
    rows.paste = clipboardHasTasks();
    if (const auto *day = dynamic_cast<const SDDataSourceFromTerm *>(m_dataSource.get())) {
        const QDate today = DateUtils::localDate(m_services.context.clock()).toUTC().date();
        rows.tomorrow = day->dateBegin().toUTC().date() == today;
    }
    return rows;
}

void TaskListLogic::hoverTomorrow()
{
    const TaskListRow *row = m_tree->selectedObject();
    if (!row)
        return;
    const QString uid = row->node->getUid();
    const DataSourceContext context = m_services.context;
    QPointer<TaskListLogic> self(this);
    writeInBackground<EditOutcome>(
        [uid, context] {
            const QDateTime tomorrow
                = DateUtils::localDate(context.clock()).addSecs(DateUtils::oneDayTI);
            return TaskDayMove::setDate(uid, tomorrow, context);
        },
        [self, uid](EditOutcome moved) {
            if (!self)
                return;
            if (!moved.written()) {
                // The row shows the term as stored, and the user learns why it stayed.
                self->refreshRows({ uid });
                self->showMessage(moved.message);
                return;
            }
            self->recreateController(self->hideCompletedTasks());
            if (self->m_services.showToast)
                self->m_services.showToast(SDLoc::STR_GOTODAY_HELP_LABEL() + QLatin1Char(' ')
                    + DateUtils::interfaceLocale().toLower(SDLoc::STR_TOMORROW()));
        });
}

QString TaskListLogic::completedTasksItemTitle() const
{
    return hideCompletedTasks() ? SDLoc::STR_SHOW_COMPLETED_TASKS()
                                : SDLoc::STR_HIDE_COMPLETED_TASKS();
}

void TaskListLogic::showCompletedTasksItemMenuClicked()
{
    SDUserDefaults &settings = m_services.context.settings();
    settings.setValue(!settings.boolValue(SETTINGS_KEY::hideCompletedTasks),
        SETTINGS_KEY::hideCompletedTasks);
    m_pendingRecreateController = true;
    recreateControllerIfNeed();
    if (m_services.updateNavigator)
        m_services.updateNavigator();
}

void TaskListLogic::resort(const std::function<bool(const SDTaskListCellDataForSorting &,
        const SDTaskListCellDataForSorting &)> &goesBefore)
{
    if (!m_dataSource || m_model.snapshot().roots().size() < 2)
        return;
    const std::shared_ptr<SDTaskListDataSource> list = m_dataSource;
    const DataSourceContext context = m_services.context;
    writeInBackground<Result<QStringList>>(
        [list, context, goesBefore] {
            return TaskListResort::rearrange(*list, goesBefore, context);
        },
        [this](Result<QStringList> changed) {
            if (changed.ok() && !changed->isEmpty())
                refreshRows(*changed);
        });
}

void TaskListLogic::sortTermItemMenuClicked()
{
    resort(&TaskListComparators::byTerm);
}

void TaskListLogic::sortMarkerItemMenuClicked()
{
    resort(&TaskListComparators::byMarker);
}

void TaskListLogic::sortCreationDateItemMenuClicked()
{
    resort(&TaskListComparators::byCreationTime);
}

// ---- search ----

void TaskListLogic::search(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_services.clearNavigatorSelection)
        m_services.clearNavigatorSelection();
    setDataSource(std::make_shared<SDDataSourceAllTasks>(text, m_services.context));
}

// ---- placeholder and avatars ----

bool TaskListLogic::placeholderHidden() const
{
    const QVariant background = m_services.context.settings().value(SETTINGS_KEY::background);
    if (background.metaType().id() != QMetaType::QString)
        return true;
    if (background.toString() != QLatin1String("none"))
        return true;
    return hasTopLevelTasks();
}

void TaskListLogic::updatePlaceholderIfNeeded()
{
    const bool hidden = placeholderHidden();
    if (m_placeholderShown == !hidden)
        return;
    m_placeholderShown = !hidden;
    m_placeholder.hidden = hidden;
    updatePlaceholder();
}

void TaskListLogic::updatePlaceholder()
{
    const SDTaskListDataSource *list = m_dataSource.get();
    if (const auto *day = dynamic_cast<const SDDataSourceFromTerm *>(list)) {
        if (day->showOverdueTasks() != QLatin1String("1")) {
            Q_EMIT placeholderChanged();
            return;
        }
        m_placeholder.image = QStringLiteral("plh_today%1").arg(QRandomGenerator::global()->bounded(1, 4));
        m_placeholder.title = SDLoc::STR_PLACEHOLDER_TODAY_TITLE();
        const DataSourceContext context = m_services.context;
        inBackground<std::optional<int>>(
            [context] { return TaskListEdits(context).completedToday(); },
            [this](std::optional<int> count) {
                m_placeholder.lines.clear();
                if (count)
                    m_placeholder.lines << SDLoc::STR_LOCALNOTIFY_TASKCOMPLETED()
                            + QStringLiteral(" - ") + QString::number(*count);
                Q_EMIT placeholderChanged();
            });
        return;
    }
    if (dynamic_cast<const SDDataSourceFromProject *>(list)) {
        m_placeholder.image = QStringLiteral("plh_projects");
        m_placeholder.title = SDLoc::STR_PLACEHOLDER1_TASKLIST_TITLE();
        m_placeholder.lines = { SDLoc::STR_PLACEHOLDER1_TASKLIST_TITLE_VIEW1(),
            SDLoc::STR_PLACEHOLDER1_TASKLIST_TITLE_VIEW2(), SDLoc::STR_PLACEHOLDER1_TASKLIST_TITLE_VIEW3(),
            SDLoc::STR_PLACEHOLDER1_TASKLIST_TITLE_VIEW4(), SDLoc::STR_PLACEHOLDER1_TASKLIST_TITLE_VIEW5() };
    } else if (dynamic_cast<const SDDataSourceFromTag *>(list)) {
        m_placeholder.image = QStringLiteral("plh_tags");
        m_placeholder.title = SDLoc::STR_PLACEHOLDER_TAGS_TASKLIST_TITLE();
        m_placeholder.lines = { SDLoc::STR_PLACEHOLDER_TAGS_TASKLIST_TITLE_VIEW1(),
            SDLoc::STR_PLACEHOLDER_TAGS_TASKLIST_TITLE_VIEW2(),
            SDLoc::STR_PLACEHOLDER_TAGS_TASKLIST_TITLE_VIEW3(),
            SDLoc::STR_PLACEHOLDER_TAGS_TASKLIST_TITLE_VIEW4(),
            SDLoc::STR_PLACEHOLDER_TAGS_TASKLIST_TITLE_VIEW5() };
    } else if (dynamic_cast<const SDDataSourceFromMarker *>(list)) {
        m_placeholder.image = QStringLiteral("plh_colors");
        m_placeholder.title = SDLoc::STR_PLACEHOLDER_MARKERS_TASKLIST_TITLE();
        m_placeholder.lines = { SDLoc::STR_PLACEHOLDER_MARKERS_TASKLIST_TITLE_VIEW1(),
            SDLoc::STR_PLACEHOLDER_MARKERS_TASKLIST_TITLE_VIEW2(),
            SDLoc::STR_PLACEHOLDER_MARKERS_TASKLIST_TITLE_VIEW3(),
            SDLoc::STR_PLACEHOLDER_MARKERS_TASKLIST_TITLE_VIEW4(),
            SDLoc::STR_PLACEHOLDER_MARKERS_TASKLIST_TITLE_VIEW5() };
    }
    Q_EMIT placeholderChanged();
}

int TaskListLogic::avatarStripWidth() const
{
    // Every photo in full: 35 each and 3 before the first.
    return TaskListConstants::kAvatarStep * int(m_avatars.size()) + TaskListConstants::kAvatarFirstX;
}

void TaskListLogic::loadAvatars()
{
    const quint64 generation = ++m_avatarGeneration;
    const auto *projectList = dynamic_cast<const SDDataSourceFromProject *>(m_dataSource.get());
    if (!projectList) {
        m_avatars.clear();
        Q_EMIT avatarsChanged();
        return;
    }
    const QString projectUid = projectList->projectUID();
    const DataSourceContext context = m_services.context;
    const qreal ratio = m_avatarPixelRatio;
    inBackground<std::vector<Avatar>>(
        [context, projectUid, ratio] {
            std::vector<Avatar> out;
            DbQueue *queue = context.dbQueue();
            const std::optional<QString> me = context.login();
            if (!queue)
                return out;
            const std::optional<Project> project = Project::fetchOneWithUid(*queue, projectUid);
            if (!project || !project->sharedUsers())
                return out;
            for (const QString &login : LoginList::split(*project->sharedUsers())) {
                if (int(out.size()) >= TaskListConstants::kAvatarsMax)
                    break;
                if (login.isEmpty() || (me && login == *me))
                    continue;
                const SDTaskDataUserPtr user = context.cache().getUnsafeUser(login);
                if (!user)
                    continue;
                Avatar avatar;
                avatar.title = user->getTitle();
                const std::optional<SDUserData> row = SDUserData::fetchOne(*queue,
                    QStringLiteral("select u.*, userPhoto.pathToFile as pathToFile from Users u "
                                   "left join UserPhotos userPhoto on userPhoto.userUid = u.uid "
                                   "where u.uid = ?"),
                    { user->getUnsafeUid() });
                if (row && row->pathToFile())
                    avatar.photo = PhotoThumbnail::load(context.dataFolder(), *row->pathToFile(),
                        TaskListConstants::kAvatarSize, ratio);
                out.push_back(std::move(avatar));
            }
            return out;
        },
        [this, generation](std::vector<Avatar> avatars) {
            if (generation != m_avatarGeneration)
                return;
            m_avatars = std::move(avatars);
            Q_EMIT avatarsChanged();
        });
}

// ---- day, sync, first run ----

void TaskListLogic::dayChanged()
{
    if (m_services.dayChangedElsewhere)
        m_services.dayChangedElsewhere();
    if (const auto *day = dynamic_cast<const SDDataSourceFromTerm *>(m_dataSource.get())) {
        std::shared_ptr<SDTaskListDataSource> today
            = day->followsToday() && m_services.todayList ? m_services.todayList() : nullptr;
        if (today && today != m_dataSource) {
            // The Today list moves on to the new day, so what is shown and what is typed there
            // belong to today; the open task, the selection and the pane stay as they are. A day
            // picked in the calendar keeps its date and only its title changes.
            m_dataSource = std::move(today);
            recreateController(hideCompletedTasks());
            Q_EMIT titleOverride(m_dataSource->title());
        } else {
            Q_EMIT titleOverride(DateUtils::termString(
                day->dateBegin(), day->dateEnd(), true, m_services.context.clock()));
        }
    }
    const QDateTime now = DateUtils::localDate(m_services.context.clock());
    postEvent(QStringLiteral("day_chages"),
        now.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'")), false);
}

void TaskListLogic::syncCompleted()
{
    if (!m_services.takeInvitedUserNames)
        return;
    for (const QString &name : m_services.takeInvitedUserNames()) {
        QString text = SDLoc::STR_INVITE_RESPONSE_OK_MSG();
        // The name is inserted as plain text, never read as a format.
        text.replace(QStringLiteral("%@"), name);
        Alerts::showWarningMessage(text);
    }
}

void TaskListLogic::setupStartUpWizard()
{
    if (!showStartupWizard().load())
        return;
    const DataSourceContext context = m_services.context;
    QPointer<TaskListLogic> self(this);
    // The starter data is asked for now: a quit or a sign-out's wipe waits for it from here,
    // through the check below, until its write is queued (with a ticket of its own). The check
    // is a read: no change to count. Its ticket goes as the check's answer is posted, as every
    // worker's of the list does: a waiter's turn comes after the answer, which has queued the
    // write by then; held by the answer itself, it would hold the program's end to its bound
    // whenever the answer came after the event loop (a quit that gave up on a held database).
    WriteDrain::Ticket asked = WriteDrain::shared().enter(QString(), WriteDrain::notAChange());
    inBackground<bool>(
        [context] {
            DbQueue *queue = context.dbQueue();
            if (!queue)
                return false;
            const Result<QVariant> count = queue->sync([](Database &db) {
                return db.fetchValue(QStringLiteral("select count(*) from users where uid = ?"),
                    { QString(kUserCurrentUserUid) });
            });
            return count.ok() && count->toInt() > 0;
        },
        [self](bool accountRow) {
            if (!self)
                return;
            SDUserDefaults &settings = self->m_services.context.settings();
            if (!accountRow) {
                // The flag stays for the next set-up.
                settings.setValue(QStringLiteral("NO"), SETTINGS_KEY::checkWizardShowOrNo);
                return;
            }
            if (!showStartupWizard().exchange(false))
                return;
            settings.setValue(QStringLiteral("YES"), SETTINGS_KEY::checkWizardShowOrNo);
            const bool sound = playStartSound().exchange(false);
            const auto save = self->m_services.saveStarterData;
            self->writeInBackground<bool>([save] { return save ? save() : false; },
                [self, sound](bool) {
                    if (!self)
                        return;
                    if (self->m_services.updateNavigator)
                        self->m_services.updateNavigator();
                    self->updateTaskListRequest();
                    self->m_services.context.startSync();
                    if (sound && self->m_services.playStart)
                        self->m_services.playStart();
                });
            if (self->m_services.setUpFirstSettings)
                self->m_services.setUpFirstSettings();
        },
        std::move(asked));
}

// ---- screen state ----

ScreenStateSnapshot::TaskList TaskListLogic::screenState() const
{
    ScreenStateSnapshot::TaskList state;
    // The installed outline's own index: it never changes, so the sync thread may ask it.
    state.showsRow = [rows = m_model.snapshot().uidIndex()](const QString &uid) {
        return rows->contains(uid);
    };
    state.isUnreadList = dynamic_cast<const SDDataSourceAllUnreadTasks *>(m_dataSource.get());
    if (const std::shared_ptr<SDTaskListDataSource> list = m_dataSource)
        state.taskEnteredInDataSource
            = [list](const QString &uid) { return list->taskEnteredInDataSource(uid); };
    return state;
}

} // namespace velmora
