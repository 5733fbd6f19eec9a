#pragma once

#include <QFlags>

#include <optional>

namespace velmora {

// Calendar fields of a wall-clock date, as read in the Gregorian calendar in UTC.
enum class CalendarUnit {
    Year = 0x01,
    Month = 0x02,
    Day = 0x04,
    Hour = 0x08,
    Minute = 0x10,
    Second = 0x20,
};
Q_DECLARE_FLAGS(CalendarUnits, CalendarUnit)
Q_DECLARE_OPERATORS_FOR_FLAGS(CalendarUnits)

inline constexpr CalendarUnits SDCalendarUnitYearMonthDay { CalendarUnit::Year | CalendarUnit::Month
    | CalendarUnit::Day };
inline constexpr CalendarUnits SDCalendarUnitHourMinuteSecond { CalendarUnit::Hour
    | CalendarUnit::Minute | CalendarUnit::Second };
inline constexpr CalendarUnits SDCalendarUnitYearMonthDayHourMinuteSecond {
    SDCalendarUnitYearMonthDay | SDCalendarUnitHourMinuteSecond
};

// The fields asked for; the others stay absent.
struct DateComponents
{
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;

    bool operator==(const DateComponents &) const = default;
};

} // namespace velmora
