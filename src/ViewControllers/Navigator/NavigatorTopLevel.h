#pragma once

#include <QStringList>

#include <memory>
#include <unordered_map>

namespace velmora {

class SDTaskListCellData;
class TasksCache;

// Counts the top level of a task list from the uids its query selected, exactly as the task
// cache's getTreeFromRootItemsUids(uids, false) would list it: uids not cached count nothing;
// while finished tasks are hidden, a task below a finished task, or in a looping chain of
// parents, counts nothing; a task that shows under its listed parent (the parent shows it, or it
// shows children of its own below a parent that shows any) counts with that parent, not on its
// own. Also whether a counted task is unread.
//
// One counter serves every list of one refresh: what it learns about a task's ancestors is kept,
// so a refresh over many lists and rows walks each chain of parents once, instead of once per
// listed task.
//
// Thread: any; one counter is used by one thread. The nodes are read under their own locks.
class NavigatorTopLevel
{
public:
    explicit NavigatorTopLevel(const TasksCache &cache);
    ~NavigatorTopLevel();

    struct Count
    {
        int count = 0;
        bool unread = false;
    };
    Count count(const QStringList &uids);

private:
    // Whether the node, or any of its ancestors, is finished, or its chain of parents loops.
    bool chainBlocked(const std::shared_ptr<SDTaskListCellData> &node);

    const TasksCache &m_cache;
    bool m_hideCompleted;
    std::unordered_map<const SDTaskListCellData *, bool> m_blocked;
};

} // namespace velmora
