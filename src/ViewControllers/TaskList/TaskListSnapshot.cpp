#include "ViewControllers/TaskList/TaskListSnapshot.h"

#include <algorithm>

namespace velmora {

TaskListSnapshot TaskListSnapshot::build(const std::vector<SDTaskListCellDataPtr> &roots,
    bool hideCompletedTasks, const TaskListRowBuilder::Inputs &sources)
{
    TaskListSnapshot snapshot;
    snapshot.m_sources = sources;
    // First the outline's order: each shown node with its parent's place, depth first. Entries
    // are made once their number is known: growing them as they come moved every entry again.
    struct Placed
    {
        SDTaskListCellDataPtr node;
        int parent;
        int level;
    };
    std::vector<Placed> placed;
    placed.reserve(roots.size());
    // Sized for the roots and as many subtasks again: growing the index of 66,000 uids rehashes
    // it over and over.
    snapshot.m_byUid.reserve(qsizetype(roots.size() * 2));
    // Without recursion: a very deep chain must not exhaust the stack. One stack for every root:
    // a list of 66,000 rows would otherwise allocate one per row.
    std::vector<Placed> stack;
    for (const SDTaskListCellDataPtr &root : roots) {
        if (!root)
            continue;
        stack.push_back({ root, -1, 0 });
        while (!stack.empty()) {
            Placed p = std::move(stack.back());
            stack.pop_back();
            // A task already shown (under an earlier listed task) is not shown again; one listed
            // again deeper than the cache's roots look keeps its place at the top level. One
            // look-up decides and gives the new uid its place.
            const qsizetype known = snapshot.m_byUid.size();
            int &at = snapshot.m_byUid[p.node->getUid()];
            if (snapshot.m_byUid.size() == known)
                continue;
            const int index = int(placed.size());
            at = index;
            const std::vector<SDTaskListCellDataPtr> children = p.node->childrens(hideCompletedTasks);
            // Pushed in reverse so they are placed in their own order.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (*it)
                    stack.push_back({ *it, index, p.level + 1 });
            placed.push_back(std::move(p));
        }
    }
    snapshot.m_entries.reserve(placed.size());
    for (Placed &p : placed)
        snapshot.add(std::move(p.node), p.parent, p.level);
    snapshot.sortAll();
    return snapshot;
}

void TaskListSnapshot::add(SDTaskListCellDataPtr node, int parent, int level)
{
    const int index = int(m_entries.size());
    Entry &entry = m_entries.emplace_back();
    entry.uid = node->getUid();
    entry.orderNew = node->getOrderNew();
    entry.parentUid = node->getParentUid();
    entry.collapsed = node->getColapsed();
    entry.node = std::move(node);
    entry.parent = parent;
    entry.level = level;
    // Parents are placed before their children: the parent's entry is there.
    childrenOf(parent).push_back(index);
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
