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
        const qint32 count = qint32(top.count);
        const bool unread = top.unread;
        switch (kind) {
        case NavSectionKind::Today:
            d.todayTaskCount = count;
            d.existTodayUnreadTasks = unread;
            break;
        case NavSectionKind::InWork:
            d.inWorkTaskCount = count;
            d.existInWorkUnreadTasks = unread;
            break;
        case NavSectionKind::Overdue:
            d.overdueTaskCount = count;
            d.existOverdueTasks = count > 0;
            d.existOverdueUnreadTasks = unread;
            break;
        case NavSectionKind::Ready:
            d.readyTaskCount = count;
            d.existReadyUnreadTasks = unread;
            break;
        case NavSectionKind::Unsorted:
            d.unsortedTaskCount = count;
            d.existUnsortedTasks = count > 0;
            d.existUnsortedUnreadTasks = unread;
            break;
        case NavSectionKind::Access:
            d.accessTaskCount = count;
            d.existAccessTasks = count > 0;
            d.existAccessUnreadTasks = unread;
            break;
        case NavSectionKind::Unread:
            d.unreadTaskCount = count;
            d.existUnreadTasks = count > 0;
            break;
        case NavSectionKind::Focus:
            d.focusTaskCount = count;
            d.existFocusTasks = count > 0;
            d.existFocusUnreadTasks = unread;
            break;
        default:
            break;
        }
    }
    return d;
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
