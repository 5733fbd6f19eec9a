#include "ViewControllers/Navigator/NavigatorTopLevel.h"

#include "Core/Task/TASK_STATUS.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TasksCache.h"

#include <unordered_set>
#include <vector>

namespace velmora {

namespace {

using NodePtr = std::shared_ptr<SDTaskListCellData>;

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

} // namespace

NavigatorTopLevel::NavigatorTopLevel(const TasksCache &cache)
    : m_cache(cache)
    , m_hideCompleted(cache.hideCompletedTasks())
{ }

NavigatorTopLevel::~NavigatorTopLevel() = default;

bool NavigatorTopLevel::chainBlocked(const NodePtr &start)
{
    // Walk up until an answer is known: a finished node, the top, a node already answered, or a
    // node met twice (a loop). Every node on the way then shares that answer.
    std::vector<NodePtr> path;
    std::unordered_set<const SDTaskListCellData *> onPath;
    bool blocked = false;
    for (NodePtr node = start; node;) {
        const auto known = m_blocked.find(node.get());
        if (known != m_blocked.end()) {
            blocked = known->second;
            break;
        }
        if (!onPath.insert(node.get()).second) {
            blocked = true; // the chain loops
            break;
        }
        path.push_back(node);
        if (node->isComplete()) {
            blocked = true;
            break;
        }
        node = node->getParent();
    }
    for (const NodePtr &node : path)
        m_blocked[node.get()] = blocked;
    return blocked;
}

NavigatorTopLevel::Count NavigatorTopLevel::count(const QStringList &uids)
{
    std::vector<NodePtr> nodes;
    nodes.reserve(size_t(uids.size()));
    for (const QString &uid : uids) {
        NodePtr node = m_cache.getUnsafeTaskData(uid);
        if (!node)
            continue;
        if (m_hideCompleted) {
            const NodePtr parent = node->getParent();
            if (parent && chainBlocked(parent))
                continue;
        }
        nodes.push_back(std::move(node));
    }
    std::unordered_set<const SDTaskListCellData *> listed;
    listed.reserve(nodes.size());
    for (const NodePtr &node : nodes)
        listed.insert(node.get());

    Count out;
    for (const NodePtr &node : nodes) {
        const NodePtr parent = node->getParent();
        // A task goes under its listed parent (one that shows any child, and does not list the
        // task as its own parent) when the parent shows it, or when it shows children of its
        // own: the list's outline draws such a task below its parent.
        bool underParent = false;
        if (parent && listed.count(parent.get()) && parent->getParentUid() != node->getUid()) {
            if (!m_hideCompleted || shownUnder(*parent, *node))
                underParent = true;
            else
                underParent = !node->childrens(m_hideCompleted).empty()
                    && !parent->childrens(m_hideCompleted).empty();
        }
        if (underParent)
            continue;
        ++out.count;
        out.unread = out.unread || !node->getIsReaded();
    }
    return out;
}

} // namespace velmora
