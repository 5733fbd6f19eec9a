#include "Core/Reminders/SDLocalNotifications.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Core/Database/Database.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"
#include "Core/Reminders/SDAlarms.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "Platform/LocalNotifications/UserNotificationCenter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QThread>

#include <cmath>
#include <utility>

namespace velmora {

namespace {

std::atomic<SDLocalNotifications *> g_sharedSDLocalNotifications { nullptr };

bool readsAs(const QTime &time, int hour, int minute, int second)
{
    return time.hour() == hour && time.minute() == minute && time.second() == second;
}

qint64 toMilliseconds(double seconds)
{
    return static_cast<qint64>(std::llround(seconds * 1000.0));
}

} // namespace

struct SDLocalNotifications::Outcome
{
    quint64 generation = 0;
    bool succeeded = false;
    QList<NotificationRequest> requests;
};

SDLocalNotifications::SDLocalNotifications(UserNotificationCenter &center, DbQueue &queue,
    const Clock &clock, const SDUserDefaults &settings, QObject *parent)
    : QObject(parent)
    , m_center(center)
    , m_queue(queue)
    , m_clock(clock)
    , m_settings(settings)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("Reminders"));
}

SDLocalNotifications::~SDLocalNotifications()
{
    // Queued rebuilds see a newer generation and skip their query; the one running finishes
    // its query, and what it queues for this object is dropped with the object's events.
    ++m_generation;
    static_cast<void>(GuiThreadGuard::waitForDone(m_pool));
    SDLocalNotifications *self = this;
    g_sharedSDLocalNotifications.compare_exchange_strong(self, nullptr);
}

bool SDLocalNotifications::waitUntilIdle(int msecs)
{
    return GuiThreadGuard::waitForDone(m_pool, msecs);
}

SDLocalNotifications *SDLocalNotifications::shared()
{
    return g_sharedSDLocalNotifications.load();
}

void SDLocalNotifications::setShared(SDLocalNotifications *instance)
{
    g_sharedSDLocalNotifications.store(instance);
}

void SDLocalNotifications::updateLocalNotifications()
{
    std::optional<SDAlarms> alarms = SDAlarms::stored(m_settings);
    if (!alarms) {
        // Start-up stores the default whenever the key is unset, and no writer stores anything
        // outside 0 to 7; a damaged file still gets the reminders a new user would.
        VLOG_W(QStringLiteral("Reminder setting missing or unknown; using the default lead time"));
        alarms = SDAlarms(SDAlarms::defaultCase);
    }
    const bool enabled = *alarms != SDAlarms(SDAlarms::disabled);
    const double leadSeconds = alarms->timeInterval(m_settings);
    const quint64 generation = ++m_generation;
    m_pool.start(
        [this, generation, enabled, leadSeconds] { rebuild(generation, enabled, leadSeconds); });
}

void SDLocalNotifications::rebuild(quint64 generation, bool enabled, double leadSeconds)
{
    // A later rebuild is already queued behind this one: its query makes this one's pointless.
    if (generation != m_generation.load())
        return;

    Outcome outcome;
    outcome.generation = generation;
    outcome.succeeded = true;

    if (enabled) {
        const QDateTime now = m_clock.now();
        const qint64 leadMs = toMilliseconds(leadSeconds);
        const QDateTime threshold = m_clock.wallClockNow().addMSecs(leadMs);
        const SDLocalNotificationsTaskData::Query query
            = SDLocalNotificationsTaskData::sql(threshold);

        int unreadable = 0;
        const Result<void> result = m_queue.sync([&](Database &db) {
            return db.forEach(query.sql, query.arguments, [&](const Row &row) {
                Result<SDLocalNotificationsTaskData> data
                    = SDLocalNotificationsTaskData::fromRow(row, now);
                if (!data.ok()) {
                    ++unreadable;
                    return true;
                }
                if (std::optional<NotificationRequest> request = requestFor(*data, leadSeconds))
                    outcome.requests.append(std::move(*request));
                return true;
            });
        });
        if (!result.ok()) {
            outcome.succeeded = false;
            outcome.requests.clear();
            VLOG_W(QStringLiteral("Reminder query failed, the scheduled reminders stay: %1")
                       .arg(result.error().detail));
        } else if (unreadable > 0) {
            VLOG_W(QStringLiteral("Reminders: %1 task rows could not be read and get no reminder")
                       .arg(unreadable));
        }
    }

    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { apply(outcome); }, Qt::QueuedConnection);
}

std::optional<NotificationRequest> SDLocalNotifications::requestFor(
    const SDLocalNotificationsTaskData &row, double leadSeconds)
{
    // Stored terms are UTC readings of the wall clock: read them in UTC.
    const QDateTime begin = row.beginDate.toUTC();
    const QDateTime end = row.endDate.toUTC();
    if (readsAs(begin.time(), 0, 0, 0) && readsAs(end.time(), 23, 59, 59))
        return std::nullopt;

    const QDateTime fire = begin.addMSecs(-toMilliseconds(leadSeconds));
    NotificationRequest request;
    request.identifier = row.uid;
    request.body = row.name;
    request.sound = true;
    request.userInfo.insert(kUidKey, row.uid);
    // Filled here rather than through the platform layer's helper: Core uses only its headers.
    const QDate date = fire.date();
    const QTime time = fire.time();
    request.trigger
        = { date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second() };
    return request;
}

void SDLocalNotifications::apply(const Outcome &outcome)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (outcome.generation != m_generation.load())
        return;
    m_addsSucceeded = outcome.succeeded;
    m_addsGeneration = outcome.generation;
    // What an earlier rebuild had still to hand over is replaced by this one's.
    m_adds.clear();
    m_nextAdd = 0;
    if (outcome.succeeded)
        replacePending(outcome.requests);
    handOverSome(outcome.generation);
}

void SDLocalNotifications::replacePending(const QList<NotificationRequest> &requests)
{
    // Runs after every sync run, on the GUI thread: a reminder already pending exactly as it
    // would be scheduled again is left as it is, so a run that changed nothing costs a
    // comparison instead of thousands of removals and adds. What is new or changed goes into
    // m_adds, handed over by handOverSome.
    QHash<QString, NotificationRequest> pending;
    for (NotificationRequest &request : m_center.pendingRequests())
        if (!request.identifier.contains(kKeepMarker))
            pending.insert(request.identifier, std::move(request));
    for (const NotificationRequest &request : requests) {
        const auto it = pending.constFind(request.identifier);
        if (it != pending.constEnd() && *it == request) {
            pending.erase(it);
            continue;
        }
        m_adds.append(request);
    }
    // What stays in `pending` is gone or changed. The centre applies removals before the call
    // returns, so the adds that follow can neither be removed by it nor be overtaken by it.
    if (!pending.isEmpty())
        m_center.removePendingRequests(pending.keys());
}

void SDLocalNotifications::handOverSome(quint64 generation)
{
    if (generation != m_addsGeneration)
        return;
    // A first sign-in schedules thousands of reminders, each costing the centre a look at the
    // time zone: spread over turns of the event loop, they never hold the window.
    QElapsedTimer slice;
    slice.start();
    while (m_nextAdd < m_adds.size()) {
        handOver(m_adds.at(m_nextAdd++));
        if (slice.nsecsElapsed() >= m_sliceNs && m_nextAdd < m_adds.size()) {
            QMetaObject::invokeMethod(
                this, [this, generation] { handOverSome(generation); }, Qt::QueuedConnection);
            return;
        }
    }
    m_adds.clear();
    m_nextAdd = 0;
    Q_EMIT rebuildFinished(m_addsSucceeded);
}

void SDLocalNotifications::addNotificationInCenter(const NotificationDateComponents &dateMatch,
    const std::optional<QString> &title, const std::optional<QString> &body,
    const QVariantMap &userInfo, const QString &identificator)
{
    Q_ASSERT(QThread::currentThread() == thread());
    NotificationRequest request;
    request.identifier = identificator;
    request.title = title.value_or(QString());
    request.body = body.value_or(QString());
    request.sound = true;
    request.userInfo = userInfo;
    request.trigger = dateMatch;
    handOver(request);
}

void SDLocalNotifications::handOver(const NotificationRequest &request)
{
    m_center.add(request, [identifier = request.identifier](const Result<void> &result) {
        // The other requests are unaffected; the next rebuild tries this one again.
        if (!result.ok())
            VLOG_E(
                QStringLiteral("Reminder %1 refused: %2").arg(identifier, result.error().detail));
    });
}

void SDLocalNotifications::removeAllReminders()
{
    ++m_generation;
    if (QThread::currentThread() == thread()) {
        removeReminders();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { removeReminders(); }, Qt::QueuedConnection);
}

void SDLocalNotifications::removeReminders()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Nothing of the rebuild being handed over may follow a wipe.
    m_adds.clear();
    m_nextAdd = 0;
    m_addsGeneration = 0;
    QStringList reminders;
    for (const QString &identifier : m_center.pendingRequestIdentifiers()) {
        if (!identifier.contains(kKeepMarker))
            reminders.append(identifier);
    }
    if (!reminders.isEmpty())
        m_center.removePendingRequests(reminders);
}

} // namespace velmora
