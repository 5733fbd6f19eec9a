#pragma once

#include "Core/Reminders/SDLocalNotificationsTaskData.h"
#include "Platform/LocalNotifications/NotificationRequest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <atomic>
#include <optional>

namespace velmora {

class Clock;
class DbQueue;
class SDUserDefaults;
class UserNotificationCenter;

// Task reminders: one pending local notification per task whose term starts at least the lead
// time from now (SDAlarms), firing the lead time before the start. The notification centre's
// pending requests are the only record of what is scheduled; every rebuild replaces them.
//
// A rebuild (updateLocalNotifications) reads the setting, queries the tasks on a worker thread
// and then, back on this object's thread, removes the pending requests whose identifier does
// not contain "Special" and adds the new ones, in that order. A failed query changes nothing:
// the reminders already scheduled stay. When rebuilds overlap, only the latest one's result is
// handed over. The wipe of the account's data calls removeAllReminders().
//
// Times: terms are wall-clock readings stored as UTC text. The threshold is the wall-clock now
// (the clock's moment in its zone) plus the lead time, and the fire components are the stored
// begin minus the lead time read as it stands; the centre matches them against the local clock,
// so a reminder fires when the local clock shows the term's start minus the lead time, whatever
// zone the user is in by then.
//
// A request: identifier and user info "uid" = the task's uid, body = the task's name, no title,
// the default sound.
//
// Thread: lives on the GUI thread, with the centre (whose calls all happen there).
// updateLocalNotifications() and removeAllReminders() may be called from any thread;
// rebuildFinished() is emitted on the GUI thread. The centre, queue, clock and settings must
// outlive this object; its destructor waits for a query under way.
class SDLocalNotifications : public QObject
{
    Q_OBJECT

public:
    // Pending requests whose identifier contains this text are not reminders and are kept.
    static inline const QString kKeepMarker = QStringLiteral("Special");
    // The user-info key that holds the task's uid; the click handler opens that task.
    static inline const QString kUidKey = QStringLiteral("uid");

    SDLocalNotifications(UserNotificationCenter &center, DbQueue &queue, const Clock &clock,
        const SDUserDefaults &settings, QObject *parent = nullptr);
    ~SDLocalNotifications() override;

    // The instance App installs; null before that (callers then have no reminders to update).
    static SDLocalNotifications *shared();
    static void setShared(SDLocalNotifications *instance);

    // The reminder rebuild; returns at once.
    void updateLocalNotifications();

    // Removes every pending reminder (all requests without "Special") and drops the result of a
    // rebuild under way, so a signed-out account leaves nothing behind. Called by the wipe.
    void removeAllReminders();
    // Waits up to `msecs` for the rebuild under way; false on time-out. The teardown's bounded
    // wait (the destructor waits without a bound); never while an event is delivered.
    [[nodiscard]] bool waitUntilIdle(int msecs);

    // The request for one candidate row with lead time `leadSeconds`; none for a whole-day term
    // (begin reads 00:00:00 and end 23:59:59).
    static std::optional<NotificationRequest> requestFor(
        const SDLocalNotificationsTaskData &row, double leadSeconds);

    // Hands one request to the centre; a refusal is logged. GUI thread.
    void addNotificationInCenter(const NotificationDateComponents &dateMatch,
        const std::optional<QString> &title, const std::optional<QString> &body,
        const QVariantMap &userInfo, const QString &identificator);

    // How long one turn of the event loop may hand over requests (4 ms); 0 hands over one per turn.
    void setHandOverSliceForTesting(qint64 nanoseconds) { m_sliceNs = nanoseconds; }

Q_SIGNALS:
    // A rebuild ended: `succeeded` true when its requests were handed over (also none, for
    // reminders off), false when its query failed and the old reminders were kept. Not emitted
    // for a rebuild overtaken by a later one or by removeAllReminders().
    void rebuildFinished(bool succeeded);

private:
    struct Outcome;

    void rebuild(quint64 generation, bool enabled, double leadSeconds);
    void apply(const Outcome &outcome);
    void replacePending(const QList<NotificationRequest> &requests);
    // Hands over the next part of m_adds; the rest follows on later turns of the event loop.
    void handOverSome(quint64 generation);
    void handOver(const NotificationRequest &request);
    void removeReminders();

    UserNotificationCenter &m_center;
    DbQueue &m_queue;
    const Clock &m_clock;
    const SDUserDefaults &m_settings;
    // One worker: rebuilds query in the order they were asked for.
    QThreadPool m_pool;
    // The latest rebuild or wipe asked for; results of earlier ones are dropped.
    std::atomic<quint64> m_generation { 0 };
    // GUI thread: the requests of the latest rebuild still to hand over (from m_nextAdd on), a
    // few milliseconds' worth per turn, and whether that rebuild succeeded; rebuildFinished
    // follows the last of them.
    QList<NotificationRequest> m_adds;
    qsizetype m_nextAdd = 0;
    bool m_addsSucceeded = true;
    // The rebuild m_adds belong to; 0 once a wipe dropped them. A queued part of another one
    // does nothing.
    quint64 m_addsGeneration = 0;
    qint64 m_sliceNs = 4 * 1000 * 1000;
};

} // namespace velmora
