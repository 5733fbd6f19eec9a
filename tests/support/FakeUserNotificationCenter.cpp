/*
 * A recording notification centre. Each request is logged first and its effect on pending requests
 * or authorisation status applied at once. Its callback is handed to post(), which runs it from
 * the event loop and then emits callbackDelivered. Clicks skip post() and reach the delegate
 * synchronously, and only the delegate's completion calls are counted.
 */
#include "support/FakeUserNotificationCenter.h"

#include "Platform/LocalNotifications/UserNotificationCenterDelegate.h"

#include <QPointer>

#include <algorithm>

namespace velmora::test {

void FakeUserNotificationCenter::requestAuthorization(NotificationOptions options,
                                                      AuthorizationCallback callback)
{
    m_authRequests.append(options);
    // The status changes when asked, before the callback arrives, so a status query in between
    // already sees the answer.
    m_status = m_grants ? NotificationAuthorizationStatus::Authorized
                        : NotificationAuthorizationStatus::Denied;
    const bool granted = m_grants;
    post([callback = std::move(callback), granted] {
        if (callback)
            callback(granted);
    });
}

void FakeUserNotificationCenter::authorizationStatus(StatusCallback callback)
{
    // The callback is dropped and never answered, which models a centre that hangs.
    if (!m_answersStatus)
        return;
    // Captured now, so a later status change does not alter this answer.
    const NotificationAuthorizationStatus status = m_status;
    post([callback = std::move(callback), status] {
        if (callback)
            callback(status);
    });
}

void FakeUserNotificationCenter::removePendingRequests(const QStringList &identifiers)
{
    m_removals.append(identifiers);
    m_pending.removeIf([&identifiers](const NotificationRequest &pending) {
        return identifiers.contains(pending.identifier);
    });
}

void FakeUserNotificationCenter::removeAllPendingRequests()
{
    ++m_removeAllCount;
    m_pending.clear();
}

void FakeUserNotificationCenter::add(const NotificationRequest &request, AddCompletion completion)
{
    m_added.append(request);
    Result<void> result;
    if (m_addError) {
        result = *m_addError;
    } else {
        // An add with the same identifier replaces the older pending request; a failing add leaves
        // pending untouched but is still logged.
        m_pending.removeIf([&request](const NotificationRequest &pending) {
            return pending.identifier == request.identifier;
        });
        m_pending.append(request);
    }
    post([completion = std::move(completion), result] {
        if (completion)
            completion(result);
    });
}

bool FakeUserNotificationCenter::click(const QString &identifier)
{
    const std::optional<NotificationRequest> request = findAdded(identifier);
    return request && deliverClick(*request);
}

bool FakeUserNotificationCenter::clickWithUserInfo(const QVariantMap &userInfo)
{
    NotificationRequest request;
    // A click with no added request behind it, under a fixed identifier, as for a remote
    // notification.
    request.identifier = QStringLiteral("remote");
    request.userInfo = userInfo;
    return deliverClick(request);
}

std::optional<NotificationOptions>
FakeUserNotificationCenter::presentInFront(const QString &identifier)
{
    const std::optional<NotificationRequest> request = findAdded(identifier);
    if (!request || !m_delegate)
        return std::nullopt;
    return m_delegate->willPresent(*request);
}

std::optional<NotificationRequest>
FakeUserNotificationCenter::findAdded(const QString &identifier) const
{
    // Searched from the newest, so for an identifier added twice the later request is the one
    // used.
    const auto it = std::find_if(m_added.rbegin(), m_added.rend(),
                                 [&identifier](const NotificationRequest &request) {
                                     return request.identifier == identifier;
                                 });
    if (it == m_added.rend())
        return std::nullopt;
    return *it;
}

bool FakeUserNotificationCenter::deliverClick(const NotificationRequest &request)
{
    if (!m_delegate)
        return false;
    ++m_clicks;
    // The delegate may call the completion after this centre is destroyed; the QPointer check then
    // skips counting.
    m_delegate->didReceive(request, [this, self = QPointer<FakeUserNotificationCenter>(this)] {
        if (!self)
            return;
        ++m_completions;
        Q_EMIT completionCalled();
    });
    return true;
}

void FakeUserNotificationCenter::post(std::function<void()> callback)
{
    // Queued even on this thread, so the callback never runs inside the call that scheduled it.
    QMetaObject::invokeMethod(
        this,
        [this, callback = std::move(callback)] {
            callback();
            Q_EMIT callbackDelivered();
        },
        Qt::QueuedConnection);
}

} // namespace velmora::test
