#pragma once

#include "ViewControllers/TaskList/TaskListRow.h"
#include "ViewControllers/TaskList/TaskListRowBuilder.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace velmora {

// The outline of one task list at one moment: its top-level rows and, under each, the task's
// visible subtasks at every depth, each level stably sorted by orderNew. Built by the list's
// worker from the task cache and handed whole to the GUI thread, so the model never walks live
// children while the view asks it for rows (a sync changes the cache from other threads).
//
// The structure and the values it needs (uid, order, parent task, folded state) are read by
// the worker; a row's displayed values are read from its node the first time the row is asked
// for, on the GUI thread (only the rows shown or used are read: a list of 100,000 tasks reads
// a screenful).
//
// A task shows once: a listed task that also lies in an earlier listed task's subtree shows
// only there (the task cache already leaves out listed tasks up to five levels below another).
//
// What it keeps per entry is small (a list may hold 100,000 tasks for as long as it is open):
// uids are read from the nodes (a node's uid never changes), children sit in one array, and
// only the rows asked for are kept.
//
// Thread: built on any thread; afterwards owned by one thread, except its uid index, which
// never changes once built and may be read from any thread.
class TaskListSnapshot
{
public:
    struct Entry
    {
        double orderNew = 0;
        int parent = -1; // entry index; -1 at the top level
        int indexInParent = 0;
        int firstChild = 0; // where the entry's children start in the children array
        int childCount = 0;
    };

    // The entries' nodes and the entry of each uid. Fixed once built, so the screen state reads
    // it on the sync thread while the GUI thread goes on with the outline.
    class UidIndex
    {
    public:
        // The entry of a uid; -1 when the list does not show it.
        int find(const QString &uid) const;
        bool contains(const QString &uid) const { return find(uid) >= 0; }
        int size() const { return int(m_nodes.size()); }
        const SDTaskListCellDataPtr &node(int entry) const { return m_nodes[size_t(entry)]; }

    private:
        friend class TaskListSnapshot;

        std::vector<SDTaskListCellDataPtr> m_nodes; // by entry
        // Open addressing, linear probing: entry indexes, -1 for a free slot; twice as many
        // slots as entries.
        std::vector<int> m_slots;
    };

    // `roots`: the list's top-level nodes in the query's order.
    static TaskListSnapshot build(const std::vector<SDTaskListCellDataPtr> &roots,
        bool hideCompletedTasks, const TaskListRowBuilder::Inputs &sources);

    // The row of an entry, read from its node on the first call.
    const TaskListRow &row(int entry) const;
    // New values of an entry's row (its order follows).
    void setRow(int entry, TaskListRow row);
    void setOrderNew(int entry, double orderNew);

    const std::vector<Entry> &entries() const { return m_entries; }
    const std::vector<int> &roots() const { return m_roots; }

    const QString &uid(int entry) const;
    // The entry's task was folded when the outline was built, or its row since.
    bool collapsed(int entry) const { return m_collapsed[size_t(entry)]; }
    const SDTaskListCellDataPtr &node(int entry) const { return index().node(entry); }
    // The task's parent task when the outline was built: the parent row's task, or, for a
    // top-level row, the parent its node had then (a list may show a subtask at the top level).
    std::optional<QString> parentUid(int entry) const;

    // The entry of a uid; -1 when the list does not show it.
    int find(const QString &uid) const { return index().find(uid); }
    bool contains(const QString &uid) const { return find(uid) >= 0; }
    // Every uid the outline shows (the screen state's rows); never null.
    std::shared_ptr<const UidIndex> uidIndex() const;
    int size() const { return int(m_entries.size()); }
    // The children of an entry, in display order (-1: the top level).
    std::span<const int> childrenOf(int entry) const;

    // Re-sorts every level stably by the rows' orderNew and renumbers indexInParent.
    void sortAll();
    void sortLevel(int parentEntry);

    // The top-level nodes (what the screen's `items` are).
    std::vector<SDTaskListCellDataPtr> rootNodes() const;

private:
    const UidIndex &index() const;
    std::span<int> levelOf(int entry);

    std::vector<Entry> m_entries;
    std::vector<int> m_roots;
    std::vector<int> m_children; // every entry's children, each entry's together
    std::vector<bool> m_collapsed; // by entry
    std::shared_ptr<const UidIndex> m_index;
    // The parent task of top-level entries whose node had one; most have none.
    QHash<int, QString> m_topLevelParents;
    // The rows read so far, by entry.
    mutable std::unordered_map<int, TaskListRow> m_rows;
    TaskListRowBuilder::Inputs m_sources;
};

} // namespace velmora
