#pragma once

#include "Platform/LocalNotifications/UserNotificationCenter.h"

#include <QObject>

#include <optional>

namespace velmora::test {

// A notification centre that records what it is asked and lets a test answer for the user:
// grant or deny permission, fail adds, present a request and click it.
//
// Like the real centres it keeps pending requests by identifier (a later add replaces) and
// runs callbacks later from the event loop, never inside the call; wait for them with a
// QSignalSpy on the signals below.
class FakeUserNotificationCenter final : public QObject, public UserNotificationCenter
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Scripting. Until requestAuthorization() is answered the status is NotDetermined.
    void setGrantsAuthorization(bool grants) { m_grants = grants; }
    void setAuthorizationStatusAnswer(NotificationAuthorizationStatus status) { m_status = status; }
    // With false, authorisation-status questions are never answered (a centre that hangs).
    void setAnswersAuthorizationStatus(bool answers) { m_answersStatus = answers; }
    // Every later add fails with `error` (and schedules nothing); nullopt restores success.
    void setAddError(std::optional<Error> error) { m_addError = std::move(error); }

    // Recording.
    const QList<NotificationOptions> &authorizationRequests() const { return m_authRequests; }
    // Every request handed to add(), in order, including refused ones.
    const QList<NotificationRequest> &addedRequests() const { return m_added; }
    // The identifier lists of each removePendingRequests() call, in order.
    const QList<QStringList> &removals() const { return m_removals; }
    int removeAllCount() const { return m_removeAllCount; }
    UserNotificationCenterDelegate *delegate() const { return m_delegate; }

    // Acting for the user. A click reaches the delegate at once (false when there is none or the
    // identifier was never added); the click's completion calls are counted.
    bool click(const QString &identifier);
    bool clickWithUserInfo(const QVariantMap &userInfo);
    int clickCount() const { return m_clicks; }
    int completionCount() const { return m_completions; }
    // Asks the delegate how the request would be presented while in front.
    std::optional<NotificationOptions> presentInFront(const QString &identifier);

    void requestAuthorization(NotificationOptions options,
                              AuthorizationCallback callback) override;
    void authorizationStatus(StatusCallback callback) override;
    QList<NotificationRequest> pendingRequests() const override { return m_pending; }
    void removePendingRequests(const QStringList &identifiers) override;
    void removeAllPendingRequests() override;
    void add(const NotificationRequest &request, AddCompletion completion = {}) override;
    void setDelegate(UserNotificationCenterDelegate *delegate) override { m_delegate = delegate; }

Q_SIGNALS:
    void completionCalled();
    void callbackDelivered();

private:
    std::optional<NotificationRequest> findAdded(const QString &identifier) const;
    bool deliverClick(const NotificationRequest &request);
    void post(std::function<void()> callback);

    bool m_grants = true;
    bool m_answersStatus = true;
    NotificationAuthorizationStatus m_status = NotificationAuthorizationStatus::NotDetermined;
    std::optional<Error> m_addError;
    QList<NotificationOptions> m_authRequests;
    QList<NotificationRequest> m_added;
    QList<NotificationRequest> m_pending;
    QList<QStringList> m_removals;
    int m_removeAllCount = 0;
    int m_clicks = 0;
    int m_completions = 0;
    UserNotificationCenterDelegate *m_delegate = nullptr;
};

} // namespace velmora::test
