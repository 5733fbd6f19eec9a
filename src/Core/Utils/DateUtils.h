#pragma once

#include "Core/Utils/DateComponents.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace velmora {

class Clock;

// Date helpers of the wall-clock convention: task terms, reminders and planner times are the
// user's clock reading held as UTC (14:30 local is stored and sent as 14:30 UTC). Every calendar
// question about such a date is asked in the Gregorian calendar in UTC, so no time zone or DST
// change moves a day; "now" comes from the Clock passed in.
//
// Weekdays: weekdaySundayFirst() counts Sunday = 1 ... Saturday = 7, as the recurrence rules
// do; QDate::dayOfWeek() counts Monday = 1 ... Sunday = 7.
//
// Invalid dates in give invalid dates (or none, or 0) out.
//
// Thread: every member may be called from any thread.
class DateUtils
{
public:
    static constexpr qint64 oneDayTI = 86400;
    static constexpr qint64 oneWeekTI = 604800;

    static QTimeZone utcTimeZone();

    // Now on the user's wall clock: the clock's moment plus its zone's offset, labelled UTC.
    static QDateTime localDate(const Clock &clock);

    // Components of the date in UTC.
    static int year(const QDateTime &date);
    static int month(const QDateTime &date);
    static int day(const QDateTime &date);
    static int hour(const QDateTime &date);
    static int minute(const QDateTime &date);
    static int second(const QDateTime &date);
    static int utcMonth(const QDateTime &date) { return month(date); }
    static int utcDay(const QDateTime &date) { return day(date); }
    // Sunday = 1 ... Saturday = 7.
    static int weekdaySundayFirst(const QDateTime &date);

    static DateComponents components(CalendarUnits units, const QDateTime &date);
    // The UTC moment of the components; absent ones are month 1, day 1, 00:00:00. None when the
    // year is absent or the fields name no real date or time.
    static std::optional<QDateTime> date(const DateComponents &components);
    // Equal year, month and day; two absent values count as equal, one absent as different.
    static bool isSameDay(
        const std::optional<DateComponents> &a, const std::optional<DateComponents> &b);

    // 00:00:00 UTC of the date's day.
    static QDateTime startOfDay(const QDateTime &date);
    // The Monday after the Sunday on or before the date (the date's Sunday-to-Saturday week), at
    // 00:00 UTC.
    static std::optional<QDateTime> startOfWeek(const QDateTime &date);
    // The Sunday that follows that week's Sunday: always six days after startOfWeek().
    static std::optional<QDateTime> endOfWeek(const QDateTime &date);
    // The first and the last day of the date's month, at 00:00 UTC.
    static std::optional<QDateTime> startOfMonth(const QDateTime &date);
    static std::optional<QDateTime> endOfMonth(const QDateTime &date);

    // The day's number counted from 1 January of year 1 (day 1), Gregorian.
    static qint64 ordinalDayInEra(const QDate &date);

    // Plain second arithmetic: n × 86400 and n × 604800 seconds.
    static QDateTime shiftForDays(const QDateTime &date, qint64 numberOfDays);
    static QDateTime shiftForWeeks(const QDateTime &date, qint64 numberOfWeeks);
    // The same UTC clock time n months / years later, the day lowered to the target month's last
    // day when that month is shorter (31 Jan + 1 month = 29 Feb 2024); milliseconds dropped.
    static QDateTime shiftForMonths(const QDateTime &date, int numberOfMonths);
    static QDateTime shiftForYears(const QDateTime &date, int numberOfYears);
    // Seconds from the date to its shift.
    static qint64 shiftIntervalForMonths(const QDateTime &date, int numberOfMonths);
    static qint64 shiftIntervalForYears(const QDateTime &date, int numberOfYears);
    // Seconds from `since` to `date`.
    static double timeIntervalSinceDate(const QDateTime &date, const QDateTime &since);

    // The interface language's locale (SDLocalization::currentLocale()).
    static QLocale interfaceLocale();
    // Twelve short month names, January first, each cut to its first three characters.
    static QStringList monthNames();
    static QStringList monthNames(const QLocale &locale);
    // The name of month 1 to 12; the empty text for any other number.
    static QString monthName(int month);
    static QString monthName(int month, const QLocale &locale);

    // The date through a Unicode date pattern in UTC (DateFormatter), in the interface language.
    static QString getFormattedDateString(const QDateTime &date, const QString &format);
    static QString getFormattedDateString(
        const QDateTime &date, const QString &format, const QLocale &locale);

    // The short text of a term: "today" / "tomorrow" / "yesterday" or day and month (the year
    // when not this year), with clock times unless it covers whole days; the empty text when
    // either end is absent or invalid.
    static QString termString(const std::optional<QDateTime> &fromDate,
        const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock);
    static QString termString(const std::optional<QDateTime> &fromDate,
        const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock,
        const QLocale &locale);
    // The title of a one-day list: the "today" text (and today's weekday) when both ends fall on
    // one day, whichever day that is; otherwise the empty text.
    static QString termStringToday(const std::optional<QDateTime> &fromDate,
        const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock);
    static QString termStringToday(const std::optional<QDateTime> &fromDate,
        const std::optional<QDateTime> &toDate, bool showDayOfWeek, const Clock &clock,
        const QLocale &locale);
};

} // namespace velmora
