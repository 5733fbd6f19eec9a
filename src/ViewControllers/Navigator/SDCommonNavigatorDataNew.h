#pragma once

#include "ViewControllers/Navigator/SDNavigatorSection.h"

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class NavigatorTopLevel;

// The counts and unread marks of the eight one-row sections: each count is the number of
// top-level entries of the list the section opens, as the task list shows them (a subtask whose
// parent is listed counts once; uids not in the task cache count nothing).
//
// Thread: a plain value; fromUids() reads the task cache through the counter, on any thread.
struct SDCommonNavigatorDataNew
{
    qint32 todayTaskCount = 0;
    qint32 inWorkTaskCount = 0;
    qint32 overdueTaskCount = 0;
    qint32 readyTaskCount = 0;
    qint32 unsortedTaskCount = 0;
    qint32 unreadTaskCount = 0;
    qint32 focusTaskCount = 0;
    qint32 accessTaskCount = 0;
    bool existTodayUnreadTasks = false;
    bool existInWorkUnreadTasks = false;
    bool existOverdueUnreadTasks = false;
    bool existReadyUnreadTasks = false;
    bool existUnsortedUnreadTasks = false;
    bool existFocusUnreadTasks = false;
    bool existAccessUnreadTasks = false;
    bool existOverdueTasks = false;
    bool existUnsortedTasks = false;
    bool existUnreadTasks = false;
    bool existFocusTasks = false;
    bool existAccessTasks = false;

    // The uids each list's query selected, in order; none for a query that failed (its count
    // stays 0 and its marks false; the other lists are not affected). A list left out (Overdue
    // while its section is off) keeps 0 and false.
    using ListUids = std::vector<std::pair<NavSectionKind, std::optional<QStringList>>>;
    static SDCommonNavigatorDataNew fromUids(const ListUids &lists, NavigatorTopLevel &topLevel);

    // Sets the count, the unread mark and the "exist" flag of one list.
    void set(NavSectionKind kind, qint32 count, bool unread);

    // The count and unread mark of one section kind.
    qint32 count(NavSectionKind kind) const;
    bool unread(NavSectionKind kind) const;
};

} // namespace velmora
