#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace velmora {

// The source of "now" and of the user's time zone. Services take one in their constructor so
// tests can pin the moment and run the same date logic under several zones.
//
// Thread: implementations are safe to call from any thread.
class Clock
{
public:
    virtual ~Clock() = default;

    // The real moment, in UTC.
    virtual QDateTime now() const = 0;
    // The user's time zone; local days and wall-clock dates are read in it.
    virtual QTimeZone timeZone() const = 0;

    // Wall-clock now: the user's clock reading labelled UTC (14:30 local is held as 14:30 UTC).
    QDateTime wallClockNow() const
    {
        const QDateTime utc = now().toUTC();
        return utc.addSecs(timeZone().offsetFromUtc(utc));
    }

    // The process clock: the system's moment and time zone.
    static const Clock &system();
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
};

inline const Clock &Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace velmora
