#pragma once

#include "Platform/LocalNotifications/UserNotificationCenter.h"

#include <functional>

namespace velmora {

// The program's answers to the notification centre. Both calls arrive on the centre's thread.
class UserNotificationCenterDelegate
{
public:
    virtual ~UserNotificationCenterDelegate() = default;

    // A request came due while the program is in front: how to present it. Without Alert it is
    // not shown at all. Not asked while the program is in the background, where a notification
    // is shown with the request's own sound setting.
    virtual NotificationOptions willPresent(const NotificationRequest &request) = 0;

    // The user clicked a shown notification. Call `completion` exactly once when handled; a
    // second call is ignored.
    virtual void didReceive(const NotificationRequest &request,
                            std::function<void()> completion) = 0;
};

} // namespace velmora
