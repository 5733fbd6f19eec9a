/*
 * A scripted clock whose reads and writes all take one mutex, so code on another thread may read
 * the time while the test moves it.
 */
#pragma once

#include "Core/Utils/Clock.h"

#include <mutex>

namespace velmora::test {

// A clock whose moment and zone the test sets and advances.
class FakeClock final : public Clock
{
public:
    // The moment is kept in UTC whatever zone it arrives in; the zone only changes what timeZone()
    // reports, never now().
    explicit FakeClock(QDateTime nowUtc = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC),
                       QTimeZone zone = QTimeZone::utc())
        : m_now(nowUtc.toUTC()), m_zone(std::move(zone))
    {
    }

    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    QTimeZone timeZone() const override
    {
        std::lock_guard lock(m_mutex);
        return m_zone;
    }

    void setNow(const QDateTime &nowUtc)
    {
        std::lock_guard lock(m_mutex);
        m_now = nowUtc.toUTC();
    }
    void advance(qint64 seconds)
    {
        std::lock_guard lock(m_mutex);
        // A negative count moves the clock back.
        m_now = m_now.addSecs(seconds);
    }
    void setTimeZone(const QTimeZone &zone)
    {
        std::lock_guard lock(m_mutex);
        m_zone = zone;
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    QTimeZone m_zone;
};

} // namespace velmora::test
