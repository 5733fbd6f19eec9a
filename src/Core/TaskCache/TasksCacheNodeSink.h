#pragma once

#include "Core/Task/TaskNodeSink.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class SDTaskListCellData;
class TasksCache;

// The task record's way into the task cache: each node step finds the task's node by uid and
// calls its setter (a uid without a node is ignored); the cache operations go to TasksCache.
// App installs one through TaskServices.
//
// Held steps: while a HeldSteps object lives on a thread, the node steps that thread makes wait
// in it instead of reaching the nodes; commit() applies them in order, and without commit() they
// are dropped. Record writes that run in a transaction hold them, so a rolled-back write never
// shows in the lists. The cache operations (removeTask, addNewTask, descendantUids) are never
// held.
//
// Thread: any. Node steps lock only the node they change, so they may run inside a database
// block (lock order: database queue → node lock → map lock).
class TasksCacheNodeSink final : public TaskNodeSink
{
public:
    class HeldSteps
    {
    public:
        HeldSteps();
        // Drops the steps unless commit() ran; restores the enclosing one.
        ~HeldSteps();
        HeldSteps(const HeldSteps &) = delete;
        HeldSteps &operator=(const HeldSteps &) = delete;

        // Applies the held steps in order (or hands them to an enclosing HeldSteps) and stops
        // holding.
        void commit();

    private:
        friend class TasksCacheNodeSink;
        std::vector<std::function<void()>> m_steps;
        HeldSteps *m_outer = nullptr;
        bool m_active = true;
    };

    // Node moves of one batch (a drop or paste of many tasks): while a MoveBatch lives on a
    // thread, a node moved there leaves its old parent and takes its new parent link at once, but
    // joins the new parent's children when the batch ends, all of them in one pass per parent
    // (in the order they moved, at the end), checked against one set of that parent's children
    // instead of a scan of them for every node. End it inside the database block of the moves, so
    // no other writer changes those children meanwhile.
    class MoveBatch
    {
    public:
        MoveBatch();
        // Links the moved nodes to their new parents.
        ~MoveBatch();
        MoveBatch(const MoveBatch &) = delete;
        MoveBatch &operator=(const MoveBatch &) = delete;

    private:
        friend class TasksCacheNodeSink;
        struct Parent;
        std::vector<std::unique_ptr<Parent>> m_parents;
        MoveBatch *m_outer = nullptr;
    };

    // `cache` null: the shared task cache at each call, so the wipe's new cache is used at once.
    explicit TasksCacheNodeSink(TasksCache *cache = nullptr);

    void setName(const QString &uid, const QString &name) override;
    void setExistComment(const QString &uid, bool exists) override;
    void setStatus(const QString &uid, TASK_STATUS status) override;
    void setPerformer(const Task &task) override;
    void setSharedAccess(const QString &uid, const std::optional<QString> &value) override;
    void setTagUidsStr(const QString &uid, const std::optional<QString> &value) override;
    void setProjectUid(const QString &uid, const std::optional<QString> &value) override;
    void setMarkerUid(const QString &uid, const std::optional<QString> &value) override;
    void setCheckList(const QString &uid, const QString &checkList) override;
    void setOrderNew(const QString &uid, double orderNew) override;
    void setIsReaded(const QString &uid, bool isReaded) override;
    void setIsFocused(const QString &uid, bool isFocused) override;
    void setIsPerformerReaded(const QString &uid, bool isPerformerReaded) override;
    // The node's overdue mark follows the node's own rule (the task lists' rule) on the new
    // terms.
    void setTerm(const Task &task) override;

    bool hasNode(const QString &uid) override;
    std::optional<std::vector<ChildOrder>> childOrders(const QString &parentUid) override;
    bool moveNode(const QString &uid, const std::optional<QString> &newParentUid) override;
    QStringList descendantUids(const QString &uid) override;
    void removeTask(const QString &uid) override;
    void addNewTask(const Task &task, Database *db) override;

private:
    TasksCache &cache() const;
    // Runs `change` on the node of `uid` now, or when the held steps commit.
    void step(const QString &uid, std::function<void(SDTaskListCellData &)> change);

    TasksCache *const m_cache;
};

} // namespace velmora
