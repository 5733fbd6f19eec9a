#include "Core/TaskCache/TasksCacheNodeSink.h"

#include "Core/Task/Task.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

namespace velmora {

namespace {

// The innermost HeldSteps of this thread.
thread_local TasksCacheNodeSink::HeldSteps *t_held = nullptr;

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
    if (const TasksCache::NodePtr oldParent = node->getParent())
        oldParent->removeChild(node);
    if (newParent)
        newParent->appendNewChild(node, true);
    else
        node->setParent(nullptr);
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
