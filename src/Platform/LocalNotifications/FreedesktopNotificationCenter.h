#pragma once

#include "Platform/LocalNotifications/NotificationPresenter.h"
#include "Platform/LocalNotifications/UserNotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

class QTimer;

namespace velmora {

class Clock;

// The notification centre of this platform: requests wait in-process, ordered by the moment
// their wall-clock trigger names in the clock's time zone, and are shown through a
// NotificationPresenter when they come due.
//
// One timer serves the whole queue. It is armed for the earliest request but never for longer
// than `recheckInterval`: the timer runs on the monotonic clock, which neither follows a
// changed wall clock nor runs while the computer sleeps, so the queue is compared with the wall
// clock again at least that often. A time-zone change re-reads every trigger in the new zone.
// The program also calls recheck() on wake.
//
// Authorisation: there is no permission dialog on this platform. The centre counts as
// authorised while the notification service answers and as denied while it does not;
// requestAuthorization() grants exactly when the service answers.
//
// Triggers that have passed: a request whose moment lies more than `lateGrace` in the past when
// it is added is dropped (reported as success, never shown). One that comes due while pending —
// even late, after sleep, a clock jump or a zone change — is shown once, at once.
//
// Thread: see UserNotificationCenter; the centre lives on the GUI thread.
class FreedesktopNotificationCenter final : public QObject, public UserNotificationCenter
{
    Q_OBJECT

public:
    struct Settings
    {
        std::chrono::milliseconds recheckInterval = std::chrono::seconds(30);
        std::chrono::seconds lateGrace = std::chrono::seconds(60);
        // Whether the program is in front, where the delegate decides what is presented. Empty:
        // the application's state.
        std::function<bool()> isInFront;
    };

    FreedesktopNotificationCenter(const Clock &clock,
                                  std::unique_ptr<NotificationPresenter> presenter,
                                  Settings settings, QObject *parent = nullptr);
    FreedesktopNotificationCenter(const Clock &clock,
                                  std::unique_ptr<NotificationPresenter> presenter,
                                  QObject *parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    void requestAuthorization(NotificationOptions options,
                              AuthorizationCallback callback) override;
    void authorizationStatus(StatusCallback callback) override;
    QList<NotificationRequest> pendingRequests() const override;
    void removePendingRequests(const QStringList &identifiers) override;
    void removeAllPendingRequests() override;
    void add(const NotificationRequest &request, AddCompletion completion = {}) override;
    void setDelegate(UserNotificationCenterDelegate *delegate) override;

    // Compares the queue with the wall clock and time zone now: shows what has come due and
    // re-arms the timer. The program calls it on wake from sleep and on a time-zone change.
    void recheck();

    // The moment the earliest pending request fires, in UTC.
    std::optional<QDateTime> nextFireTime() const;

private:
    struct Pending
    {
        NotificationRequest request;
        qint64 fireAtMs = 0;
        qint64 notBeforeMs = 0;
        quint64 sequence = 0;
    };
    // Fire moment, then order of adding: requests due together are shown in the order added.
    using QueueKey = std::tuple<qint64, quint64, QString>;

    static QueueKey keyOf(const Pending &pending);
    void assertThread() const;
    void enqueue(Pending pending);
    void erase(const QString &identifier);
    void rereadTriggersIfZoneChanged();
    void arm();
    void deliver(const NotificationRequest &request);
    void onActivated(NotificationPresenter::Handle handle);
    void post(std::function<void()> callback);

    const Clock &m_clock;
    std::unique_ptr<NotificationPresenter> m_presenter;
    Settings m_settings;
    QTimer *m_timer = nullptr;
    UserNotificationCenterDelegate *m_delegate = nullptr;
    QTimeZone m_zone;
    QHash<QString, Pending> m_pending;
    std::set<QueueKey> m_queue;
    quint64 m_nextSequence = 0;
    // Shown notifications that can still be clicked.
    QHash<NotificationPresenter::Handle, NotificationRequest> m_shown;
};

} // namespace velmora
