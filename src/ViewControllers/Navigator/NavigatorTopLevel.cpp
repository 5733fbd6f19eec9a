#include "ViewControllers/Navigator/NavigatorTopLevel.h"

#include "Core/Task/TASK_STATUS.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <unordered_set>

namespace velmora {

namespace {

// Whether `child` is among the children its parent shows while finished tasks are hidden.
bool shownUnder(const SDTaskListCellData &parent, const SDTaskListCellData &child)
{
    const qint32 status = child.getStatus();
    const bool finished = status == qint32(TASK_STATUS::COMPLETED)
        || status == qint32(TASK_STATUS::CANCELLED)
        || (parent.getPerformerIsCurrentUser()
            && (status == qint32(TASK_STATUS::READY) || status == qint32(TASK_STATUS::REJECTED)));
    return !finished;
}

// The same answer as chainBlocked(), for a chain that leaves the counter's tasks.
bool chainBlockedByWalk(std::shared_ptr<SDTaskListCellData> node)
{
    std::unordered_set<const SDTaskListCellData *> seen;
    for (; node; node = node->getParent()) {
        if (!seen.insert(node.get()).second || node->isComplete())
            return true;
    }
    return false;
}

} // namespace

namespace {

std::vector<NavigatorTopLevel::NodePtr> topLevelNodesOf(const TasksCache &cache, const QStringList &uids)
{
    std::vector<NavigatorTopLevel::NodePtr> nodes;
    nodes.reserve(size_t(uids.size()));
    for (const QString &uid : uids)
        nodes.push_back(cache.getUnsafeTaskData(uid));
    return nodes;
}

} // namespace

NavigatorTopLevel::NavigatorTopLevel(const TasksCache &cache, const QStringList &taskUids)
    : NavigatorTopLevel(cache, topLevelNodesOf(cache, taskUids))
{ }

NavigatorTopLevel::NavigatorTopLevel(const TasksCache &cache, std::vector<NodePtr> nodes)
    : m_cache(cache)
    , m_hideCompleted(cache.hideCompletedTasks())
    , m_nodes(std::move(nodes))
{
    const size_t n = m_nodes.size();
    m_parent.assign(n, -1);
    m_blocked.assign(n, -1);
    m_unread.assign(n, -1);
    m_stamp.assign(n, 0);
    QHash<const SDTaskListCellData *, int> indexOfNode;
    indexOfNode.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) {
        if (m_nodes[i])
            indexOfNode.insert(m_nodes[i].get(), int(i));
    }
    for (size_t i = 0; i < n; ++i) {
        if (!m_nodes[i])
            continue;
        if (const NodePtr parent = m_nodes[i]->getParent()) {
            m_parent[i] = indexOfNode.value(parent.get(), -2);
        }
    }
}

NavigatorTopLevel::~NavigatorTopLevel() = default;

bool NavigatorTopLevel::chainBlocked(int start)
{
    // Up the chain until an answer is known: a finished task, the top, a task answered before,
    // a task met twice (a loop), or a parent outside the tasks (walked by its nodes). Every task
    // on the way then shares the answer.
    std::vector<int> path;
    bool blocked = false;
    for (int i = start; i >= 0;) {
        if (m_blocked[size_t(i)] >= 0) {
            blocked = m_blocked[size_t(i)] != 0;
            break;
        }
        if (m_blocked[size_t(i)] == -3) {
            blocked = true; // met twice: the chain loops
            break;
        }
        m_blocked[size_t(i)] = -3; // on the path
        path.push_back(i);
        if (m_nodes[size_t(i)]->isComplete()) {
            blocked = true;
            break;
        }
        const int parent = m_parent[size_t(i)];
        if (parent == -2) {
            blocked = chainBlockedByWalk(m_nodes[size_t(i)]->getParent());
            break;
        }
        i = parent;
    }
    for (int i : path)
        m_blocked[size_t(i)] = blocked ? 1 : 0;
    return blocked;
}

bool NavigatorTopLevel::unread(int index)
{
    // A task is in many lists and rows; its node's lock is taken once per refresh.
    signed char &known = m_unread[size_t(index)];
    if (known < 0)
        known = m_nodes[size_t(index)]->getIsReaded() ? 0 : 1;
    return known != 0;
}

NavigatorTopLevel::Count NavigatorTopLevel::count(std::span<const int> indices)
{
    ++m_generation;
    std::vector<int> kept;
    kept.reserve(indices.size());
    for (int i : indices) {
        if (i < 0 || size_t(i) >= m_nodes.size() || !m_nodes[size_t(i)])
            continue;
        if (m_hideCompleted) {
            const int parent = m_parent[size_t(i)];
            const bool blocked = parent >= 0
                ? chainBlocked(parent)
                : (parent == -2 && chainBlockedByWalk(m_nodes[size_t(i)]->getParent()));
            if (blocked)
                continue;
        }
        kept.push_back(i);
        m_stamp[size_t(i)] = m_generation;
    }
    Count out;
    for (int i : kept) {
        const SDTaskListCellData &node = *m_nodes[size_t(i)];
        const int parent = m_parent[size_t(i)];
        // A task goes under its listed parent (one that shows any child, and does not name the
        // task as its own parent) when the parent shows it, or when it shows children of its own:
        // the list's outline draws such a task below its parent.
        bool underParent = false;
        if (parent >= 0 && m_stamp[size_t(parent)] == m_generation
            && m_nodes[size_t(parent)]->getParentUid() != node.getUid()) {
            const SDTaskListCellData &parentNode = *m_nodes[size_t(parent)];
            if (!m_hideCompleted || shownUnder(parentNode, node))
                underParent = true;
            else
                underParent = !node.childrens(m_hideCompleted).empty()
                    && !parentNode.childrens(m_hideCompleted).empty();
        }
        if (underParent)
            continue;
        ++out.count;
        out.unread = out.unread || unread(i);
    }
    return out;
}

NavigatorTopLevel::Count NavigatorTopLevel::count(const QStringList &uids)
{
    if (m_indexOfUid.isEmpty()) {
        m_indexOfUid.reserve(qsizetype(m_nodes.size()));
        for (size_t i = 0; i < m_nodes.size(); ++i) {
            if (m_nodes[i])
                m_indexOfUid.insert(m_nodes[i]->getUid(), int(i));
        }
    }
    std::vector<int> indices;
    indices.reserve(size_t(uids.size()));
    for (const QString &uid : uids)
        indices.push_back(m_indexOfUid.value(uid, -1));
    return count(indices);
}

} // namespace velmora
