#pragma once

#include "Core/Task/TASK_STATUS.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora {

class Database;
class Task;

// What the task record needs of the in-memory task cache: the node steps of its change tracking
// and the cache operations of deletion, creation and recurrence. The task cache implements it
// and installs itself through TaskServices; with none installed the record operations work on
// the database alone.
//
// Node steps address the node of a task by uid; a uid the cache holds no node for is ignored
// (the record then "has no node"). The node locks itself, so the steps may be called from any
// thread, also from inside a database block.
class TaskNodeSink
{
public:
    virtual ~TaskNodeSink() = default;

    // ---- node steps of the change tracking ----
    virtual void setName(const QString &uid, const QString &name) = 0;
    virtual void setExistComment(const QString &uid, bool exists) = 0;
    // Re-places the node among its siblings when the status finishes the task.
    virtual void setStatus(const QString &uid, TASK_STATUS status) = 0;
    // Copies existPerformer, performerIsCurrentUser and performerEmail and clears the node's
    // performer-read mark.
    virtual void setPerformer(const Task &task) = 0;
    virtual void setSharedAccess(const QString &uid, const std::optional<QString> &value) = 0;
    virtual void setTagUidsStr(const QString &uid, const std::optional<QString> &value) = 0;
    virtual void setProjectUid(const QString &uid, const std::optional<QString> &value) = 0;
    virtual void setMarkerUid(const QString &uid, const std::optional<QString> &value) = 0;
    virtual void setCheckList(const QString &uid, const QString &checkList) = 0;
    virtual void setOrderNew(const QString &uid, double orderNew) = 0;
    // The record's read, focus and performer-read marks, as they now stand: the node takes the
    // value, so a node that once differed from its record cannot stay apart from it.
    virtual void setIsReaded(const QString &uid, bool isReaded) = 0;
    virtual void setIsFocused(const QString &uid, bool isFocused) = 0;
    virtual void setIsPerformerReaded(const QString &uid, bool isPerformerReaded) = 0;
    // Copies both terms and the overdue mark (Task::isOverdue()) from the task.
    virtual void setTerm(const Task &task) = 0;

    // ---- cache operations ----
    virtual bool hasNode(const QString &uid) = 0;
    // The order values of a cached task's children as the cache holds them (the committed state:
    // every writer keeps the nodes in step), in the children's order: a level read without a
    // pass over the task table (parentUid has no index). None when the cache cannot answer for
    // that level (the task has no node, or a sync run has moved nodes it has not linked yet);
    // the caller then reads the level from the table.
    struct ChildOrder
    {
        QString uid;
        double orderNew = 0;
    };
    virtual std::optional<std::vector<ChildOrder>> childOrders(const QString &parentUid)
    {
        static_cast<void>(parentUid);
        return std::nullopt;
    }
    // Moves the task's node to the end of `newParentUid`'s children, or to the top level when
    // none. False, and nothing moved, when a node is missing or the new parent is the node
    // itself or lies below it.
    virtual bool moveNode(const QString &uid, const std::optional<QString> &newParentUid) = 0;
    // The uids of every cached node below the task's node, completed and hidden ones included,
    // depth first, each before the nodes below it; empty when the uid has no node.
    virtual QStringList descendantUids(const QString &uid) = 0;
    // Drops the task's node from the cache and from its parent's children.
    virtual void removeTask(const QString &uid) = 0;
    // Builds a node from the record (replacing one stored under its uid) and adds it to its
    // parent's node when that is cached. `db` is the caller's open block, or null.
    virtual void addNewTask(const Task &task, Database *db) = 0;
};

} // namespace velmora
