/*
 * Follows the local date with one single-shot timer. start() records today's date and arms the
 * timer. Each timeout runs check(), which compares the date, re-arms while started and posts on a
 * change. arm() aims the timer at nextDayStartAfter(), cut down to the recheck interval, so sleep
 * or a clock change is caught within that interval. stop() only disarms the timer; the recorded
 * date stays.
 */
#include "Core/Reminders/DayChangeWatcher.h"

#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Utils/Clock.h"

#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

QTimeZone usable(const QTimeZone &zone)
{
    // An invalid zone falls back to UTC, so a date and a day start can always be computed.
    return zone.isValid() ? zone : QTimeZone::utc();
}

QDate localDate(const Clock &clock)
{
    return clock.now().toTimeZone(usable(clock.timeZone())).date();
}

} // namespace

DayChangeWatcher::DayChangeWatcher(
    const Clock &clock, NotificationCenter &center, Settings settings, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_center(center)
    , m_settings(settings)
    , m_timer(new QTimer(this))
{
    // The interval is kept between 1 ms and 1 h. A zero or negative setting would make the timer
    // fire at once on every arm, and the upper bound keeps the delay's cast to int in arm() in
    // range.
    m_settings.recheckInterval = std::clamp<std::chrono::milliseconds>(
        m_settings.recheckInterval, std::chrono::milliseconds(1), std::chrono::hours(1));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { check(); });
}

DayChangeWatcher::DayChangeWatcher(const Clock &clock, NotificationCenter &center, QObject *parent)
    : DayChangeWatcher(clock, center, Settings {}, parent)
{ }

DayChangeWatcher::~DayChangeWatcher() = default;

void DayChangeWatcher::start()
{
    m_started = true;
    m_date = localDate(m_clock);
    arm();
}

void DayChangeWatcher::stop()
{
    m_started = false;
    m_timer->stop();
    m_nextDayStart = {};
}

bool DayChangeWatcher::isActive() const
{
    return m_started;
}

bool DayChangeWatcher::check()
{
    const QDate today = localDate(m_clock);
    const bool changed = today != m_date;
    // The new date is stored before posting, so receivers that read currentDate() already see it.
    m_date = today;
    if (m_started)
        arm();
    if (changed)
        m_center.post(QString(NotificationName::updateCurrentDay));
    return changed;
}

void DayChangeWatcher::arm()
{
    const QDateTime now = m_clock.now();
    m_nextDayStart = nextDayStartAfter(now, usable(m_clock.timeZone()));
    const qint64 untilNextDay = now.msecsTo(m_nextDayStart);
    // For example, at 23:59:30 with a 60 s interval the timer waits 30000 ms; at 10:00 it waits
    // 60000 ms and checks again.
    const qint64 delay = std::clamp<qint64>(untilNextDay, 0, m_settings.recheckInterval.count());
    m_timer->start(static_cast<int>(delay));
}

QDateTime DayChangeWatcher::nextDayStartAfter(const QDateTime &now, const QTimeZone &zone)
{
    const QTimeZone used = usable(zone);
    const QDate today = now.toTimeZone(used).date();
    // A zone may skip a whole date (Pacific/Kiritimati skipped 1994-12-31), so look a few days on.
    for (int days = 1; days <= 3; ++days) {
        const QDateTime start = today.addDays(days).startOfDay(used);
        if (start.isValid() && start > now)
            return start.toUTC();
    }
    // This is reached when none of the next three days has a valid start after `now`: one UTC day
    // ahead is used instead.
    return now.toUTC().addDays(1);
}

} // namespace velmora
