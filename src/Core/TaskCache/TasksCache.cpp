#include "Core/TaskCache/TasksCache.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "Core/TaskCache/ChangeMapReader.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/DateUtils.h"
#include "Core/Utils/FreedMemory.h"
#include "Core/Utils/TextPool.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

namespace {

// A load of this many tasks or more gives back the memory its reading freed.
constexpr int kLargeLoad = 10000;

// The shared instance, and every instance it replaced: a thread may still be running a call on
// a replaced one, so those live on, emptied, for the rest of the process.
struct SharedInstances
{
    std::mutex mutex;
    std::atomic<TasksCache *> current { nullptr };
    std::vector<std::unique_ptr<TasksCache>> owned;
};

SharedInstances &instances()
{
    static SharedInstances s;
    return s;
}

QString secondsText(const QElapsedTimer &timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e9);
}

// A load's uids join those the cache knows already (the sync and the chat add theirs as they
// come); a first load takes the loaded set whole.
void addLoadedUids(QSet<QString> &known, QSet<QString> &loaded)
{
    if (known.isEmpty())
        known.swap(loaded);
    else
        known.unite(loaded);
}

} // namespace

TasksCache::TasksCache(DbQueue *queue, const Clock &clock, SDUserDefaults &settings,
    NotificationCenter &center)
    : m_queue(queue), m_clock(clock), m_settings(&settings), m_center(center)
{
}

TasksCache::TasksCache(DbQueue *queue, const Clock &clock, NotificationCenter &center)
    : m_queue(queue), m_clock(clock), m_settings(nullptr), m_center(center)
{
}

SDUserDefaults &TasksCache::settings() const
{
    return m_settings ? *m_settings : SDUserDefaults::shared();
}

TasksCache::~TasksCache() = default;

TasksCache &TasksCache::shared()
{
    SharedInstances &s = instances();
    if (TasksCache *current = s.current.load(std::memory_order_acquire))
        return *current;
    std::lock_guard lock(s.mutex);
    if (TasksCache *current = s.current.load(std::memory_order_acquire))
        return *current;
    auto cache = std::make_unique<TasksCache>(nullptr, Clock::system(), NotificationCenter::shared());
    s.current.store(cache.get(), std::memory_order_release);
    s.owned.push_back(std::move(cache));
    return *s.owned.back();
}

void TasksCache::setShared(std::unique_ptr<TasksCache> instance)
{
    if (!instance)
        return;
    SharedInstances &s = instances();
    TasksCache *previous = nullptr;
    {
        std::lock_guard lock(s.mutex);
        previous = s.current.exchange(instance.get(), std::memory_order_acq_rel);
        s.owned.push_back(std::move(instance));
    }
    if (previous)
        previous->retire();
}

void TasksCache::resetShared()
{
    TasksCache &current = shared();
    setShared(current.m_settings
            ? std::make_unique<TasksCache>(current.m_queue, current.m_clock, *current.m_settings, current.m_center)
            : std::make_unique<TasksCache>(current.m_queue, current.m_clock, current.m_center));
}

void TasksCache::retire()
{
    TaskIndex tasks;
    QHash<QString, SDTaskDataUserPtr> byEmail;
    QHash<QString, SDTaskDataUserPtr> byUid;
    std::vector<NodePtr> syncTasks;
    {
        std::unique_lock lock(m_mapLock);
        m_retired = true;
        tasks.swap(m_tasksDic);
        byEmail.swap(m_usersDicByEmail);
        byUid.swap(m_usersDicByUid);
        syncTasks.swap(m_syncTasks);
        m_uniqueTaskMessagesTaskUids.clear();
        m_uniqueTaskFilesTaskUids.clear();
    }
    // The nodes are released here, outside the map lock.
}

// ---- Surroundings ----

DbQueue *TasksCache::dbQueue() const
{
    return m_queue ? m_queue : DatabaseSetup::dbQueue();
}

QDateTime TasksCache::startOfToday() const
{
    return DateUtils::startOfDay(DateUtils::localDate(m_clock));
}

bool TasksCache::hideCompletedTasks() const
{
    return settings().boolValue(SETTINGS_KEY::hideCompletedTasks);
}

bool TasksCache::addingTasksToBottom() const
{
    return settings().boolValue(SETTINGS_KEY::addingTasksToBottom);
}

// ---- Lookups ----

TasksCache::NodePtr TasksCache::getUnsafeTaskData(const std::optional<QString> &uid) const
{
    if (!uid)
        return nullptr;
    std::shared_lock lock(m_mapLock);
    return m_tasksDic.value(TaskUidKey(*uid));
}

SDTaskDataUserPtr TasksCache::getUnsafeUser(const std::optional<QString> &email) const
{
    if (!email)
        return nullptr;
    std::shared_lock lock(m_mapLock);
    return m_usersDicByEmail.value(*email);
}

SDTaskDataUserPtr TasksCache::getUnsafeUserByUid(const std::optional<QString> &uid) const
{
    if (!uid)
        return nullptr;
    std::shared_lock lock(m_mapLock);
    return m_usersDicByUid.value(*uid);
}

int TasksCache::taskCount() const
{
    std::shared_lock lock(m_mapLock);
    return int(m_tasksDic.size());
}

void TasksCache::removeTasksInCache()
{
    {
        // The next ask for the screens' load must read the tasks again.
        std::lock_guard once(m_onceMutex);
        if (m_once == Once::Loaded)
            m_once = Once::NotLoaded;
        else if (m_once == Once::Loading)
            m_onceStale = true;
    }
    TaskIndex dropped;
    std::unique_lock lock(m_mapLock);
    dropped.swap(m_tasksDic);
    lock.unlock();
}

QHash<QString, SDTaskDataUserPtr> TasksCache::usersDicByEmail() const
{
    std::shared_lock lock(m_mapLock);
    return m_usersDicByEmail;
}

QSet<QString> TasksCache::uniqueTaskMessagesTaskUids() const
{
    std::shared_lock lock(m_mapLock);
    return m_uniqueTaskMessagesTaskUids;
}

QSet<QString> TasksCache::uniqueTaskFilesTaskUids() const
{
    std::shared_lock lock(m_mapLock);
    return m_uniqueTaskFilesTaskUids;
}

bool TasksCache::taskHasMessages(const QString &taskUid) const
{
    std::shared_lock lock(m_mapLock);
    return m_uniqueTaskMessagesTaskUids.contains(taskUid);
}

bool TasksCache::taskHasFiles(const QString &taskUid) const
{
    std::shared_lock lock(m_mapLock);
    return m_uniqueTaskFilesTaskUids.contains(taskUid);
}

void TasksCache::addTaskWithMessages(const QString &taskUid)
{
    std::unique_lock lock(m_mapLock);
    if (!m_retired)
        m_uniqueTaskMessagesTaskUids.insert(taskUid);
}

void TasksCache::addTaskWithFiles(const QString &taskUid)
{
    std::unique_lock lock(m_mapLock);
    if (!m_retired)
        m_uniqueTaskFilesTaskUids.insert(taskUid);
}

std::vector<TasksCache::NodePtr> TasksCache::syncTasks() const
{
    std::shared_lock lock(m_mapLock);
    return m_syncTasks;
}

// ---- Loading ----

QString TasksCache::overdueExpression()
{
    return QStringLiteral(
        " ( t.status <> 1 and t.status <> 7 and not ( t.customerIsCurrentUser = 0 and "
        "t.performerIsCurrentUser = 1 and (t.status = 5 or t.status = 8) ) and ( (  "
        "(t.termBegin is not null and t.termEnd is not null)  and t.termEnd < ?)  or  ( not  "
        "(t.termBegin is not null and t.termEnd is not null)  and  (t.customerTermBegin is not "
        "null and t.customerTermEnd is not null and t.customerIsCurrentUser = 0 and "
        "t.performerIsCurrentUser = 1 )  and t.customerTermEnd <= ?) ) ) ");
}

QString TasksCache::loadTasksSql()
{
    return QStringLiteral(
               "select t.isReaded as isReaded, t.isFocused as isFocused, t.isPerformerReaded as "
               "isPerformerReaded, t.inWorkTime as inWorkTime, t.time as time, t.plan as plan, "
               "t.seriesType <> 0 as isRepeatTask,t.uid as uid, t.name as name, t.status as "
               "status, t.tagUidsStr as tagUidsStr, t.markerUid as markerUid, (t.comment not "
               "null AND t.comment != '') as existComment, t.performerIsCurrentUser as "
               "performerIsCurrentUser, t.existPerformer as existPerformer, t.customerEmail as "
               "customerEmail, t.performerEmail as performerEmail,  ")
        + overdueExpression()
        + QStringLiteral(
            " as isOverdue,t.id as id, t.termBegin as termBegin, t.termEnd as termEnd, "
            "t.customerTermBegin as customerTermBegin, t.customerTermEnd as customerTermEnd, "
            "t.customerIsCurrentUser as customerIsCurrentUser, t.parentUid as parentUid, "
            "t.projectUid as projectUid, t.collapsed as collapsed, t.sharedAccess as "
            "sharedAccess, t.orderNew as orderNew, t.checkList as checkList  from Tasks t  "
            "where t.isTempEntity == 0 ");
}

QVariantList TasksCache::loadTasksArgs(const QDateTime &startOfToday)
{
    // Bound as a date, so it takes the stored form of date columns and their text order is
    // their time order.
    return { startOfToday, startOfToday };
}

void TasksCache::indexNode(TaskIndex &map, const NodePtr &node, int index)
{
    // One probe per task: a later node of the same uid takes the slot and the earlier one is
    // marked as replaced.
    NodePtr &slot = map[TaskUidKey(node->getUnsafeUid())];
    if (slot)
        slot->m_buildIndex = -1;
    slot = node;
    node->m_buildIndex = index;
}

int TasksCache::linkIndexed(const std::vector<NodePtr> &items, const TaskIndex &map, std::vector<int> parents)
{
    const int n = int(items.size());
    if (parents.size() != items.size())
        parents.assign(items.size(), kParentUnresolved);
    // Every parent as a position first, so the checks below compare numbers, not texts. A
    // parent found while reading may since have been replaced by a later row of its uid.
    for (int i = 0; i < n; ++i) {
        int &j = parents[size_t(i)];
        if (j >= 0 && items[size_t(j)]->m_buildIndex == j)
            continue;
        j = -1;
        const NodePtr &item = items[size_t(i)];
        if (item->m_buildIndex != i)
            continue;
        if (const Nullable<QString> &parentUid = item->getUnsafeParentUid()) {
            const auto found = map.constFind(TaskUidKey(*parentUid));
            if (found != map.constEnd())
                j = (*found)->m_buildIndex;
        }
    }

    // Each parent's children list sized once: grown a child at a time, 100,000 tasks would copy
    // and free their lists over and over.
    {
        std::vector<int> childCount(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i)
            if (const int j = parents[size_t(i)]; j >= 0 && items[size_t(i)]->m_buildIndex == i)
                ++childCount[size_t(j)];
        for (int j = 0; j < n; ++j)
            if (childCount[size_t(j)] > 0)
                items[size_t(j)]->m_children.reserve(items[size_t(j)]->m_children.size() + size_t(childCount[size_t(j)]));
    }

    // Each set holds the nodes of one tree built so far. A task joins its parent's tree only at
    // its own turn, so it is still the root of its own tree then: its parent lies in that tree
    // exactly when the link would make the task its own ancestor.
    std::vector<int> set(static_cast<size_t>(n));
    std::iota(set.begin(), set.end(), 0);
    const auto find = [&set](int x) {
        while (set[size_t(x)] != x) {
            set[size_t(x)] = set[size_t(set[size_t(x)])];
            x = set[size_t(x)];
        }
        return x;
    };

    int refused = 0;
    for (int i = 0; i < n; ++i) {
        const NodePtr &item = items[size_t(i)];
        if (item->m_buildIndex != i)
            continue; // replaced by a later row of the same uid
        const int j = parents[size_t(i)];
        if (j < 0)
            continue; // no parent, or not loaded: a top-level task
        // Two tasks naming each other both stay at the top level.
        if (j == i || parents[size_t(j)] == i) {
            ++refused;
            continue;
        }
        const int rootOfItem = find(i);
        const int rootOfParent = find(j);
        if (rootOfItem == rootOfParent) {
            ++refused;
            continue;
        }
        set[size_t(rootOfItem)] = rootOfParent;
        items[size_t(j)]->linkUnsafe(item);
    }
    return refused;
}

int TasksCache::readParentUid(const RowView &row, int column, const TaskIndex &map, SDTaskListCellData &node,
    QString &scratch)
{
    if (!row.isText(column)) {
        node.m_parentUid = row.text(column);
        return node.m_parentUid ? kParentUnresolved : -1;
    }
    // Decoded into a reused buffer: most parents are indexed by now, and then the node takes
    // the parent's own string instead of a copy. Uids are ASCII, where Latin-1 reads as UTF-8
    // does and the assignment keeps the buffer.
    const QByteArrayView utf8 = row.utf8(column);
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; }))
        scratch = QLatin1StringView(utf8);
    else
        scratch = QString::fromUtf8(utf8);
    int position = kParentUnresolved;
    {
        const auto found = map.constFind(TaskUidKey(scratch));
        if (found != map.constEnd()) {
            node.m_parentUid = (*found)->m_uid;
            position = (*found)->m_buildIndex;
        }
    }
    if (position == kParentUnresolved)
        node.m_parentUid = QString(scratch.constData(), scratch.size());
    return position;
}

TasksCache::BuiltTree TasksCache::buildTree(const std::vector<NodePtr> &items)
{
    BuiltTree tree;
    tree.map.reserve(qsizetype(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        indexNode(tree.map, items[i], int(i));
    tree.refusedLinks = linkIndexed(items, tree.map);
    return tree;
}

void TasksCache::createTree(const std::vector<NodePtr> &items)
{
    BuiltTree tree = buildTree(items);
    if (tree.refusedLinks > 0)
        VLOG_W(QStringLiteral("task tree: %1 parent links refused (self-parents or rings)")
                   .arg(tree.refusedLinks));
    std::unique_lock lock(m_mapLock);
    if (m_retired)
        return;
    m_tasksDic.swap(tree.map);
    lock.unlock();
    // The old index dies here, outside the lock.
}

bool TasksCache::loadOnce()
{
    std::unique_lock lock(m_onceMutex);
    if (m_once == Once::Loading) {
        m_onceChanged.wait(lock, [this] { return m_once != Once::Loading; });
        return m_onceResult;
    }
    if (m_once == Once::Loaded)
        return true;
    m_once = Once::Loading;
    m_onceStale = false;
    lock.unlock();
    const bool loaded = downloadAllTasksFromDB();
    lock.lock();
    m_once = loaded && !m_onceStale ? Once::Loaded : Once::NotLoaded;
    m_onceResult = loaded;
    lock.unlock();
    m_onceChanged.notify_all();
    return loaded;
}

bool TasksCache::emptyAndIdle() const
{
    {
        std::lock_guard lock(m_onceMutex);
        if (m_once == Once::Loading)
            return false;
    }
    return taskCount() == 0;
}

bool TasksCache::reloadAll()
{
    const bool loaded = downloadAllTasksFromDB();
    std::lock_guard lock(m_onceMutex);
    if (loaded && m_once == Once::NotLoaded) {
        m_once = Once::Loaded;
        m_onceResult = true;
    }
    return loaded;
}

bool TasksCache::downloadAllTasksFromDB()
{
    ++m_loadCount;
    DbQueue *queue = dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("task cache: the database is not open"));
        return false;
    }
    const QDateTime today = startOfToday();

    // What the block hands out to be released after it: the replaced maps.
    TaskIndex oldTasks;
    QHash<QString, SDTaskDataUserPtr> oldByEmail;
    QHash<QString, SDTaskDataUserPtr> oldByUid;
    bool tasksRead = false;
    quint64 published = 0;

    queue->sync([&](Database &db) {
        QHash<QString, SDTaskDataUserPtr> byEmail;
        QHash<QString, SDTaskDataUserPtr> byUid;
        int badUsers = 0;
        const Result<void> users = db.forEach(QStringLiteral("select * from users"), {},
            [&](const Row &row) {
                Result<SDTaskDataUserPtr> user = SDTaskDataUser::fromRow(row);
                if (!user.ok()) {
                    ++badUsers;
                    return true;
                }
                byEmail.insert((*user)->getUnsafeLogin(), *user);
                byUid.insert((*user)->getUnsafeUid(), *user);
                return true;
            });
        if (!users.ok())
            VLOG_E(QStringLiteral("task cache: users not read, the cached ones stay: ")
                + users.error().detail);
        if (badUsers > 0)
            VLOG_W(QStringLiteral("task cache: %1 users rows without uid skipped").arg(badUsers));

        const Result<QStringList> messages =
            db.fetchStrings(QStringLiteral("select DISTINCT taskUid from TaskMessages"));
        if (!messages.ok())
            VLOG_E(QStringLiteral("task cache: tasks with messages not read: ")
                + messages.error().detail);
        const Result<QStringList> files =
            db.fetchStrings(QStringLiteral("select DISTINCT taskUid from TaskFiles"));
        if (!files.ok())
            VLOG_E(QStringLiteral("task cache: tasks with files not read: ") + files.error().detail);

        QElapsedTimer timer;
        timer.start();
        // Each node goes into the index as soon as it is built, while it is still in the cache;
        // the links follow once the last row is read.
        BuiltTree tree;
        std::vector<NodePtr> nodes;
        // Sized up front: growing a hash of 100,000 uids rehashes every key several times.
        const qint64 expected =
            db.fetchValue(QStringLiteral("select count(*) from Tasks")).valueOr(QVariant()).toLongLong();
        tree.map.reserve(qsizetype(expected));
        nodes.reserve(size_t(expected));
        SDTaskListCellData::RowColumns columns;
        bool columnsKnown = false;
        int badTasks = 0;
        TextPool texts;
        std::vector<int> parents;
        parents.reserve(size_t(expected));
        int parentColumn = -1;
        QString scratch;
        const Result<void> tasks = db.forEachView(loadTasksSql(), loadTasksArgs(today),
            [&](const RowView &row) {
                if (!columnsKnown) {
                    columns = SDTaskListCellData::RowColumns::of(row.columns());
                    // The parent uid is read here, against the index built so far.
                    parentColumn = columns.parentUid;
                    columns.parentUid = -1;
                    columnsKnown = true;
                }
                Result<NodePtr> node = SDTaskListCellData::fromRow(row, columns, &texts);
                if (!node.ok()) {
                    ++badTasks;
                    return true;
                }
                parents.push_back(readParentUid(row, parentColumn, tree.map, **node, scratch));
                indexNode(tree.map, *node, int(nodes.size()));
                nodes.push_back(std::move(*node));
                return true;
            });
        VLOG_D(QStringLiteral(">>>>!>!>!>>>> global fetch time: ") + secondsText(timer));
        if (badTasks > 0)
            VLOG_W(QStringLiteral("task cache: %1 task rows lacking a required column skipped")
                       .arg(badTasks));
        if (!tasks.ok())
            VLOG_E(QStringLiteral("task cache: tasks not read, the cached ones stay: ")
                + tasks.error().detail);

        timer.restart();
        if (tasks.ok())
            tree.refusedLinks = linkIndexed(nodes, tree.map, std::move(parents));
        if (tree.refusedLinks > 0)
            VLOG_W(QStringLiteral("task tree: %1 parent links refused (self-parents or rings)")
                       .arg(tree.refusedLinks));

        // Sized once and built before the lock, which readers of the cache then wait on only
        // for the swap.
        QSet<QString> withMessages;
        if (messages.ok())
            withMessages = QSet<QString>(messages->cbegin(), messages->cend());
        QSet<QString> withFiles;
        if (files.ok())
            withFiles = QSet<QString>(files->cbegin(), files->cend());

        // Published in one step, still inside the block: no merge of the sync (which runs in
        // blocks of this queue) can fall between the read and the swap.
        std::unique_lock lock(m_mapLock);
        if (m_retired)
            return;
        if (users.ok()) {
            m_usersDicByEmail.swap(byEmail);
            m_usersDicByUid.swap(byUid);
            oldByEmail.swap(byEmail);
            oldByUid.swap(byUid);
        }
        if (messages.ok())
            addLoadedUids(m_uniqueTaskMessagesTaskUids, withMessages);
        if (files.ok())
            addLoadedUids(m_uniqueTaskFilesTaskUids, withFiles);
        if (tasks.ok()) {
            m_tasksDic.swap(tree.map);
            oldTasks.swap(tree.map);
            // The running sync's nodes are replaced by the new ones of their uids (the rows
            // already hold what it merged), so the end of the run links nodes of the index.
            std::vector<NodePtr> remapped;
            remapped.reserve(m_syncTasks.size());
            for (const NodePtr &node : m_syncTasks)
                if (NodePtr fresh = m_tasksDic.value(TaskUidKey(node->getUid())))
                    remapped.push_back(std::move(fresh));
            m_syncTasks.swap(remapped);
            tasksRead = true;
            published = ++m_loadsPublished;
        }
        lock.unlock();
        VLOG_D(QStringLiteral(">>>>!>!>!>>>> global fetch time: ") + secondsText(timer));
    });

    // The replaced nodes are released here, outside the queue and the map lock.
    oldTasks.clear();
    oldByEmail.clear();
    oldByUid.clear();
    // What reading a large account took and the old nodes held goes back to the system.
    if (taskCount() >= kLargeLoad)
        FreedMemory::release();

    if (published > 0)
        SDChangingList::updateTaskListAfterCacheLoad(m_center, settings(), published);
    else
        SDChangingList::updateTaskList(m_center, settings());
    SDChangingList::updateNavigator(m_center, settings());
    return tasksRead;
}

bool TasksCache::linkToCachedParent(const NodePtr &item)
{
    const std::optional<QString> parentUid = item->getParentUid();
    if (!parentUid)
        return false;
    NodePtr parent;
    {
        std::shared_lock lock(m_mapLock);
        // A node that left the index during the run (a server delete) is not linked again.
        if (m_tasksDic.value(TaskUidKey(item->getUid())) != item)
            return false;
        parent = m_tasksDic.value(TaskUidKey(*parentUid));
    }
    if (!parent || parent->getParentUid() == item->getUid())
        return false;
    // appendNewChild refuses a ring and a child already there.
    return parent->appendNewChild(item, true);
}

void TasksCache::finishSyncCreateTree()
{
    std::vector<NodePtr> items;
    {
        std::unique_lock lock(m_mapLock);
        items.swap(m_syncTasks);
    }
    for (const NodePtr &item : items)
        linkToCachedParent(item);
}

void TasksCache::finishSyncCreateTree(const std::vector<NodePtr> &items)
{
    for (const NodePtr &item : items)
        linkToCachedParent(item);
    // Only the linked entries leave the list: entries a merge added meanwhile wait for the next
    // end of a run.
    std::unordered_map<const SDTaskListCellData *, int> linked;
    for (const NodePtr &item : items)
        ++linked[item.get()];
    std::unique_lock lock(m_mapLock);
    std::vector<NodePtr> rest;
    for (NodePtr &node : m_syncTasks) {
        auto it = linked.find(node.get());
        if (it != linked.end() && it->second > 0)
            --it->second;
        else
            rest.push_back(std::move(node));
    }
    m_syncTasks.swap(rest);
}

std::vector<TasksCache::NodePtr> TasksCache::getTreeFromRootItemsUids(
    const QStringList &rootItemsUids, bool v1fOnly) const
{
    std::vector<NodePtr> nodes;
    nodes.reserve(size_t(rootItemsUids.size()));
    {
        std::shared_lock lock(m_mapLock);
        for (const QString &uid : rootItemsUids)
            if (NodePtr node = m_tasksDic.value(TaskUidKey(uid)))
                nodes.push_back(std::move(node));
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<NodePtr> result = findCrossParentTasks(nodes, v1fOnly);
    VLOG_D(QStringLiteral(">>>>!>!>!>>>> navigator cell counts fetch time: ") + secondsText(timer));
    return result;
}

std::vector<TasksCache::NodePtr> TasksCache::findCrossParentTasks(
    const std::vector<NodePtr> &array, bool v1fOnly) const
{
    QElapsedTimer timer;
    timer.start();
    if (array.empty())
        return {};

    // Removals are counted per node and applied in one pass: each counted removal drops the
    // node's next occurrence, as removing "the first element that is N" each time would.
    std::unordered_map<const SDTaskListCellData *, int> removals;
    const auto apply = [&removals](const std::vector<NodePtr> &from) {
        std::vector<NodePtr> kept;
        kept.reserve(from.size());
        for (const NodePtr &node : from) {
            auto it = removals.find(node.get());
            if (it != removals.end() && it->second > 0)
                --it->second;
            else
                kept.push_back(node);
        }
        removals.clear();
        return kept;
    };

    std::vector<std::pair<NodePtr, NodePtr>> withParent; // node, its parent
    for (const NodePtr &node : array)
        if (NodePtr parent = node->getParent())
            withParent.emplace_back(node, std::move(parent));

    const bool hideCompleted = hideCompletedTasks();
    std::vector<NodePtr> result = array;
    if (hideCompleted) {
        // The ancestors met on one walk, by node: one node per uid, so a chain that loops meets
        // a node again. Kept across walks (a set per listed task cost more than the walks), and
        // searched in place while short, as nearly every chain is.
        std::vector<const SDTaskListCellData *> visited;
        std::unordered_set<const SDTaskListCellData *> visitedLong;
        const auto seen = [&visited, &visitedLong](const SDTaskListCellData *ancestor) {
            constexpr size_t kShortChain = 32;
            if (visited.size() < kShortChain)
                return std::find(visited.begin(), visited.end(), ancestor) != visited.end();
            if (visitedLong.empty())
                visitedLong.insert(visited.begin(), visited.end());
            return visitedLong.count(ancestor) > 0;
        };
        for (const auto &[node, parent] : withParent) {
            visited.clear();
            visitedLong.clear();
            for (NodePtr ancestor = parent; ancestor;) {
                visited.push_back(ancestor.get());
                if (!visitedLong.empty())
                    visitedLong.insert(ancestor.get());
                if (ancestor->isComplete()) {
                    ++removals[node.get()];
                    break;
                }
                NodePtr next = ancestor->getParent();
                if (next && seen(next.get())) {
                    ++removals[node.get()]; // the parent chain loops
                    break;
                }
                ancestor = std::move(next);
            }
        }
        result = apply(result);
    }
    if (v1fOnly)
        return result;

    // Second pass: a listed node that shows under another listed node (within five levels of
    // its visible descendants) leaves the top level.
    std::vector<NodePtr> parents;
    QSet<QString> childrenItems;
    // Sized once: growing a set of 66,000 uids rehashes it over and over.
    childrenItems.reserve(qsizetype(result.size()));
    for (const NodePtr &node : result) {
        if (!node->childrens(hideCompleted).empty()) {
            parents.push_back(node);
            childrenItems.insert(node->getUid());
        }
    }
    if (!parents.empty()) {
        QSet<QString> listedWithParent;
        listedWithParent.reserve(qsizetype(withParent.size()));
        for (const auto &[node, parent] : withParent)
            listedWithParent.insert(node->getUid());
        constexpr int kMaxDepth = 5;
        for (const NodePtr &start : parents) {
            std::vector<std::pair<NodePtr, int>> stack { { start, 0 } };
            while (!stack.empty()) {
                auto [node, depth] = std::move(stack.back());
                stack.pop_back();
                const NodePtr parent = node->getParent();
                if (parent && parent->getParentUid() == node->getUid())
                    continue;
                // A node without a parent link stays: it is the root of what it shows.
                if (parent && listedWithParent.contains(node->getUid())
                    && childrenItems.contains(parent->getUid())) {
                    ++removals[node.get()];
                }
                if (depth >= kMaxDepth)
                    continue;
                const std::vector<NodePtr> shown = node->childrens(hideCompleted);
                for (auto it = shown.rbegin(); it != shown.rend(); ++it)
                    stack.emplace_back(*it, depth + 1);
            }
        }
        result = apply(result);
    }
    VLOG_D(QStringLiteral(">>>>!>!>!>>>> find cross time: ") + secondsText(timer));
    return result;
}

bool TasksCache::checkReadedInArray(const std::vector<NodePtr> &array)
{
    return std::any_of(array.begin(), array.end(),
        [](const NodePtr &node) { return !node->getIsReaded(); });
}

// ---- Keeping in step ----

bool TasksCache::addOrUpdate(
    const QString &entity, qint64 id, const QString &uid, const QVariantMap &resDic)
{
    return addOrUpdate(entity, id, uid, resDic, QDateTime());
}

bool TasksCache::addOrUpdate(const QString &entity, qint64 id, const QString &uid,
    const QVariantMap &resDic, const QDateTime &startOfToday)
{
    const auto is = [&entity](QLatin1StringView name) {
        return entity.compare(name, Qt::CaseInsensitive) == 0;
    };
    const bool messages = is(QLatin1StringView("TaskMessages"));
    if (messages || is(QLatin1StringView("TaskFiles"))) {
        const std::optional<QString> taskUid =
            ChangeMapReader(resDic).text(QLatin1StringView("taskUid"));
        if (!taskUid)
            return true;
        if (const NodePtr node = getUnsafeTaskData(*taskUid)) {
            if (messages)
                node->seteExistMessages(true);
            else
                node->setExistAttachments(true);
        }
        if (messages)
            addTaskWithMessages(*taskUid);
        else
            addTaskWithFiles(*taskUid);
        m_center.post(QString(NotificationName::updateCellInTaskListRequest), *taskUid,
            makeUserInfo({ { SDNCInfoKey::hideCompletedTasks, hideCompletedTasks() } }));
    } else if (is(QLatin1StringView("Tasks"))) {
        return addOrUpdateTask(
            id, uid, resDic, startOfToday.isValid() ? startOfToday : this->startOfToday());
    } else if (is(QLatin1StringView("users"))) {
        addOrUpdateUser(id, uid, resDic);
    }
    return true;
}

bool TasksCache::addOrUpdateTask(qint64 id, const QString &uid, const QVariantMap &resDic)
{
    return addOrUpdateTask(id, uid, resDic, startOfToday());
}

bool TasksCache::addOrUpdateTask(
    qint64 /*id*/, const QString &uid, const QVariantMap &resDic, const QDateTime &startOfToday)
{
    const ChangeMapReader changes(resDic);
    const bool parentReported = changes.contains(SDTaskListCellData::FN_parentUid);
    const std::optional<QString> newParentUid = changes.text(SDTaskListCellData::FN_parentUid);

    NodePtr node;
    {
        std::shared_lock lock(m_mapLock);
        if (m_retired)
            return true;
        node = m_tasksDic.value(TaskUidKey(uid));
    }
    // A change map holds only the columns that changed: a node made of it alone would show a
    // task without a name, status or author. The caller builds it from the whole row.
    if (!node)
        return false;
    // A task moved to another parent leaves the old one now and joins the new one when the
    // run ends; the node's own link says where it hangs.
    if (parentReported) {
        const NodePtr oldParent = node->getParent();
        if (oldParent && (!newParentUid || oldParent->getUid() != *newParentUid))
            oldParent->removeChild(node);
    }
    node->updateTask(resDic, *this, startOfToday);

    std::unique_lock lock(m_mapLock);
    if (!m_retired)
        m_syncTasks.push_back(std::move(node));
    return true;
}

int TasksCache::addTasksFromRows(
    Database &db, const QStringList &uids, const QDateTime &startOfToday)
{
    if (uids.isEmpty())
        return 0;
    {
        std::shared_lock lock(m_mapLock);
        if (m_retired)
            return 0;
    }
    // The rows as a load reads them, so a node built here is the node a load would build.
    const QString sql
        = loadTasksSql() + QStringLiteral(" and t.uid in (select value from json_each(?))");
    QVariantList args = loadTasksArgs(startOfToday.isValid() ? startOfToday : this->startOfToday());
    args << Task::jsonArrayText(uids);
    std::vector<NodePtr> built;
    std::optional<SDTaskListCellData::RowColumns> columns;
    const Result<void> read = db.forEachView(sql, args, [&](const RowView &row) {
        if (!columns)
            columns = SDTaskListCellData::RowColumns::of(row.columns());
        Result<NodePtr> node = SDTaskListCellData::fromRow(row, *columns);
        if (node.ok())
            built.push_back(std::move(*node));
        return true;
    });
    if (!read.ok()) {
        // The rows are committed all the same: a load brings them (documentRolledBack, the
        // next launch); until then the lists lack these tasks.
        VLOG_E(QStringLiteral("task cache: %1 new tasks not read: %2")
                   .arg(uids.size())
                   .arg(read.error().detail));
        return 0;
    }
    if (built.empty())
        return 0;

    QSet<QString> added;
    std::vector<NodePtr> everyNode;
    {
        std::unique_lock lock(m_mapLock);
        if (m_retired)
            return 0;
        for (NodePtr &node : built) {
            NodePtr &slot = m_tasksDic[TaskUidKey(node->getUnsafeUid())];
            // A node cached meanwhile (a task created here) keeps its place.
            if (slot)
                continue;
            slot = node;
            added.insert(node->getUnsafeUid());
            m_syncTasks.push_back(node);
        }
        if (!added.isEmpty()) {
            everyNode.reserve(size_t(m_tasksDic.size()));
            for (auto it = m_tasksDic.cbegin(); it != m_tasksDic.cend(); ++it)
                everyNode.push_back(*it);
        }
    }
    // Tasks shown at the top level because their parent had no node (a subtask whose parent was
    // deleted, then restored by the server) hang under it again, as a load would hang them.
    // Looked at outside the map lock, which is a leaf below the nodes' locks.
    std::vector<NodePtr> orphans;
    for (const NodePtr &node : everyNode) {
        if (node->getParent())
            continue;
        const std::optional<QString> parentUid = node->getParentUid();
        if (parentUid && added.contains(*parentUid))
            orphans.push_back(node);
    }
    if (!orphans.empty()) {
        std::unique_lock lock(m_mapLock);
        if (!m_retired)
            m_syncTasks.insert(m_syncTasks.end(), orphans.begin(), orphans.end());
    }
    return int(added.size());
}

void TasksCache::addOrUpdateUser(qint64 /*id*/, const QString &uid, const QVariantMap &resDic)
{
    const std::optional<QString> login = ChangeMapReader(resDic).text(SDTaskDataUser::FN_login);
    SDTaskDataUserPtr user;
    {
        std::unique_lock lock(m_mapLock);
        if (m_retired)
            return;
        user = m_usersDicByUid.value(uid);
        if (!user) {
            user = std::make_shared<SDTaskDataUser>(uid);
            m_usersDicByUid.insert(uid, user);
            if (login)
                m_usersDicByEmail.insert(*login, user);
        }
    }
    const QString before = user->getLogin();
    user->updateUser(resDic);
    const QString after = user->getLogin();
    if (before == after)
        return;
    // A changed login is found under the new one at once, and no longer under the old one.
    std::unique_lock lock(m_mapLock);
    if (m_retired)
        return;
    if (m_usersDicByEmail.value(before) == user)
        m_usersDicByEmail.remove(before);
    m_usersDicByEmail.insert(after, user);
}

TasksCache::NodePtr TasksCache::addNewTask(const Task &task, Database *db)
{
    SDRecord::ColumnValues values;
    task.encode(values);
    return addNewTask(SDTaskListCellData::forNewTask(values, task.id(), db, startOfToday()));
}

TasksCache::NodePtr TasksCache::addNewTask(const NodePtr &node)
{
    if (!node)
        return nullptr;
    NodePtr replaced;
    NodePtr parent;
    {
        std::unique_lock lock(m_mapLock);
        if (m_retired)
            return node;
        replaced = m_tasksDic.value(TaskUidKey(node->getUid()));
        m_tasksDic.insert(TaskUidKey(node->getUid()), node);
        parent = m_tasksDic.value(TaskUidKey(node->getParentUid().value_or(QString())));
    }
    // The node it replaces leaves the tree too, so no task shows twice.
    if (replaced && replaced != node)
        if (const NodePtr oldParent = replaced->getParent())
            oldParent->removeChild(replaced);
    if (parent)
        parent->appendNewChild(node, addingTasksToBottom());
    return node;
}

void TasksCache::updateOneTaskFromDB(const QString &uid)
{
    DbQueue *queue = dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("task cache: the database is not open"));
        return;
    }
    const QString sql = QStringLiteral(
                            "select t.isReaded as isReaded, t.isFocused as isFocused, "
                            "t.isPerformerReaded as isPerformerReaded, t.inWorkTime as "
                            "inWorkTime, t.time as time, t.plan as plan, t.seriesType <> 0 as "
                            "isRepeatTask,t.uid as uid, t.name as name, t.status as status, "
                            "t.tagUidsStr as tagUidsStr, t.markerUid as markerUid, (t.comment "
                            "not null AND t.comment != '') as existComment, "
                            "t.performerIsCurrentUser as performerIsCurrentUser, "
                            "t.existPerformer as existPerformer,  ")
        + overdueExpression()
        + QStringLiteral(
            " as isOverdue,t.id as id, t.termBegin as termBegin, t.termEnd as termEnd, "
            "t.customerTermBegin as customerTermBegin, t.customerTermEnd as customerTermEnd, "
            "t.customerIsCurrentUser as customerIsCurrentUser, t.parentUid as parentUid, "
            "t.sharedAccess as sharedAccess, t.projectUid as projectUid, t.collapsed as "
            "collapsed, t.customerEmail as customerEmail, t.performerEmail as performerEmail, "
            "t.orderNew as orderNew, t.checkList as checkList  from Tasks t  where "
            "t.isTempEntity == 0 and t.uid == ? ");
    const QDateTime today = startOfToday();
    NodePtr fresh;
    const Result<void> read = queue->sync([&](Database &db) {
        return db.forEachView(sql, { today, today, uid }, [&fresh](const RowView &row) {
            Result<NodePtr> node = SDTaskListCellData::fromRow(row, SDTaskListCellData::RowColumns::of(row.columns()));
            if (node.ok())
                fresh = std::move(*node);
            return false;
        });
    });
    if (!read.ok()) {
        VLOG_E(QStringLiteral("task cache: task %1 not re-read: %2").arg(uid, read.error().detail));
        return;
    }
    if (!fresh)
        return;
    const NodePtr cached = getUnsafeTaskData(fresh->getUid());
    if (!cached)
        return;
    cached->setCellDataItemAttachmentsOrChat(fresh->getCellDataItem());
    cached->sendUpdateTask(*this);
}

void TasksCache::removeTask(const QString &uid)
{
    NodePtr node;
    {
        std::unique_lock lock(m_mapLock);
        if (m_retired)
            return;
        node = m_tasksDic.take(TaskUidKey(uid));
    }
    if (!node)
        return;
    if (const NodePtr parent = node->getParent())
        parent->removeChild(node);

    // Only the task named goes. Its subtasks' rows stay (the server deletes each row by its own
    // uid, and a deletion here spares a colleague's subtask), so their nodes stay too, at the top
    // level, as a load shows a task whose parent has no row; each keeps its parent uid, which
    // hangs it under that task again should the task come back.
    for (const NodePtr &child : node->children())
        if (child->getParent() == node)
            child->clearParent();
    node->setChildren({});
}

void TasksCache::deleteTaskFromCache(const QString &uid, const QString &parentUid)
{
    NodePtr node;
    NodePtr parent;
    {
        std::unique_lock lock(m_mapLock);
        if (m_retired)
            return;
        parent = m_tasksDic.value(TaskUidKey(parentUid));
        node = m_tasksDic.take(TaskUidKey(uid));
    }
    if (node && parent)
        parent->removeChild(node);
}

} // namespace velmora
