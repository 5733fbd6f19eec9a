#pragma once

namespace velmora {

class NotificationCenter;
class SDUserDefaults;

// The refresh requests screens make after a local edit, and the task cache after a load: each
// posts application-wide notifications on which the task list and the navigator reload
// themselves. Every post carries SDNCInfoKey::hideCompletedTasks with the setting's value and
// no object.
//
// "updateTaskListRequest" (and "updateCellInTaskListRequest") arrive synchronously on the
// calling thread; the navigator's notifications are posted later, in request order, from one
// background thread, so they may arrive after the call returned. Observers that touch views
// move to the GUI thread themselves.
//
// The forms with arguments post on the given centre with the given settings (both must outlive
// the posts); the others use the shared ones.
class SDChangingList
{
public:
    // "updateTaskListRequest" now; then "updateSectionsItemsInNavigator" and
    // "updateSectionsInNavigator" from the background thread, all with the value read at the call.
    static void updateAll();
    static void updateAll(NotificationCenter &center, const SDUserDefaults &settings);
    // "updateTaskListRequest", now.
    static void updateTaskList();
    static void updateTaskList(NotificationCenter &center, const SDUserDefaults &settings);
    // From a pool thread, with the value read there: "updateSectionsItemsInNavigator", then
    // "updateSectionsInNavigator".
    static void updateNavigator();
    static void updateNavigator(NotificationCenter &center, const SDUserDefaults &settings);
    // From a pool thread: "updateSectionsInNavigator".
    static void updateItemsInNavigator();
    static void updateItemsInNavigator(NotificationCenter &center, const SDUserDefaults &settings);
    // "updateCellInTaskListRequest", now.
    static void updateTaskListCell();
    static void updateTaskListCell(NotificationCenter &center, const SDUserDefaults &settings);

    // Blocks until every navigator post requested so far has been delivered: before the centre
    // or the settings they use go away (shut-down, tests).
    static void waitForNavigatorPosts();
};

} // namespace velmora
