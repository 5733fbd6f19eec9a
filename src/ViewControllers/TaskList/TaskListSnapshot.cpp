#include "ViewControllers/TaskList/TaskListSnapshot.h"

#include <algorithm>

namespace velmora {

TaskListSnapshot TaskListSnapshot::build(const std::vector<SDTaskListCellDataPtr> &roots,
    bool hideCompletedTasks, const TaskListRowBuilder::Inputs &sources)
{
    TaskListSnapshot snapshot;
    snapshot.m_sources = sources;
    snapshot.m_entries.reserve(roots.size());
    snapshot.m_byUid.reserve(qsizetype(roots.size()));
    // Depth first without recursion: a very deep chain must not exhaust the stack.
    struct Pending
    {
        SDTaskListCellDataPtr node;
        int parent;
        int level;
    };
    for (const SDTaskListCellDataPtr &root : roots) {
        // A task already shown (under an earlier listed task) is not shown again; one listed again
        // deeper than the cache's roots look keeps its place at the top level.
        if (!root || snapshot.m_byUid.contains(root->getUid()))
            continue;
        std::vector<Pending> stack { { root, -1, 0 } };
        while (!stack.empty()) {
            Pending p = std::move(stack.back());
            stack.pop_back();
            if (snapshot.m_byUid.contains(p.node->getUid()))
                continue;
            const int index = snapshot.add(p.node, p.parent, p.level);
            const std::vector<SDTaskListCellDataPtr> children = p.node->childrens(hideCompletedTasks);
            // Pushed in reverse so they are added in their own order.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (*it)
                    stack.push_back({ *it, index, p.level + 1 });
        }
    }
    snapshot.sortAll();
    return snapshot;
}

int TaskListSnapshot::add(const SDTaskListCellDataPtr &node, int parent, int level)
{
    Entry entry;
    entry.uid = node->getUid();
    entry.node = node;
    entry.orderNew = node->getOrderNew();
    entry.parentUid = node->getParentUid();
    entry.collapsed = node->getColapsed();
    entry.parent = parent;
    entry.level = level;
    const int index = int(m_entries.size());
    m_entries.push_back(std::move(entry));
    m_byUid.insert(node->getUid(), index);
    childrenOf(parent).push_back(index);
    return index;
}

const TaskListRow &TaskListSnapshot::row(int entry) const
{
    const Entry &e = m_entries[size_t(entry)];
    if (!e.row) {
        e.row = std::make_unique<TaskListRow>(TaskListRowBuilder::make(e.node, m_sources));
        // The outline keeps the order and folded state it was built with until its next
        // rebuild: the row agrees with its place.
        e.row->item.orderNew = e.orderNew;
    }
    return *e.row;
}

void TaskListSnapshot::setRow(int entry, TaskListRow row)
{
    Entry &e = m_entries[size_t(entry)];
    e.orderNew = row.item.orderNew;
    e.collapsed = row.item.collapsed;
    e.row = std::make_unique<TaskListRow>(std::move(row));
}

void TaskListSnapshot::setOrderNew(int entry, double orderNew)
{
    Entry &e = m_entries[size_t(entry)];
    e.orderNew = orderNew;
    if (e.row)
        e.row->item.orderNew = orderNew;
}

int TaskListSnapshot::find(const QString &uid) const
{
    return m_byUid.value(uid, -1);
}

QSet<QString> TaskListSnapshot::rowUids() const
{
    QSet<QString> out;
    out.reserve(m_byUid.size());
    for (auto it = m_byUid.constBegin(); it != m_byUid.constEnd(); ++it)
        out.insert(it.key());
    return out;
}

const std::vector<int> &TaskListSnapshot::childrenOf(int entry) const
{
    return entry < 0 ? m_roots : m_entries[size_t(entry)].children;
}

std::vector<int> &TaskListSnapshot::childrenOf(int entry)
{
    return entry < 0 ? m_roots : m_entries[size_t(entry)].children;
}

void TaskListSnapshot::sortLevel(int parentEntry)
{
    std::vector<int> &level = childrenOf(parentEntry);
    std::stable_sort(level.begin(), level.end(), [this](int a, int b) {
        return m_entries[size_t(a)].orderNew < m_entries[size_t(b)].orderNew;
    });
    for (size_t i = 0; i < level.size(); ++i)
        m_entries[size_t(level[i])].indexInParent = int(i);
}

void TaskListSnapshot::sortAll()
{
    sortLevel(-1);
    for (int i = 0; i < size(); ++i)
        if (!m_entries[size_t(i)].children.empty())
            sortLevel(i);
}

std::vector<SDTaskListCellDataPtr> TaskListSnapshot::rootNodes() const
{
    std::vector<SDTaskListCellDataPtr> out;
    out.reserve(m_roots.size());
    for (int index : m_roots)
        out.push_back(m_entries[size_t(index)].node);
    return out;
}

} // namespace velmora
