#pragma once

#include "Core/Utils/Result.h"
#include "Platform/LocalNotifications/NotificationRequest.h"

#include <QFlags>
#include <QList>
#include <QStringList>

#include <functional>

namespace velmora {

class UserNotificationCenterDelegate;

// What a notification may do: the bits asked for at authorisation and the ways a notification
// is presented while the program is in front.
enum class NotificationOption { Badge = 1, Sound = 2, Alert = 4 };
Q_DECLARE_FLAGS(NotificationOptions, NotificationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(NotificationOptions)

enum class NotificationAuthorizationStatus { NotDetermined, Denied, Authorized };

// Local notifications with calendar triggers: the requests waiting to fire, their delivery and
// the clicks on them.
//
// Thread: every call is made on the thread the centre lives in (the GUI thread). Callbacks never
// run inside the call that takes them: they arrive later, from that thread's event loop, and are
// dropped when the centre is destroyed first. Adds and removals take effect when the call
// returns, so a caller that removes and then adds needs no waiting in between.
class UserNotificationCenter
{
public:
    using AuthorizationCallback = std::function<void(bool granted)>;
    using StatusCallback = std::function<void(NotificationAuthorizationStatus status)>;
    using AddCompletion = std::function<void(const Result<void> &result)>;

    virtual ~UserNotificationCenter() = default;

    virtual void requestAuthorization(NotificationOptions options,
                                      AuthorizationCallback callback) = 0;
    virtual void authorizationStatus(StatusCallback callback) = 0;

    // The requests that have not fired yet, earliest first.
    virtual QList<NotificationRequest> pendingRequests() const = 0;
    QStringList pendingRequestIdentifiers() const
    {
        QStringList ids;
        for (const NotificationRequest &request : pendingRequests())
            ids.append(request.identifier);
        return ids;
    }

    // Unknown identifiers are ignored; notifications already shown stay on screen.
    virtual void removePendingRequests(const QStringList &identifiers) = 0;
    virtual void removeAllPendingRequests() = 0;

    // Schedules `request`, replacing a pending one with the same identifier. An invalid request
    // (no identifier, impossible date) fails with InvalidArgument. A trigger whose moment has
    // already passed (beyond a short grace for requests made "for now") is accepted but never
    // fires, as the platform centres do.
    virtual void add(const NotificationRequest &request, AddCompletion completion = {}) = 0;

    // The delegate is not owned; it must be unset (nullptr) before it is destroyed.
    virtual void setDelegate(UserNotificationCenterDelegate *delegate) = 0;
};

} // namespace velmora
