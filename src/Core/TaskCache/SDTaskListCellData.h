#pragma once

#include "Core/Records/SDRecord.h"
#include "Core/TaskCache/SDTaskDataUser.h"
#include "Core/TaskCache/SDTaskListCellDataItem.h"
#include "Core/TaskCache/TasksCache.h"
#include "Core/Utils/Nullable.h"
#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

class Database;
class DbQueue;
class NotificationCenter;
class RowView;
class TextPool;

// One task of the account as the program holds it in memory: the values a task row shows and
// the task lists filter on, and the task's place in the task tree. The task cache keeps exactly
// one node per uid and links the nodes into one tree; screens, lists and the day planner read
// them. A node is never saved: task values reach the tasks table through the task record, which
// then pushes each changed value into the node through the setters below, and a sync merges the
// columns it wrote through updateTask().
//
// Held as std::shared_ptr (SDTaskListCellDataPtr): a parent holds its children strongly and a
// child its parent weakly. A plain object, not a QObject, so that 100,000 of them stay small;
// views learn of changes from the refresh requests of SDChangingList, not from the node.
//
// Thread and locks: every node has its own recursive lock. The getters and setters take it for
// their whole run, so a reader sees one consistent value and getCellDataItem() copies all
// fields in one hold. The uid never changes and is read without the lock. The lock order of the
// whole cache is: database queue → node lock → the cache's map lock, and:
//   * at most one node lock is held at a time (tree walks lock one node, copy, release, go on);
//   * no node lock is held while entering the database queue or the cache: operations that write
//     SQL run inside a block of the queue and take the node lock only around reading and
//     updating fields;
//   * the getUnsafe…/…Unsafe… operations take no lock; they serve the cache's loader, which owns
//     the nodes it builds until it publishes them.
//
// The tree never holds a ring: every operation that links a child refuses a link that would make
// a node its own ancestor, so walks end on any data.
//
// Operations that need the program's surroundings (database queue, settings, start of today,
// users, notification centre) take the task cache that provides them, the shared one by default.
class SDTaskListCellData : public std::enable_shared_from_this<SDTaskListCellData>
{
public:
    using Ptr = std::shared_ptr<SDTaskListCellData>;

    // The column names of the SELECTs that feed the node (several are computed columns).
    static constexpr QLatin1StringView FN_id { "id" };
    static constexpr QLatin1StringView FN_uid { "uid" };
    static constexpr QLatin1StringView FN_name { "name" };
    static constexpr QLatin1StringView FN_status { "status" };
    static constexpr QLatin1StringView FN_tagUidsStr { "tagUidsStr" };
    static constexpr QLatin1StringView FN_markerUid { "markerUid" };
    static constexpr QLatin1StringView FN_projectUid { "projectUid" };
    static constexpr QLatin1StringView FN_termBegin { "termBegin" };
    static constexpr QLatin1StringView FN_termEnd { "termEnd" };
    static constexpr QLatin1StringView FN_customerTermBegin { "customerTermBegin" };
    static constexpr QLatin1StringView FN_customerTermEnd { "customerTermEnd" };
    static constexpr QLatin1StringView FN_customerImageFile { "customerImageFile" };
    static constexpr QLatin1StringView FN_performerImageFile { "performerImageFile" };
    static constexpr QLatin1StringView FN_existComment { "existComment" };
    static constexpr QLatin1StringView FN_existMessages { "existMessages" };
    static constexpr QLatin1StringView FN_existAttachments { "existAttachments" };
    static constexpr QLatin1StringView FN_customerIsCurrentUser { "customerIsCurrentUser" };
    static constexpr QLatin1StringView FN_performerIsCurrentUser { "performerIsCurrentUser" };
    static constexpr QLatin1StringView FN_existPerformer { "existPerformer" };
    static constexpr QLatin1StringView FN_isOverdue { "isOverdue" };
    static constexpr QLatin1StringView FN_orderNew { "orderNew" };
    static constexpr QLatin1StringView FN_checkList { "checkList" };
    static constexpr QLatin1StringView FN_customerEmail { "customerEmail" };
    static constexpr QLatin1StringView FN_performerEmail { "performerEmail" };
    static constexpr QLatin1StringView FN_isRepeatTask { "isRepeatTask" };
    static constexpr QLatin1StringView FN_isReaded { "isReaded" };
    static constexpr QLatin1StringView FN_isFocused { "isFocused" };
    static constexpr QLatin1StringView FN_isPerformerReaded { "isPerformerReaded" };
    static constexpr QLatin1StringView FN_inWorkTime { "inWorkTime" };
    static constexpr QLatin1StringView FN_time { "time" };
    static constexpr QLatin1StringView FN_plan { "plan" };
    static constexpr QLatin1StringView FN_parentUid { "parentUid" };
    static constexpr QLatin1StringView FN_collapsed { "collapsed" };
    static constexpr QLatin1StringView FN_sharedAccess { "sharedAccess" };

    static constexpr QLatin1StringView databaseTableName { "Tasks" };
    // The status of a node made from a uid alone, before its first merge.
    static constexpr qint32 kUnknownStatus = 100500;

    // Where each column stands in the rows of one query; resolved once per query so a load of
    // 100,000 rows reads values by position. -1 for a column the query lacks.
    struct RowColumns
    {
        int id = -1, uid = -1, name = -1, status = -1, tagUidsStr = -1, markerUid = -1,
            projectUid = -1, termBegin = -1, termEnd = -1, customerTermBegin = -1,
            customerTermEnd = -1, customerImageFile = -1, performerImageFile = -1,
            existComment = -1, customerIsCurrentUser = -1, performerIsCurrentUser = -1,
            existPerformer = -1, isOverdue = -1, customerEmail = -1, performerEmail = -1,
            orderNew = -1, isRepeatTask = -1, isReaded = -1, isFocused = -1, checkList = -1,
            sharedAccess = -1, isPerformerReaded = -1, inWorkTime = -1, time = -1, plan = -1,
            parentUid = -1, collapsed = -1;
        static RowColumns of(const QStringList &columns);
    };

    // A task a sync reports before the cache holds it (empty title and author login, status
    // 100500, filled by updateTask() at once), or the new-task row (empty uid, id -1).
    SDTaskListCellData(QString uid, std::optional<qint64> id);
    // A node as the cache makes them: from the node arena.
    static Ptr create(QString uid, std::optional<qint64> id);
    // Releases a subtree one node at a time: a 100,000-deep chain must not recurse.
    ~SDTaskListCellData();
    SDTaskListCellData(const SDTaskListCellData &) = delete;
    SDTaskListCellData &operator=(const SDTaskListCellData &) = delete;

    // A row of a task-list SELECT. A row that lacks a required column ("uid", "name", "status",
    // "customerIsCurrentUser", "performerIsCurrentUser", "existPerformer", "orderNew",
    // "isReaded", "isFocused", "isPerformerReaded", "collapsed") or holds NULL in one cannot
    // become a node. "existMessages" and "existAttachments" are never read. With `pool`, texts
    // that repeat across tasks share one string.
    static Result<Ptr> fromRow(const RowView &row, const RowColumns &columns, TextPool *pool = nullptr);

    // The node of a task just created on this client, from the record's column values (what its
    // encode() writes) and row id. With `db` (the caller's open block) the performer's photo
    // path is looked up. The overdue mark follows taskIsOverdue() with `startOfToday`.
    static Ptr forNewTask(const SDRecord::ColumnValues &task, std::optional<qint64> id,
        Database *db, const QDateTime &startOfToday);

    // ---- Fields (each under the node's lock unless it says otherwise) ----

    const QString &getUid() const { return m_uid; } // fixed at construction: no lock
    const QString &getUnsafeUid() const { return m_uid; }
    std::optional<qint64> getId() const;
    QString getName() const;
    qint32 getStatus() const { return m_status.load(std::memory_order_relaxed); }
    double getOrderNew() const;
    std::optional<QString> getTags() const;
    std::optional<QString> getMarkerUid() const;
    std::optional<QString> getProjectUid() const;
    std::optional<QString> getSharedAccess() const;
    std::optional<QString> getCustomerEmail() const;
    std::optional<QString> getPerformerEmail() const;
    std::optional<QString> getCheckListString() const;
    bool getCustomerIsCurrentUser() const;
    bool getPerformerIsCurrentUser() const;
    bool getExistPerformer() const;
    bool getExistComment() const;
    bool getIsReaded() const;
    bool getIsFocused() const;
    bool getFocus() const { return getIsFocused(); }
    bool getIsPerformerReaded() const;
    // Without the lock: for the loader only.
    const Nullable<QString> &getUnsafeParentUid() const { return m_parentUid; }
    // The outline's handle of the row that shows this task; the node only keeps it.
    QVariant getNode() const;
    void setNode(const QVariant &node);
    // Check-list progress: the done entries "/" all entries ("2/5"); none without entries.
    std::optional<QString> getCheckList() const;
    // The cached users of the performer's and the author's login; none when not cached.
    SDTaskDataUserPtr getPerformerUser(const TasksCache &cache = TasksCache::shared()) const;
    SDTaskDataUserPtr getCustomerUser(const TasksCache &cache = TasksCache::shared()) const;
    // The new-task row: no row id.
    bool isInlineTask() const;
    // Finished for the user: COMPLETED or CANCELLED; also READY and REJECTED when the user
    // performs the task.
    bool isComplete() const;
    SDTaskListCellDataItem getCellDataItem() const;

    void setName(const QString &name);
    void setOrderNew(double orderNew);
    void setTagUidsStr(const std::optional<QString> &value);
    void setMarkerUid(const std::optional<QString> &value);
    void setProjectUid(const std::optional<QString> &value);
    void setSharedAccess(const std::optional<QString> &value);
    // Only the field; moving in the tree is the cache's work.
    void setParentUid(const std::optional<QString> &value);
    void setCheckList(const std::optional<QString> &checkList);
    void setExistComment(bool existComment);
    // The task record hands its own value, so node and record never drift apart; the forms
    // without a value keep the old meaning (read mark set; focus and performer-read flipped).
    void setIsReaded(bool isReaded = true);
    void setIsFocused(bool isFocused);
    void setFocus(bool active = false);
    void setIsPerformerReaded(bool isPerformerReaded);
    void setPerformerReaded();
    void setExistAttachments(bool existAttachments);
    void seteExistMessages(bool existMessages);
    // Takes the comment and repeat marks of a fresh copy; the message and file marks become
    // unknown again.
    void setCellDataItemAttachmentsOrChat(const SDTaskListCellDataItem &item);
    // The status rule: the new value is stored; a change marks the parent's list of visible
    // children for refiltering. A finished task stays among its parent's children: hiding it is
    // the view filter's work (childrens()).
    void setStatus(qint32 status);
    // The performer as the task record or the task panel holds it; the performer-read mark
    // clears. The form with a photo path also takes that path.
    void setPerformer(bool existPerformer, bool performerIsCurrentUser,
        const std::optional<QString> &performerEmail);
    void setPerformer(bool existPerformer, bool performerIsCurrentUser,
        const std::optional<QString> &performerEmail,
        const std::optional<QString> &performerImageFile);
    // Status through the status rule, and the running work period and tracked time.
    void setStatusAndPlan(qint32 status, const std::optional<QDateTime> &inWorkTime,
        const std::optional<qint32> &time);
    // Both terms and the record's overdue mark.
    void setTerm(const std::optional<QDateTime> &termBegin,
        const std::optional<QDateTime> &termEnd,
        const std::optional<QDateTime> &customerTermBegin,
        const std::optional<QDateTime> &customerTermEnd, bool isOverdue);

    // Merges the columns a sync wrote for this task (column → value, as the change-document
    // applier wrote them). A key that is absent leaves its field alone; a value of an unexpected
    // kind makes the field absent or leaves it, per field. "parentUid" sets the parent uid and
    // the weak parent link (never a link that makes a ring); the children lists are the
    // cache's work. The parent node is looked up before the node's lock is taken.
    void updateTask(const QVariantMap &resDic, const TasksCache &cache = TasksCache::shared());
    // The same, with the overdue mark decided against `startOfToday` (TasksCache::startOfToday,
    // read once by the caller for a whole document rather than per task).
    void updateTask(
        const QVariantMap &resDic, const TasksCache &cache, const QDateTime &startOfToday);

    // Posts "updateTaskListRequest" with this node as the object, on the calling thread.
    void sendUpdateTask(const TasksCache &cache = TasksCache::shared());

    // ---- Tree ----

    Ptr getParent() const;
    std::optional<QString> getParentUid() const;
    int getLevel() const;
    void setLevel(int level);
    bool getColapsed() const;

    // All child nodes, finished ones included, in the order they were attached or last sorted.
    std::vector<Ptr> children() const;
    void setChildren(std::vector<Ptr> children);
    // The children a task list shows: with hideCompletedTasks, less the finished ones
    // (COMPLETED, CANCELLED; also READY and REJECTED when this node's user is its performer).
    std::vector<Ptr> childrens(bool hideCompletedTasks) const;
    std::vector<Ptr> childrens(const TasksCache &cache = TasksCache::shared()) const;
    bool isLeaf(bool hideCompletedTasks) const { return childrens(hideCompletedTasks).empty(); }
    // The number of children, finished ones included.
    int count() const;

    // The uids of all ancestors, nearest first; ends on a parent chain that loops.
    QSet<QString> findAllParents() const;
    // `uids` followed by the uids of the given nodes and their visible descendants, each before
    // its own descendants.
    static QStringList findChildrens(QStringList uids, const std::vector<Ptr> &nodes,
        bool hideCompletedTasks);
    // The same over all children, finished and hidden ones included.
    static QStringList findChildrensWithCompletedAndHide(QStringList uids,
        const std::vector<Ptr> &nodes);
    // This node and its shown descendants as display rows: the node, then its children by
    // orderNew ascending (equal orders in the reverse of their order among the children), each
    // followed by its own rows; a folded node's children are left out, and with
    // hideCompletedTasks a finished node is left out with its subtree. Sets each row's level.
    std::vector<Ptr> flatChildren(bool hideCompletedTasks, int parentLevel);

    // Links without the node's lock, for the loader's private nodes: sets the weak parent and
    // the parent uid (none when `parent` is null).
    void setUnsafeParent(const Ptr &parent);
    // The same under the node's lock, for the live tree.
    void setParent(const Ptr &parent);
    // Appends `child` last and makes this node its parent, unless a child with the same uid is
    // there or the link would make a ring. True when it was appended.
    bool appendUnsafeNewChild(const Ptr &child);
    // The same with locks, for the live tree: first (toBottom false) or last; a child with the
    // same uid already there is not added twice.
    bool appendNewChild(const Ptr &child, bool toBottom);
    // Inserts `child` before the first child it goes before in the sibling order.
    bool appendNewChildAndSort(const Ptr &child, const TasksCache &cache = TasksCache::shared());
    // Removes that very child object (not another node with its uid); the child keeps its
    // parent link and parent uid. True when it was a child.
    bool removeChild(const Ptr &child);
    // Clears the weak parent link only; the parent uid stays.
    void clearParent();
    void copyChildrens(const SDTaskListCellData &other);
    void copyParent(const SDTaskListCellData &other);

    // The node's sibling order: true when this node goes before `other`. Keys in turn: tasks
    // of other authors first; when both authors are cached, the author's order, then the
    // author's title (by Unicode scalar values), greater first; orderNew, greater first; the
    // title (by Unicode scalar values), greater first. Equal on all keys: false.
    bool compare(const SDTaskListCellData &other,
        const TasksCache &cache = TasksCache::shared()) const;
    // Stable-sorts the children by compare().
    void resortChildren(const TasksCache &cache = TasksCache::shared());

    // The depth-first search of a list of nodes and their visible children: the index of the
    // node with `uid` inside the innermost list that holds it; none when absent.
    static std::optional<int> findIndexForUid(const std::vector<Ptr> &list,
        const std::optional<QString> &uid, bool hideCompletedTasks);

    // ---- With the database ----
    // Each runs in one block of the cache's database queue (never call it inside a block). A
    // failed statement is logged and leaves the node as it was.

    // Folds or unfolds and stores it when the node has a row id. The new `collapsed`, or none
    // when the database refused it.
    std::optional<bool> switchColapsed(const TasksCache &cache = TasksCache::shared());
    // Unfolds a folded node. False when the database refused it.
    [[nodiscard]] bool expand(const TasksCache &cache = TasksCache::shared());
    // Unfolds the node and stores `open` in the row's column "collapsed".
    [[nodiscard]] bool setupColapsed(int open, const TasksCache &cache = TasksCache::shared());
    // Toggles open and done for the user's role (author: COMPLETED ↔ NOT_BEGIN, a NOTE stays;
    // performer: READY ↔ NOT_BEGIN, COMPLETED, NOTE and CANCELLED stay). True when the status
    // changed and was stored.
    [[nodiscard]] bool switchStatus(const TasksCache &cache = TasksCache::shared());
    // Rows only (the tree follows when the cache learns of the change): the task becomes a
    // sibling of its parent, first or last by the setting addingTasksToBottom; the node takes
    // the new orderNew. False when there is nothing to move or the write failed.
    [[nodiscard]] bool moveToParent(const TasksCache &cache = TasksCache::shared());
    // Rows only: the tasks become children of this one, placed last (addingTasksToBottom) in
    // list order, or first so that the last of the list shows first. One transaction: all of
    // them move or none does.
    [[nodiscard]] bool addSubtaskAndReorder(const Ptr &task,
        const TasksCache &cache = TasksCache::shared());
    [[nodiscard]] bool addSubtasksAndReorder(const std::vector<Ptr> &tasks,
        const TasksCache &cache = TasksCache::shared());
    // Rows only: the task moves just after / before `task` among its siblings, through the task
    // record's move (Task::insertAfter / insertBefore), in one transaction; the nodes take the
    // new orders once it has committed. Nothing happens for the task itself, a task the user did
    // not author, or a task without a row. False then, and when the write failed.
    [[nodiscard]] bool insertAfterTask(
        const Ptr &task, const TasksCache &cache = TasksCache::shared());
    [[nodiscard]] bool insertBeforeTask(
        const Ptr &task, const TasksCache &cache = TasksCache::shared());
    // Deletes the task with its subtasks, chat messages, file links and files
    // (Task::removeTaskAndOtherData); with `needUpdate` the views refresh and a sync starts.
    // False when the database work failed (logged there).
    bool removeTaskAndOtherData(
        bool needUpdate = true, const TasksCache &cache = TasksCache::shared());

    // The task's term ended before today, by the rule of the task-list SQL: not for COMPLETED
    // or CANCELLED, nor for READY or REJECTED of a task the user performs for another author;
    // the performer's term ends before today's start, or, without one, the author's term of a
    // task the user performs for another author ends at or before it.
    bool taskIsOverdue(const QDateTime &startOfToday) const;
    bool taskIsOverdue(const TasksCache &cache = TasksCache::shared()) const;

    // The UTF-16 texts compared by Unicode scalar values (the order of their UTF-8 bytes and of
    // SQLite's BINARY collation): negative, 0 or positive.
    static int compareByScalarValues(QStringView a, QStringView b);

private:
    struct SortKey;

    SortKey sortKey(const TasksCache &cache) const;
    static bool goesBefore(const SortKey &a, const SortKey &b);
    bool overdueLocked(const QDateTime &startOfToday) const;
    // Stores the status; true when it changed. Caller holds the lock.
    bool storeStatusLocked(qint32 status);
    // After a status change: the parent refilters its visible children.
    void statusChanged();
    void markChildrenStale();
    // True when `candidate` is this node or one of its ancestors (by parent links).
    bool isSelfOrAncestor(const SDTaskListCellData *candidate) const;
    bool insertNextTo(const Ptr &task, bool after, const TasksCache &cache);
    // Links `child` under this live node without checks; the caller made them.
    void linkChildUnchecked(const Ptr &child, std::optional<size_t> position);

    friend class TasksCache;
    // The loader's link of two private nodes it has checked: no locks, no checks.
    void linkUnsafe(const Ptr &child);

    const QString m_uid;
    mutable std::recursive_mutex m_lock; // guards every field below

    std::optional<qint64> m_id;
    QString m_name;
    // Atomic so a parent filtering its children reads it without taking the child's lock.
    std::atomic<qint32> m_status { kUnknownStatus };
    Nullable<QString> m_tagUidsStr;
    Nullable<QString> m_markerUid;
    Nullable<QString> m_projectUid;
    Nullable<QDateTime> m_termBegin;
    Nullable<QDateTime> m_termEnd;
    Nullable<QDateTime> m_customerTermBegin;
    Nullable<QDateTime> m_customerTermEnd;
    Nullable<QString> m_customerImageFile;
    Nullable<QString> m_performerImageFile;
    std::optional<bool> m_existMessages;
    std::optional<bool> m_existAttachments;
    bool m_existComment = false;
    bool m_customerIsCurrentUser = false;
    bool m_performerIsCurrentUser = false;
    bool m_existPerformer = false;
    bool m_isOverdue = false;
    bool m_isRepeatTask = false;
    bool m_isReaded = false;
    bool m_isFocused = false;
    bool m_isPerformerReaded = true;
    bool m_collapsed = true;
    // The visible-children cache: refiltered after the children, a child's status, this node's
    // performer flag or the hide setting changed.
    mutable bool m_saveHideCompletedTasks = false;
    mutable bool m_needUpdateChildrens = true;
    double m_orderNew = 0;
    Nullable<QString> m_checkList;
    Nullable<QString> m_customerEmail;
    Nullable<QString> m_performerEmail;
    Nullable<QDateTime> m_inWorkTime;
    std::optional<qint32> m_time;
    std::optional<qint32> m_plan;
    Nullable<QString> m_parentUid;
    Nullable<QString> m_sharedAccess;
    std::vector<Ptr> m_children;
    mutable std::vector<Ptr> m_sortedChildrens;
    std::weak_ptr<SDTaskListCellData> m_parent;
    QVariant m_node;
    int m_level = 0;
    // Bumped on every change of m_children, so work done outside the lock can tell whether
    // the children changed meanwhile.
    quint32 m_childrenVersion = 0;
    // The loader's position of this node while it builds the tree (-1: replaced by a later
    // row of the same uid).
    int m_buildIndex = -1;
};

using SDTaskListCellDataPtr = SDTaskListCellData::Ptr;

} // namespace velmora

Q_DECLARE_METATYPE(velmora::SDTaskListCellDataPtr)
