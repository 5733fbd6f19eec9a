#pragma once

#include <QHash>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

namespace velmora {

class SDTaskListCellData;
class TasksCache;

// Counts the top level of task lists exactly as the task cache's getTreeFromRootItemsUids(uids,
// false) would list it: uids not cached count nothing; while finished tasks are hidden, a task
// below a finished task, or in a looping chain of parents, counts nothing; a task that shows
// under its listed parent (the parent shows it, or it shows children of its own below a parent
// that shows any) counts with that parent, not on its own. Also whether a counted task is
// unread.
//
// Made once per refresh over every task the lists are drawn from (the snapshot's one pass over
// the tasks): each task's node is looked up once and each chain of parents walked once, so a
// refresh over many lists and rows costs little more than the lists' lengths.
//
// Thread: any; one counter is used by one thread. The nodes are read under their own locks.
class NavigatorTopLevel
{
public:
    using NodePtr = std::shared_ptr<SDTaskListCellData>;

    // `taskUids`: the tasks lists are made of; positions in it are the indices count() takes.
    NavigatorTopLevel(const TasksCache &cache, const QStringList &taskUids);
    // The same over the tasks' cached nodes, looked up by the caller (null: not cached).
    NavigatorTopLevel(const TasksCache &cache, std::vector<NodePtr> nodes);
    ~NavigatorTopLevel();

    struct Count
    {
        int count = 0;
        bool unread = false;
    };
    // A list given by positions in the tasks, in list order.
    Count count(std::span<const int> indices);
    // A list given by uids; a uid that is not among the cached tasks counts nothing.
    Count count(const QStringList &uids);

private:
    // Whether the task, or any of its ancestors, is finished, or its chain of parents loops.
    bool chainBlocked(int index);
    // Whether the task's node is unread, read once per counter.
    bool unread(int index);

    const TasksCache &m_cache;
    bool m_hideCompleted;
    std::vector<NodePtr> m_nodes; // null: not cached
    std::vector<int> m_parent; // index of the parent; -1: none; -2: a parent outside the tasks
    std::vector<signed char> m_blocked; // -1: not known yet
    std::vector<signed char> m_unread; // -1: not read yet
    std::vector<unsigned> m_stamp; // the generation that last listed the task
    unsigned m_generation = 0;
    QHash<QString, int> m_indexOfUid; // made on first use by count(uids)
};

} // namespace velmora
