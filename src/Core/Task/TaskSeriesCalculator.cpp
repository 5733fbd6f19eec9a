#include "Core/Task/TaskSeriesCalculator.h"

#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/TaskSeriesColumns.h"
#include "Core/Utils/Clock.h"

#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <vector>

namespace velmora {

namespace {

using Outcome = TaskSeriesCalculator::Outcome;

constexpr qint64 kMSecsPerDay = 86'400'000;

// The shift from termBegin, in milliseconds, of pass k (k >= 1); none once pass k would begin
// after the latest year. Strictly increasing in k for every valid rule, which is what lets the
// search below jump instead of stepping pass by pass.
using PassShift = std::function<std::optional<qint64>(qint64 pass)>;

// The Sunday-based weekday index the weekly rule's weeks run by: Sunday 0 .. Saturday 6.
int sundayIndex(const QDate &date)
{
    return date.dayOfWeek() % 7;
}

// The weekday flag of a Sunday-based index.
bool weeklyFlag(const TaskSeriesColumns &rule, int sundayBased)
{
    return rule.weekdayFlag(sundayBased == 0 ? 7 : sundayBased);
}

// Day of month `month` of `year` picked by a monthly or yearly rule. `weekday` is numbered
// Monday 1 .. Sunday 7, as QDate::dayOfWeek() numbers it.
int ruleDay(int year, int month, qint32 type, qint32 dayNumber, qint32 weekType, qint32 weekday)
{
    const int daysInMonth = QDate(year, month, 1).daysInMonth();
    if (type != 2)
        return static_cast<int>(std::min<qint64>(dayNumber, daysInMonth));
    if (weekType <= 4) {
        const int firstWeekday = QDate(year, month, 1).dayOfWeek();
        const int firstMatch = 1 + (weekday - firstWeekday + 7) % 7;
        return (weekType - 1) * 7 + firstMatch;
    }
    const int lastWeekday = QDate(year, month, daysInMonth).dayOfWeek();
    return daysInMonth - (lastWeekday - weekday + 7) % 7;
}

// The date `months` calendar months after (year, month) with the day from `pickDay`, or none
// past the latest year.
std::optional<QDate> monthAfter(
    const QDate &from, qint64 months, const std::function<int(int, int)> &pickDay)
{
    const qint64 index = (from.month() - 1) + months;
    const qint64 year = from.year() + index / 12;
    if (year > TaskSeriesCalculator::kLatestYear)
        return std::nullopt;
    const int y = static_cast<int>(year);
    const int m = static_cast<int>(index % 12) + 1;
    return QDate(y, m, pickDay(y, m));
}

std::optional<qint64> shiftTo(const QDateTime &termBegin, const std::optional<QDate> &date)
{
    if (!date)
        return std::nullopt;
    return termBegin.msecsTo(QDateTime(*date, termBegin.time(), QTimeZone::utc()));
}

// A fixed step of `stepDays` days per pass.
PassShift fixedDays(const QDateTime &termBegin, qint64 stepDays)
{
    const qint64 latest = QDateTime(
        QDate(TaskSeriesCalculator::kLatestYear, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc())
                              .toMSecsSinceEpoch();
    const qint64 room = latest - termBegin.toMSecsSinceEpoch();
    const qint64 step = stepDays * kMSecsPerDay;
    return [room, step](qint64 pass) -> std::optional<qint64> {
        if (room < 0 || pass > room / step)
            return std::nullopt;
        return pass * step;
    };
}

// Pass k is termBegin k x `monthsPerPass` months later, the day lowered to the month's length:
// counting from the original begin keeps 31 January on the last days of shorter months instead
// of drifting to the 28th or 29th for good.
PassShift monthsFromOrigin(const QDateTime &termBegin, qint64 monthsPerPass)
{
    const QDate from = termBegin.date();
    return [termBegin, from, monthsPerPass](qint64 pass) {
        return shiftTo(termBegin, monthAfter(from, pass * monthsPerPass, [&](int y, int m) {
            return std::min(from.day(), QDate(y, m, 1).daysInMonth());
        }));
    };
}

PassShift monthly(const QDateTime &termBegin, const TaskSeriesColumns &rule)
{
    const QDate from = termBegin.date();
    return [termBegin, from, rule](qint64 pass) {
        return shiftTo(termBegin, monthAfter(from, pass * rule.seriesMonthCount, [&](int y, int m) {
            return ruleDay(y, m, rule.seriesMonthType, rule.seriesMonthDay,
                rule.seriesMonthWeekType, rule.seriesMonthDayOfWeek);
        }));
    };
}

// Always the following calendar year, in the rule's month, whatever month the term is in.
PassShift yearly(const QDateTime &termBegin, const TaskSeriesColumns &rule)
{
    const int fromYear = termBegin.date().year();
    return [termBegin, fromYear, rule](qint64 pass) -> std::optional<qint64> {
        const qint64 year = fromYear + pass;
        if (year > TaskSeriesCalculator::kLatestYear)
            return std::nullopt;
        const int y = static_cast<int>(year);
        const int m = rule.seriesYearMonth;
        const int day = ruleDay(y, m, rule.seriesYearType, rule.seriesYearMonthDay,
            rule.seriesYearWeekType, rule.seriesYearDayOfWeek);
        return shiftTo(termBegin, QDate(y, m, day));
    };
}

// Each pass moves to the next flagged weekday after the current date, within Sunday-to-Saturday
// weeks; crossing into the next week adds the weeks the interval skips. The occurrences repeat
// every `seriesWeekCount` weeks from the begin, so one cycle of offsets gives every pass.
PassShift weekly(const QDateTime &termBegin, const TaskSeriesColumns &rule)
{
    std::vector<qint64> cycle; // day offsets of the passes of the first period, from termBegin
    QDate day = termBegin.date();
    qint64 total = 0;
    int flagged = 0;
    for (int i = 0; i < 7; ++i)
        flagged += weeklyFlag(rule, i) ? 1 : 0;
    for (int pass = 0; pass < flagged; ++pass) {
        const int from = sundayIndex(day);
        int ahead = 1;
        while (!weeklyFlag(rule, (from + ahead) % 7))
            ++ahead;
        qint64 step = ahead;
        if (from + ahead >= 7 && rule.seriesWeekCount > 1)
            step += qint64(rule.seriesWeekCount - 1) * 7;
        total += step;
        cycle.push_back(total);
        day = day.addDays(step);
    }
    const qint64 periodDays = qint64(rule.seriesWeekCount) * 7;
    const PassShift byDay = fixedDays(termBegin, 1);
    return [cycle, periodDays, byDay](qint64 pass) -> std::optional<qint64> {
        const qint64 n = static_cast<qint64>(cycle.size());
        const qint64 days = ((pass - 1) / n) * periodDays + cycle[(pass - 1) % n];
        return byDay(days);
    };
}

bool validWeekday(qint32 weekday)
{
    return weekday >= 1 && weekday <= 7;
}

bool validDayRule(qint32 type, qint32 dayNumber, qint32 weekType, qint32 weekday)
{
    if (type == 2)
        return weekType > 0 && validWeekday(weekday);
    return dayNumber > 0;
}

// The pass shifts of a rule, or none when the rule can produce no date.
std::optional<PassShift> passShift(const TaskSeriesColumns &rule, const QDateTime &termBegin)
{
    switch (rule.seriesType) {
    case 1: {
        const qint64 n = rule.seriesAfterCount;
        if (n <= 0)
            return std::nullopt;
        switch (rule.seriesAfterType) {
        case 1:
            return fixedDays(termBegin, n);
        case 2:
            return fixedDays(termBegin, n * 7);
        case 3:
            return monthsFromOrigin(termBegin, n);
        case 4:
            return monthsFromOrigin(termBegin, n * 12);
        default:
            return std::nullopt;
        }
    }
    case 2: {
        bool any = false;
        for (int day = 1; day <= 7; ++day)
            any = any || rule.weekdayFlag(day);
        if (!any || rule.seriesWeekCount <= 0)
            return std::nullopt;
        return weekly(termBegin, rule);
    }
    case 3:
        if (rule.seriesMonthCount <= 0
            || !validDayRule(rule.seriesMonthType, rule.seriesMonthDay, rule.seriesMonthWeekType,
                rule.seriesMonthDayOfWeek))
            return std::nullopt;
        return monthly(termBegin, rule);
    case 4:
        if (rule.seriesYearMonth < 1 || rule.seriesYearMonth > 12
            || !validDayRule(rule.seriesYearType, rule.seriesYearMonthDay, rule.seriesYearWeekType,
                rule.seriesYearDayOfWeek))
            return std::nullopt;
        return yearly(termBegin, rule);
    default:
        return std::nullopt;
    }
}

// The smallest pass whose end is not before now, or whose date lies past the latest year (the
// caller tells the two apart); none when even the last allowed pass ends before now. The shifts
// grow with the pass, so an exponential probe followed by bisection finds it in O(log passes).
std::optional<qint64> firstPassReaching(const PassShift &shift, qint64 endMSecs, qint64 nowMSecs)
{
    const auto reaches = [&](qint64 pass) {
        const std::optional<qint64> s = shift(pass);
        return !s || endMSecs + *s >= nowMSecs;
    };
    if (reaches(1))
        return 1;
    qint64 below = 1; // a pass known to end before now
    qint64 above = 2;
    while (!reaches(above)) {
        below = above;
        if (above == TaskSeriesCalculator::kMaxPasses)
            return std::nullopt;
        above = std::min(above * 2, TaskSeriesCalculator::kMaxPasses);
    }
    while (above - below > 1) {
        const qint64 mid = below + (above - below) / 2;
        if (reaches(mid))
            above = mid;
        else
            below = mid;
    }
    return above;
}

} // namespace

TaskSeriesCalculator::Next TaskSeriesCalculator::next(const TaskSeriesColumns &rule,
    const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd,
    const QDateTime &wallClockNow)
{
    if (!termBegin || !termEnd || !termBegin->isValid() || !termEnd->isValid())
        return { Outcome::NoTerm, std::nullopt };
    const QDateTime begin = termBegin->toUTC();
    const QDateTime end = termEnd->toUTC();
    const qint64 nowMSecs = wallClockNow.toMSecsSinceEpoch();

    const bool hasSeriesEnd = rule.seriesEnd && rule.seriesEnd->isValid();
    if (hasSeriesEnd && rule.seriesEnd->toMSecsSinceEpoch() < nowMSecs)
        return { Outcome::SeriesEnded, std::nullopt };
    if (rule.seriesType < 1 || rule.seriesType > 4)
        return { Outcome::NoRule, std::nullopt };

    const std::optional<PassShift> shift = passShift(rule, begin);
    if (!shift)
        return { Outcome::InvalidRule, std::nullopt };
    if (begin.date().year() < 1 || begin.date().year() > kLatestYear)
        return { Outcome::OutOfReach, std::nullopt };

    const std::optional<qint64> pass = firstPassReaching(*shift, end.toMSecsSinceEpoch(), nowMSecs);
    const std::optional<qint64> moved = pass ? (*shift)(*pass) : std::nullopt;
    if (!moved)
        return { Outcome::OutOfReach, std::nullopt };

    TaskSeriesOccurrence occurrence { begin.addMSecs(*moved), end.addMSecs(*moved), *moved };
    // Begins only grow from pass to pass, so checking the one found is checking them all.
    if (hasSeriesEnd && occurrence.begin > rule.seriesEnd->toUTC())
        return { Outcome::AfterSeriesEnd, std::nullopt };
    return { Outcome::Found, occurrence };
}

TaskSeriesCalculator::Next TaskSeriesCalculator::next(const TaskSeriesColumns &rule,
    const std::optional<QDateTime> &termBegin, const std::optional<QDateTime> &termEnd,
    const Clock &clock)
{
    return next(rule, termBegin, termEnd, clock.wallClockNow());
}

std::optional<TaskSeriesOccurrence> TaskSeriesCalculator::nextOccurrence(const SDSeriesDTO &rule,
    const QDateTime &termBegin, const QDateTime &termEnd, const QDateTime &wallClockNow)
{
    return next(rule.toColumns(), termBegin, termEnd, wallClockNow).occurrence;
}

} // namespace velmora
