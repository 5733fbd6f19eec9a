#pragma once

#include "ViewControllers/TaskList/TaskListRow.h"
#include "ViewControllers/TaskList/TaskListRowBuilder.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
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
// Thread: built on any thread; afterwards owned by one thread.
class TaskListSnapshot
{
public:
    struct Entry
    {
        QString uid;
        SDTaskListCellDataPtr node;
        double orderNew = 0;
        std::optional<QString> parentUid; // the task's parent task
        bool collapsed = true;
        int parent = -1; // entry index; -1 at the top level
        int indexInParent = 0;
        int level = 0;
        std::vector<int> children; // entry indexes, in display order
        // The displayed values, read on first use; held apart so that a list of 100,000 entries
        // stays small and quick to build.
        mutable std::unique_ptr<TaskListRow> row;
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
    std::vector<Entry> &entries() { return m_entries; }
    const std::vector<int> &roots() const { return m_roots; }
    std::vector<int> &roots() { return m_roots; }

    // The entry of a uid; -1 when the list does not show it.
    int find(const QString &uid) const;
    bool contains(const QString &uid) const { return m_byUid.contains(uid); }
    // Every uid the outline shows (the screen state's rows).
    QSet<QString> rowUids() const;
    int size() const { return int(m_entries.size()); }
    // The children of an entry (-1: the top level).
    const std::vector<int> &childrenOf(int entry) const;
    std::vector<int> &childrenOf(int entry);

    // Re-sorts every level stably by the rows' orderNew and renumbers indexInParent.
    void sortAll();
    void sortLevel(int parentEntry);

    // The top-level nodes (what the screen's `items` are).
    std::vector<SDTaskListCellDataPtr> rootNodes() const;

private:
    // The next entry, under the entry `parent` (-1: the top level), which is in already.
    void add(SDTaskListCellDataPtr node, int parent, int level);

    std::vector<Entry> m_entries;
    std::vector<int> m_roots;
    QHash<QString, int> m_byUid;
    TaskListRowBuilder::Inputs m_sources;
};

} // namespace velmora
