#pragma once

#include <QLatin1StringView>

namespace velmora {

// The names of the in-process notifications. Each name's text is its own identifier; screens
// and services that hold no reference to each other meet on these through NotificationCenter.
// What each carries (object, user info keyed by SDNCInfoKey raw texts) is noted beside it.
struct NotificationName
{
    // object: the selected task nodes, or none when the right pane closes.
    static constexpr QLatin1StringView openTasks { "openTasks" };
    // The four below carry SDNCInfoKey::hideCompletedTasks (bool) in their user info.
    static constexpr QLatin1StringView updateTaskListRequest { "updateTaskListRequest" };
    static constexpr QLatin1StringView updateCellInTaskListRequest {
        "updateCellInTaskListRequest"
    };
    static constexpr QLatin1StringView updateSectionsInNavigator { "updateSectionsInNavigator" };
    static constexpr QLatin1StringView updateSectionsItemsInNavigator {
        "updateSectionsItemsInNavigator"
    };
    static constexpr QLatin1StringView syncCompleted { "syncCompleted" };
    static constexpr QLatin1StringView allDatasForPushWasDownload { "allDatasForPushWasDownload" };
    static constexpr QLatin1StringView updateDiary { "updateDiary" };
    // user info: SDNCInfoKey::date (QDateTime, the day to show).
    static constexpr QLatin1StringView updateSelectionDate { "updateSelectionDate" };
    static constexpr QLatin1StringView clickOutsideDiary { "clickOutsideDiary" };
    static constexpr QLatin1StringView updateTaskVCRequest { "updateTaskVCRequest" };
    static constexpr QLatin1StringView updateCurrentDay { "updateCurrentDay" };
    static constexpr QLatin1StringView updateMainViewTopView { "updateMainViewTopView" };
    static constexpr QLatin1StringView clearMainViewTopView { "clearMainViewTopView" };
    static constexpr QLatin1StringView updateUserAvatarInMainMenu { "updateUserAvatarInMainMenu" };
    // user info: kShowToastTitleKey (text) with the text to show.
    static constexpr QLatin1StringView showToastNotification { "ShowToastNotification" };
    // user info: kShowToastTitleKey (text): a toast that says it goes now, what it said being
    // over (a wait it told of has ended); posted like the toast, so it follows it.
    static constexpr QLatin1StringView withdrawToastNotification { "WithdrawToastNotification" };
    static constexpr QLatin1StringView avatarDownload { "avatarDownload" };
    // user info: SDNCInfoKey::photoPath and SDNCInfoKey::emailUser (texts).
    static constexpr QLatin1StringView photoWasDownloaded { "photoWasDownloaded" };
    static constexpr QLatin1StringView operationsQueueCompleted { "operationsQueueCompleted" };
    // Any thread, once: a read or write met damage in the database after the start; the next
    // start repairs it.
    static constexpr QLatin1StringView databaseDamaged { "databaseDamaged" };
};

} // namespace velmora
