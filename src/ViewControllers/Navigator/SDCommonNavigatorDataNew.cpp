#include "ViewControllers/Navigator/SDCommonNavigatorDataNew.h"

#include "ViewControllers/Navigator/NavigatorTopLevel.h"

namespace velmora {

SDCommonNavigatorDataNew SDCommonNavigatorDataNew::fromUids(const ListUids &lists,
    NavigatorTopLevel &topLevel)
{
    SDCommonNavigatorDataNew d;
    for (const auto &[kind, uids] : lists) {
        if (!uids)
            continue;
        // The list's top level as the task list shows it: a subtask whose parent the list also
        // selects shows under it and is not counted again.
        const NavigatorTopLevel::Count top = topLevel.count(*uids);
        d.set(kind, qint32(top.count), top.unread);
    }
    return d;
}

void SDCommonNavigatorDataNew::set(NavSectionKind kind, qint32 count, bool unread)
{
    switch (kind) {
    case NavSectionKind::Today:
        todayTaskCount = count;
        existTodayUnreadTasks = unread;
        break;
    case NavSectionKind::InWork:
        inWorkTaskCount = count;
        existInWorkUnreadTasks = unread;
        break;
    case NavSectionKind::Overdue:
        overdueTaskCount = count;
        existOverdueTasks = count > 0;
        existOverdueUnreadTasks = unread;
        break;
    case NavSectionKind::Ready:
        readyTaskCount = count;
        existReadyUnreadTasks = unread;
        break;
    case NavSectionKind::Unsorted:
        unsortedTaskCount = count;
        existUnsortedTasks = count > 0;
        existUnsortedUnreadTasks = unread;
        break;
    case NavSectionKind::Access:
        accessTaskCount = count;
        existAccessTasks = count > 0;
        existAccessUnreadTasks = unread;
        break;
    case NavSectionKind::Unread:
        unreadTaskCount = count;
        existUnreadTasks = count > 0;
        break;
    case NavSectionKind::Focus:
        focusTaskCount = count;
        existFocusTasks = count > 0;
        existFocusUnreadTasks = unread;
        break;
    default:
        break;
    }
}

qint32 SDCommonNavigatorDataNew::count(NavSectionKind kind) const
{
    switch (kind) {
    case NavSectionKind::Today: return todayTaskCount;
    case NavSectionKind::InWork: return inWorkTaskCount;
    case NavSectionKind::Overdue: return overdueTaskCount;
    case NavSectionKind::Ready: return readyTaskCount;
    case NavSectionKind::Unsorted: return unsortedTaskCount;
    case NavSectionKind::Access: return accessTaskCount;
    case NavSectionKind::Unread: return unreadTaskCount;
    case NavSectionKind::Focus: return focusTaskCount;
    default: return 0;
    }
}

bool SDCommonNavigatorDataNew::unread(NavSectionKind kind) const
{
    switch (kind) {
    case NavSectionKind::Today: return existTodayUnreadTasks;
    case NavSectionKind::InWork: return existInWorkUnreadTasks;
    case NavSectionKind::Overdue: return existOverdueUnreadTasks;
    case NavSectionKind::Ready: return existReadyUnreadTasks;
    case NavSectionKind::Unsorted: return existUnsortedUnreadTasks;
    case NavSectionKind::Access: return existAccessUnreadTasks;
    // The Unread section always shows its mark.
    case NavSectionKind::Unread: return true;
    case NavSectionKind::Focus: return existFocusUnreadTasks;
    default: return false;
    }
}

} // namespace velmora
