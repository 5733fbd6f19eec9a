#include "ViewControllers/TaskList/TaskListSnapshot.h"

#include <QHashFunctions>

#include <algorithm>

namespace velmora {

namespace {

size_t uidHash(const QString &uid)
{
    // Seeded as QHash is: uids come from the server.
    return qHash(uid, QHashSeed::globalSeed());
}

} // namespace

int TaskListSnapshot::UidIndex::find(const QString &uid) const
{
    const size_t size = m_slots.size();
    if (size == 0)
        return -1;
    for (size_t at = uidHash(uid) % size;; at = at + 1 == size ? 0 : at + 1) {
        const int entry = m_slots[at];
        if (entry < 0)
            return -1;
        if (m_nodes[size_t(entry)]->getUid() == uid)
            return entry;
    }
}

TaskListSnapshot TaskListSnapshot::build(const std::vector<SDTaskListCellDataPtr> &roots,
    bool hideCompletedTasks, const TaskListRowBuilder::Inputs &sources)
{
    TaskListSnapshot snapshot;
    snapshot.m_sources = sources;
    auto index = std::make_shared<UidIndex>();
    std::vector<SDTaskListCellDataPtr> &nodes = index->m_nodes;
    std::vector<int> &table = index->m_slots;
    std::vector<Entry> &entries = snapshot.m_entries;
    // Each entry's hash, while building only: a probe compares hashes before it reads a node's
    // uid, and a growing table is refilled without hashing every uid again.
    std::vector<size_t> hashes;
    const auto refill = [&](size_t size) {
        // A new vector, not assign(): the final table must not keep a larger one's capacity.
        table = std::vector<int>(size, -1);
        for (size_t i = 0; i < hashes.size(); ++i) {
            size_t at = hashes[i] % size;
            while (table[at] >= 0)
                at = at + 1 == size ? 0 : at + 1;
            table[at] = int(i);
        }
    };
    // Sized for the roots and as many subtasks again: growing it with 66,000 uids refills it
    // over and over.
    refill(std::max<size_t>(roots.size() * 4, 16));
    nodes.reserve(roots.size());
    entries.reserve(roots.size());
    hashes.reserve(roots.size());

    struct Placed
    {
        SDTaskListCellDataPtr node;
        int parent;
    };
    // Depth first, without recursion: a very deep chain must not exhaust the stack. One stack
    // for every root: a list of 66,000 rows would otherwise allocate one per row.
    std::vector<Placed> stack;
    for (const SDTaskListCellDataPtr &root : roots) {
        if (!root)
            continue;
        stack.push_back({ root, -1 });
        while (!stack.empty()) {
            Placed p = std::move(stack.back());
            stack.pop_back();
            // A task already shown (under an earlier listed task) is not shown again; one listed
            // again deeper than the cache's roots look keeps its place at the top level.
            const QString &uid = p.node->getUid();
            const size_t hash = uidHash(uid);
            const size_t size = table.size();
            size_t at = hash % size;
            bool known = false;
            for (; table[at] >= 0; at = at + 1 == size ? 0 : at + 1) {
                const size_t other = size_t(table[at]);
                if (hashes[other] == hash && nodes[other]->getUid() == uid) {
                    known = true;
                    break;
                }
            }
            if (known)
                continue;
            const int entryIndex = int(nodes.size());
            table[at] = entryIndex;
            hashes.push_back(hash);
            Entry &entry = entries.emplace_back();
            entry.orderNew = p.node->getOrderNew();
            entry.parent = p.parent;
            snapshot.m_collapsed.push_back(p.node->getColapsed());
            // Below another entry the parent task is that entry's; only a top-level entry keeps
            // its own.
            if (p.parent < 0)
                if (std::optional<QString> parentUid = p.node->getParentUid())
                    snapshot.m_topLevelParents.insert(entryIndex, std::move(*parentUid));
            const std::vector<SDTaskListCellDataPtr> children = p.node->childrens(hideCompletedTasks);
            // Pushed in reverse so they are placed in their own order.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (*it)
                    stack.push_back({ *it, entryIndex });
            nodes.push_back(std::move(p.node));
            if (nodes.size() * 2 > table.size())
                refill(table.size() * 2);
        }
    }
    // The outline is kept for as long as the list shows: no room beyond its entries, and a
    // table half full (growing by doubling left it anywhere between a quarter and a half).
    entries.shrink_to_fit();
    nodes.shrink_to_fit();
    snapshot.m_collapsed.shrink_to_fit();
    if (nodes.empty())
        table = {};
    else
        refill(nodes.size() * 2);
    // Each entry's children together, in the order they were placed (which is their own: a
    // parent is placed before its children, and its children one after another).
    size_t topLevel = 0;
    for (const Entry &e : entries) {
        if (e.parent >= 0)
            ++entries[size_t(e.parent)].childCount;
        else
            ++topLevel;
    }
    snapshot.m_roots.reserve(topLevel);
    int next = 0;
    for (Entry &e : entries) {
        e.firstChild = next;
        next += e.childCount;
        e.childCount = 0;
    }
    snapshot.m_children.resize(size_t(next));
    for (int i = 0; i < int(entries.size()); ++i) {
        const int parent = entries[size_t(i)].parent;
        if (parent < 0) {
            snapshot.m_roots.push_back(i);
        } else {
            Entry &p = entries[size_t(parent)];
            snapshot.m_children[size_t(p.firstChild + p.childCount++)] = i;
        }
    }
    snapshot.m_index = std::move(index);
    snapshot.sortAll();
    return snapshot;
}

const TaskListSnapshot::UidIndex &TaskListSnapshot::index() const
{
    static const UidIndex empty;
    return m_index ? *m_index : empty;
}

std::shared_ptr<const TaskListSnapshot::UidIndex> TaskListSnapshot::uidIndex() const
{
    return m_index ? m_index : std::make_shared<const UidIndex>();
}

const QString &TaskListSnapshot::uid(int entry) const
{
    return node(entry)->getUid();
}

std::optional<QString> TaskListSnapshot::parentUid(int entry) const
{
    const int parent = m_entries[size_t(entry)].parent;
    if (parent >= 0)
        return uid(parent);
    const auto it = m_topLevelParents.constFind(entry);
    if (it == m_topLevelParents.constEnd())
        return std::nullopt;
    return *it;
}

const TaskListRow &TaskListSnapshot::row(int entry) const
{
    auto it = m_rows.find(entry);
    if (it == m_rows.end()) {
        it = m_rows.emplace(entry, TaskListRowBuilder::make(node(entry), m_sources)).first;
        // The outline keeps the order and folded state it was built with until its next
        // rebuild: the row agrees with its place.
        it->second.item.orderNew = m_entries[size_t(entry)].orderNew;
    }
    return it->second;
}

void TaskListSnapshot::setRow(int entry, TaskListRow row)
{
    Entry &e = m_entries[size_t(entry)];
    e.orderNew = row.item.orderNew;
    m_collapsed[size_t(entry)] = row.item.collapsed;
    m_rows.insert_or_assign(entry, std::move(row));
}

void TaskListSnapshot::setOrderNew(int entry, double orderNew)
{
    m_entries[size_t(entry)].orderNew = orderNew;
    if (const auto it = m_rows.find(entry); it != m_rows.end())
        it->second.item.orderNew = orderNew;
}

std::span<const int> TaskListSnapshot::childrenOf(int entry) const
{
    if (entry < 0)
        return m_roots;
    const Entry &e = m_entries[size_t(entry)];
    return std::span<const int>(m_children).subspan(size_t(e.firstChild), size_t(e.childCount));
}

std::span<int> TaskListSnapshot::levelOf(int entry)
{
    if (entry < 0)
        return m_roots;
    const Entry &e = m_entries[size_t(entry)];
    return std::span<int>(m_children).subspan(size_t(e.firstChild), size_t(e.childCount));
}

void TaskListSnapshot::sortLevel(int parentEntry)
{
    const std::span<int> level = levelOf(parentEntry);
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
        if (m_entries[size_t(i)].childCount > 0)
            sortLevel(i);
}

std::vector<SDTaskListCellDataPtr> TaskListSnapshot::rootNodes() const
{
    std::vector<SDTaskListCellDataPtr> out;
    out.reserve(m_roots.size());
    for (int entry : m_roots)
        out.push_back(node(entry));
    return out;
}

} // namespace velmora
