#pragma once

#include "Core/TaskCache/SDTaskDataUser.h"
#include "Core/TaskCache/TaskUidKey.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace velmora {

class Clock;
class Database;
class DbQueue;
class NotificationCenter;
class RowView;
class SDTaskListCellData;
class SDUserDefaults;
class Task;

// Every task of the signed-in account in memory: one node (SDTaskListCellData) per task uid,
// linked into one tree, the users tasks refer to (SDTaskDataUser) by login and by uid, the uids
// of tasks with chat messages or files, and the nodes the running sync changed (syncTasks),
// which its end links to their parents. Task lists, counters, the task panel, the day planner
// and the sync look tasks up here instead of reading the database.
//
// Loading reads users and tasks and builds the new maps and tree aside, then swaps them in at
// once, all inside one block of the database queue. The sync's applier merges into the cache
// inside its own blocks of that queue, so a merge lands wholly before the read (the rows hold
// it) or wholly after the swap (it changes the new nodes): nothing merged during a reload is
// lost, and lookups never see a half-built cache.
//
// Thread: every member may be called from any thread. One read-write lock (the map lock) guards
// the maps, sets and syncTasks; it is a leaf of the lock order database queue → node lock → map
// lock: a lookup takes it, copies the pointer and releases it before any node is locked, and
// nothing enters the database queue or a node while holding it.
//
// The shared instance is the one the program uses; the local data wipe replaces it with a new,
// empty one (resetShared). Calls still running on the old instance finish against an empty
// cache that refuses further changes.
class TasksCache
{
public:
    using NodePtr = std::shared_ptr<SDTaskListCellData>;
    using TaskIndex = QHash<TaskUidKey, NodePtr>;

    // `queue` null: the process-wide queue of DatabaseSetup at each call. The other
    // collaborators must outlive the cache.
    TasksCache(DbQueue *queue, const Clock &clock, SDUserDefaults &settings,
        NotificationCenter &center);
    // Over the settings store installed at each call (SDUserDefaults::shared()): the shared cache
    // outlives the stores that start-ups install and release.
    TasksCache(DbQueue *queue, const Clock &clock, NotificationCenter &center);
    ~TasksCache();
    TasksCache(const TasksCache &) = delete;
    TasksCache &operator=(const TasksCache &) = delete;

    // The program's cache, created empty on first use over the process-wide collaborators.
    static TasksCache &shared();
    // Installs `instance` as the shared cache; the previous one is emptied and retired.
    static void setShared(std::unique_ptr<TasksCache> instance);
    // The wipe of local data: a new, empty shared cache over the same collaborators.
    static void resetShared();

    // ---- Surroundings, for the nodes' operations ----
    DbQueue *dbQueue() const;
    const Clock &clock() const { return m_clock; }
    SDUserDefaults &settings() const;
    NotificationCenter &notificationCenter() const { return m_center; }
    // The first instant of today in the task lists' convention: the user's local date at
    // 00:00:00, read as UTC (task terms are wall-clock readings held as UTC).
    QDateTime startOfToday() const;
    bool hideCompletedTasks() const;
    bool addingTasksToBottom() const;

    // ---- Lookups: one map probe each; an absent or unknown key gives null ----
    NodePtr getUnsafeTaskData(const std::optional<QString> &uid) const;
    NodePtr getSafeTaskData(const std::optional<QString> &uid) const { return getUnsafeTaskData(uid); }
    SDTaskDataUserPtr getUnsafeUser(const std::optional<QString> &email) const;
    SDTaskDataUserPtr getUnsafeUserByUid(const std::optional<QString> &uid) const;
    SDTaskDataUserPtr getSafeUser(const std::optional<QString> &email) const { return getUnsafeUser(email); }
    int taskCount() const;

    // Empties the task index; users, the uid sets and syncTasks stay.
    void removeTasksInCache();

    // Copies of the shared maps and sets (cheap: Qt's containers share their data until one
    // side changes).
    QHash<QString, SDTaskDataUserPtr> usersDicByEmail() const;
    QSet<QString> uniqueTaskMessagesTaskUids() const;
    QSet<QString> uniqueTaskFilesTaskUids() const;
    bool taskHasMessages(const QString &taskUid) const;
    bool taskHasFiles(const QString &taskUid) const;
    // The task panel adds a task when it adds a message or a file.
    void addTaskWithMessages(const QString &taskUid);
    void addTaskWithFiles(const QString &taskUid);
    std::vector<NodePtr> syncTasks() const;

    // ---- Loading and tree building ----

    // Fills the cache from the database: users, the uids of tasks with messages or files (added
    // to the sets), every task that is no draft, built into one tree; then asks the task list
    // and the navigator to reload. A failed read of users or tasks keeps what the cache held
    // (logged); false when the tasks could not be read. Runs on the calling thread; never call
    // it inside a database block.
    bool downloadAllTasksFromDB();
    // The load that opening the account's screens needs, asked for by each part of the program
    // that shows or serves them (the core's wiring at start-up, the main window): the first ask
    // loads; an ask while that load runs waits for it and shares its result; an ask after it
    // returns at once, as the cache has been kept in step since. A failed load, and an emptied
    // task index (removeTasksInCache, a sign-out), let the next ask load again. Never call it on
    // the GUI thread: an ask may wait for a whole load.
    bool loadOnce();
    // True when the index holds no task and no load runs: a change document that writes tasks
    // now is better followed by reloadAll() than taken record by record.
    bool emptyAndIdle() const;
    // A load of the whole cache, after a commit that wrote rows the cache has not taken one by
    // one; it also counts as the load that loadOnce() gives, so a first ask after it returns at
    // once. Never call it inside a database block.
    bool reloadAll();
    // How many times the cache was read from the database (every downloadAllTasksFromDB).
    int loadCount() const { return m_loadCount.load(); }
    // How many whole reads of the tasks were published into the index, each inside the database
    // block that read it: a list whose own block ran after read N shows what N brought.
    quint64 loadsPublished() const { return m_loadsPublished.load(); }
    // Builds the tree of `items` and makes it the task index. A later item with the same uid
    // replaces an earlier one; a task whose parent is not among the items, and any link that
    // would make a node its own ancestor (self-parents, rings of any length; both tasks of a
    // two-task ring), leave the task at the top level. Children stand in item order.
    void createTree(const std::vector<NodePtr> &items);
    // The end of a sync run: hangs every node the run changed under the cached node its parent
    // uid names (unless that link would make a ring, or the node has left the index since),
    // and empties syncTasks. The form with items links those and removes them from syncTasks.
    void finishSyncCreateTree();
    void finishSyncCreateTree(const std::vector<NodePtr> &items);
    // The top level of a task list from the uids its query selected, in that order: uids not
    // cached are dropped; with hideCompletedTasks, nodes below a finished ancestor or in a
    // looping parent chain are dropped; without v1fOnly, nodes that show under another listed
    // node (up to five levels below it) are dropped too. A listed node without a parent link
    // stays.
    std::vector<NodePtr> getTreeFromRootItemsUids(const QStringList &rootItemsUids,
        bool v1fOnly = true) const;
    std::vector<NodePtr> findCrossParentTasks(const std::vector<NodePtr> &array,
        bool v1fOnly = true) const;
    // True when a node of the list itself (not its children) is unread.
    static bool checkReadedInArray(const std::vector<NodePtr> &array);

    // The query that loads every task, and its arguments (today's start, bound).
    static QString loadTasksSql();
    static QVariantList loadTasksArgs(const QDateTime &startOfToday);
    // The task list's overdue expression over "t", with two "?" for today's start.
    static QString overdueExpression();

    // ---- Keeping in step ----

    // The applier's hook, once per record it inserted or updated, from inside its database
    // block: "Tasks" merges the written columns into the task's node; "users" creates or merges
    // the user (a changed login is re-keyed); "TaskMessages" and "TaskFiles" mark the task as
    // having messages or files and post "updateCellInTaskListRequest" with the task uid as the
    // object, so the task list redraws that row. Names compare in any letter case; others change
    // nothing. False for a task without a node: the written columns alone would make a node
    // without its name, status or author, so none is made; the caller builds it from the row
    // (addTasksFromRows) before its block ends.
    bool addOrUpdate(
        const QString &entity, qint64 id, const QString &uid, const QVariantMap &resDic);
    // The same, with the day boundary of the overdue marks given: the applier's observer reads
    // it once per document, since reading it resolves the user's time zone (a file stat), which
    // per record would cost a first sync of 100,000 tasks a noticeable share of its time.
    bool addOrUpdate(const QString &entity, qint64 id, const QString &uid,
        const QVariantMap &resDic, const QDateTime &startOfToday);
    // A moved task leaves its old parent at once and joins the new one at the end of the run
    // (finishSyncCreateTree); every merged node is appended to syncTasks. False, and nothing
    // changed, when the task has no node.
    bool addOrUpdateTask(qint64 id, const QString &uid, const QVariantMap &resDic);
    bool addOrUpdateTask(
        qint64 id, const QString &uid, const QVariantMap &resDic, const QDateTime &startOfToday);
    // Builds the nodes of those of `uids` that have a row (no draft) and no node, from their
    // whole rows read through `db` (the caller's open block, the applier's transaction) as a
    // load reads them, and adds them to the index and to syncTasks; cached tasks whose parent
    // uid names one of them and that hang nowhere join them too when the run ends. Returns how
    // many nodes were added. A failed read is logged and adds none.
    int addTasksFromRows(Database &db, const QStringList &uids, const QDateTime &startOfToday);
    void addOrUpdateUser(qint64 id, const QString &uid, const QVariantMap &resDic);
    // A task just created on this client: its node replaces any node of that uid and is added
    // first or last (setting addingTasksToBottom) among its cached parent's children. `db`: the
    // caller's open block, when called inside one. Returns the node.
    NodePtr addNewTask(const Task &task, Database *db);
    NodePtr addNewTask(const NodePtr &node);
    // Re-reads one task's row and takes its comment and repeat marks into the cached node
    // (message and file marks become unknown), then posts "updateTaskListRequest" with the node.
    void updateOneTaskFromDB(const QString &uid);
    // Drops the task's node from the index and from its parent's children. Its subtasks keep
    // their nodes (their rows stay until they are deleted by their own uids), shown at the top
    // level with their parent uid kept, as a load shows them. Unknown uids, and calls on a
    // retired cache, change nothing.
    void removeTask(const QString &uid);
    // A new subtask whose creation was abandoned: detached from the cached parent (when both
    // are cached) and dropped from the index.
    void deleteTaskFromCache(const QString &uid, const QString &parentUid);

private:
    struct BuiltTree
    {
        TaskIndex map;
        int refusedLinks = 0;
    };

    static BuiltTree buildTree(const std::vector<NodePtr> &items);
    // The two passes of buildTree: each node into the map as it comes, then the links.
    static void indexNode(TaskIndex &map, const NodePtr &node, int index);
    // `parents` holds, per item, the position of its parent when already known (-1: none in the
    // cache) or kParentUnresolved; empty means all unresolved.
    static constexpr int kParentUnresolved = -2;
    static int linkIndexed(const std::vector<NodePtr> &items, const TaskIndex &map, std::vector<int> parents = {});
    // While loading: the node's parent uid from the row, as the parent's own uid string when the
    // parent is already indexed (no second copy of the text); returns the parent's position, -1
    // for no parent uid, or kParentUnresolved.
    static int readParentUid(const RowView &row, int column, const TaskIndex &map, SDTaskListCellData &node,
        QString &scratch);
    void retire();
    // Links `item` under its cached parent (the live tree); false when refused.
    bool linkToCachedParent(const NodePtr &item);

    DbQueue *const m_queue;
    const Clock &m_clock;
    SDUserDefaults *const m_settings; // null: the installed store
    NotificationCenter &m_center;

    // loadOnce's state.
    enum class Once { NotLoaded, Loading, Loaded };
    mutable std::mutex m_onceMutex;
    std::condition_variable m_onceChanged;
    Once m_once = Once::NotLoaded;
    bool m_onceResult = false;
    bool m_onceStale = false; // the index was emptied while the load ran
    std::atomic<int> m_loadCount { 0 };
    std::atomic<quint64> m_loadsPublished { 0 };

    mutable std::shared_mutex m_mapLock; // guards everything below
    bool m_retired = false;
    TaskIndex m_tasksDic;
    QHash<QString, SDTaskDataUserPtr> m_usersDicByEmail;
    QHash<QString, SDTaskDataUserPtr> m_usersDicByUid;
    QSet<QString> m_uniqueTaskMessagesTaskUids;
    QSet<QString> m_uniqueTaskFilesTaskUids;
    std::vector<NodePtr> m_syncTasks;
};

} // namespace velmora
