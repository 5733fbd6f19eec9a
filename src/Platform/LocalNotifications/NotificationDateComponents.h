#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <optional>

namespace velmora {

// A wall-clock date and time that a non-repeating reminder fires at. The components carry no
// time zone: they are matched against the local clock of whatever zone is current when the
// reminder is armed, so a reminder set for 09:00 still fires at 09:00 after the user travels.
struct NotificationDateComponents
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    std::optional<int> second; // absent reads as 0

    // The components of `dateTime` read as it stands, whatever its time spec (a UTC reading of
    // 14:30 gives 14:30).
    static NotificationDateComponents fromDateTime(const QDateTime &dateTime);

    [[nodiscard]] bool isValid() const;

    // The components as a clock reading labelled UTC (14:30 local held as 14:30 UTC).
    QDateTime wallClockReading() const;

    // The first instant, not before `notBefore`, at which the local clock of `zone` shows the
    // components. A reading skipped by a forward shift (02:30 on a spring-forward night) fires
    // at the first valid local time after the gap (03:00); a reading that occurs twice (an
    // autumn fall-back night) fires at its first occurrence still at or after `notBefore`.
    // Nothing when every occurrence lies before `notBefore` or the components are invalid.
    std::optional<QDateTime> nextInstant(const QTimeZone &zone, const QDateTime &notBefore) const;

    friend bool operator==(const NotificationDateComponents &,
                           const NotificationDateComponents &) = default;
};

} // namespace velmora
