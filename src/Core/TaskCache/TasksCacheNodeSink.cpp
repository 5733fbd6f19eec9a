#include "Core/TaskCache/TasksCacheNodeSink.h"

#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <QSet>

#include <unordered_set>

namespace velmora {

namespace {

// The innermost HeldSteps of this thread.
thread_local TasksCacheNodeSink::HeldSteps *t_held = nullptr;
// The innermost MoveBatch of this thread.
thread_local TasksCacheNodeSink::MoveBatch *t_moveBatch = nullptr;

} // namespace

// ---- held steps ----

TasksCacheNodeSink::HeldSteps::HeldSteps()
    : m_outer(t_held)
{
    t_held = this;
}

TasksCacheNodeSink::HeldSteps::~HeldSteps()
{
    if (m_active)
        t_held = m_outer;
}

void TasksCacheNodeSink::HeldSteps::commit()
{
    if (!m_active)
        return;
    m_active = false;
    t_held = m_outer;
    std::vector<std::function<void()>> steps;
    steps.swap(m_steps);
    if (m_outer) {
        // The enclosing write decides whether they ever reach the nodes.
        for (auto &s : steps)
            m_outer->m_steps.push_back(std::move(s));
        return;
    }
    for (const auto &s : steps)
        s();
}

// ---- move batches ----

// A parent that nodes join when the batch ends: the uids of its children (those it has and those
// joining), and the joining nodes in the order they moved.
struct TasksCacheNodeSink::MoveBatch::Parent
{
    TasksCache::NodePtr node;
    QSet<QString> childUids;
    std::vector<TasksCache::NodePtr> joining;
};

TasksCacheNodeSink::MoveBatch::MoveBatch()
    : m_outer(t_moveBatch)
{
    t_moveBatch = this;
}

TasksCacheNodeSink::MoveBatch::~MoveBatch()
{
    t_moveBatch = m_outer;
    for (const std::unique_ptr<Parent> &parent : m_parents) {
        std::vector<TasksCache::NodePtr> children = parent->node->children();
        std::unordered_set<const SDTaskListCellData *> present;
        for (const TasksCache::NodePtr &child : children)
            present.insert(child.get());
        bool added = false;
        for (const TasksCache::NodePtr &node : parent->joining) {
            // Moved on again meanwhile (a reverted move) or already there: nothing to add.
            if (node->getParent() != parent->node || !present.insert(node.get()).second)
                continue;
            children.push_back(node);
            added = true;
        }
        if (added)
            parent->node->setChildren(std::move(children));
    }
}

// ---- the sink ----

TasksCacheNodeSink::TasksCacheNodeSink(TasksCache *cache)
    : m_cache(cache)
{ }

TasksCache &TasksCacheNodeSink::cache() const
{
    return m_cache ? *m_cache : TasksCache::shared();
}

void TasksCacheNodeSink::step(const QString &uid, std::function<void(SDTaskListCellData &)> change)
{
    auto job = [this, uid, change = std::move(change)] {
        if (const TasksCache::NodePtr node = cache().getUnsafeTaskData(uid))
            change(*node);
    };
    if (t_held)
        t_held->m_steps.push_back(std::move(job));
    else
        job();
}

void TasksCacheNodeSink::setName(const QString &uid, const QString &name)
{
    step(uid, [name](SDTaskListCellData &n) { n.setName(name); });
}

void TasksCacheNodeSink::setExistComment(const QString &uid, bool exists)
{
    step(uid, [exists](SDTaskListCellData &n) { n.setExistComment(exists); });
}

void TasksCacheNodeSink::setStatus(const QString &uid, TASK_STATUS status)
{
    // The node keeps a finished task among its parent's children; the lists' filter hides it.
    step(uid, [status](SDTaskListCellData &n) { n.setStatus(qint32(status)); });
}

void TasksCacheNodeSink::setPerformer(const Task &task)
{
    step(task.uid(),
        [existPerformer = task.existPerformer(), mine = task.performerIsCurrentUser(),
            email = task.performerEmail()](
            SDTaskListCellData &n) { n.setPerformer(existPerformer, mine, email); });
}

void TasksCacheNodeSink::setSharedAccess(const QString &uid, const std::optional<QString> &value)
{
    step(uid, [value](SDTaskListCellData &n) { n.setSharedAccess(value); });
}

void TasksCacheNodeSink::setTagUidsStr(const QString &uid, const std::optional<QString> &value)
{
    step(uid, [value](SDTaskListCellData &n) { n.setTagUidsStr(value); });
}

void TasksCacheNodeSink::setProjectUid(const QString &uid, const std::optional<QString> &value)
{
    step(uid, [value](SDTaskListCellData &n) { n.setProjectUid(value); });
}

void TasksCacheNodeSink::setMarkerUid(const QString &uid, const std::optional<QString> &value)
{
    step(uid, [value](SDTaskListCellData &n) { n.setMarkerUid(value); });
}

void TasksCacheNodeSink::setCheckList(const QString &uid, const QString &checkList)
{
    // The record stores an empty list as NULL; the node holds what a reload would read.
    step(uid,
        [value = checkList.isEmpty() ? std::nullopt : std::optional<QString>(checkList)](
            SDTaskListCellData &n) { n.setCheckList(value); });
}

void TasksCacheNodeSink::setOrderNew(const QString &uid, double orderNew)
{
    step(uid, [orderNew](SDTaskListCellData &n) { n.setOrderNew(orderNew); });
}

void TasksCacheNodeSink::setIsReaded(const QString &uid, bool isReaded)
{
    step(uid, [isReaded](SDTaskListCellData &n) { n.setIsReaded(isReaded); });
}

void TasksCacheNodeSink::setIsFocused(const QString &uid, bool isFocused)
{
    step(uid, [isFocused](SDTaskListCellData &n) { n.setIsFocused(isFocused); });
}

void TasksCacheNodeSink::setIsPerformerReaded(const QString &uid, bool isPerformerReaded)
{
    step(uid, [isPerformerReaded](SDTaskListCellData &n) { n.setIsPerformerReaded(isPerformerReaded); });
}

void TasksCacheNodeSink::setTerm(const Task &task)
{
    step(task.uid(),
        [this, begin = task.termBegin(), end = task.termEnd(),
            customerBegin = task.customerTermBegin(),
            customerEnd = task.customerTermEnd()](SDTaskListCellData &n) {
            // The record's own overdue rule ignores the status and compares the author's term
            // with "<"; the node answers by the lists' rule, so a row and its list agree.
            n.setTerm(begin, end, customerBegin, customerEnd, false);
            n.setTerm(
                begin, end, customerBegin, customerEnd, n.taskIsOverdue(cache().startOfToday()));
        });
}

std::optional<std::vector<TaskNodeSink::ChildOrder>> TasksCacheNodeSink::childOrders(
    const QString &parentUid)
{
    TasksCache &tasks = cache();
    // A running sync's moved nodes join their new parents only when it ends: until then the
    // children here may miss some.
    if (!tasks.syncTasks().empty())
        return std::nullopt;
    const TasksCache::NodePtr parent = tasks.getUnsafeTaskData(parentUid);
    if (!parent)
        return std::nullopt;
    std::vector<ChildOrder> orders;
    const std::vector<TasksCache::NodePtr> children = parent->children();
    orders.reserve(children.size());
    for (const TasksCache::NodePtr &child : children)
        orders.push_back({ child->getUid(), child->getOrderNew() });
    return orders;
}

bool TasksCacheNodeSink::hasNode(const QString &uid)
{
    return cache().getUnsafeTaskData(uid) != nullptr;
}

bool TasksCacheNodeSink::moveNode(const QString &uid, const std::optional<QString> &newParentUid)
{
    const TasksCache::NodePtr node = cache().getUnsafeTaskData(uid);
    if (!node)
        return false;
    TasksCache::NodePtr newParent;
    if (newParentUid) {
        newParent = cache().getUnsafeTaskData(*newParentUid);
        // Below itself the subtree would hang from no top-level task and vanish from every list.
        if (!newParent || newParent == node || newParent->findAllParents().contains(uid))
            return false;
    }
    if (const TasksCache::NodePtr oldParent = node->getParent()) {
        oldParent->removeChild(node);
        for (MoveBatch *batch = t_moveBatch; batch; batch = batch->m_outer)
            for (const std::unique_ptr<MoveBatch::Parent> &pending : batch->m_parents)
                if (pending->node == oldParent)
                    pending->childUids.remove(uid);
    }
    if (!newParent) {
        node->setParent(nullptr);
        return true;
    }
    if (!t_moveBatch) {
        newParent->appendNewChild(node, true);
        return true;
    }
    MoveBatch::Parent *pending = nullptr;
    for (const std::unique_ptr<MoveBatch::Parent> &p : t_moveBatch->m_parents)
        if (p->node == newParent)
            pending = p.get();
    if (!pending) {
        auto fresh = std::make_unique<MoveBatch::Parent>();
        fresh->node = newParent;
        for (const TasksCache::NodePtr &child : newParent->children())
            fresh->childUids.insert(child->getUid());
        pending = fresh.get();
        t_moveBatch->m_parents.push_back(std::move(fresh));
    }
    // A parent never lists one uid twice (as appendNewChild keeps it).
    if (pending->childUids.contains(uid))
        return true;
    pending->childUids.insert(uid);
    pending->joining.push_back(node);
    node->setParent(newParent);
    return true;
}

QStringList TasksCacheNodeSink::descendantUids(const QString &uid)
{
    const TasksCache::NodePtr node = cache().getUnsafeTaskData(uid);
    if (!node)
        return {};
    return SDTaskListCellData::findChildrensWithCompletedAndHide({}, node->children());
}

void TasksCacheNodeSink::removeTask(const QString &uid)
{
    cache().removeTask(uid);
}

void TasksCacheNodeSink::addNewTask(const Task &task, Database *db)
{
    cache().addNewTask(task, db);
}

} // namespace velmora
