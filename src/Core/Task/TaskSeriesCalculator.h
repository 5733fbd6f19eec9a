#pragma once

#include <QDateTime>

#include <optional>

namespace velmora {

class Clock;
class SDSeriesDTO;
struct TaskSeriesColumns;

// The moved term of a recurring task: wall-clock dates held in UTC.
struct TaskSeriesOccurrence
{
    QDateTime begin;
    QDateTime end;
    // How far both ends moved, in milliseconds (whole days for every rule).
    qint64 shiftMSecs = 0;

    bool operator==(const TaskSeriesOccurrence &) const = default;
};

// Where a completed recurring task moves next: the first occurrence of its rule after the current
// term whose end is not before now. Occurrences missed while the task was overdue are skipped.
//
// Terms, `seriesEnd` and now are wall-clock dates labelled UTC (14:30 on the user's clock is held
// as 14:30 UTC), so every day, weekday and month is read in UTC and "now" must be the wall-clock
// now (`Clock::wallClockNow()`), never the real moment: comparing wall-clock terms with the real
// moment would skip an occurrence still ahead west of UTC and repeat one already over east of it.
//
// Pure functions, callable from any thread; nothing is read from or written to the database.
class TaskSeriesCalculator
{
public:
    enum class Outcome {
        Found, // `occurrence` holds the moved term
        NoTerm, // the term has no begin or no end: nothing to move
        SeriesEnded, // `seriesEnd` is before now: the caller removes the rule
        NoRule, // the kind is not Daily..Yearly (a stored value outside counts as none)
        InvalidRule, // the rule can produce no date (see `next`); nothing changes
        AfterSeriesEnd, // the next begin would fall after `seriesEnd`; nothing changes
        OutOfReach, // the next occurrence lies beyond the pass cap or the latest year
    };

    struct Next
    {
        Outcome outcome = Outcome::NoRule;
        std::optional<TaskSeriesOccurrence> occurrence;
    };

    // Passes (occurrences stepped over, the moved one included) at most: a term more than a
    // million occurrences behind (a daily rule about 2,700 years) is broken data, not a schedule.
    static constexpr qint64 kMaxPasses = 1'000'000;
    // The server carries dates as "dd.MM.yyyy HH:mm:ss"; no occurrence is placed after this year
    // and no term before year 1 is moved.
    static constexpr int kLatestYear = 9999;

    // The next occurrence of `rule` after the term [termBegin, termEnd].
    //
    // InvalidRule, rather than a loop that never ends: a Daily unit outside 1..4; an interval
    // (seriesAfterCount, seriesWeekCount, seriesMonthCount) of 0 or less; a weekly rule without a
    // weekday; an n-th-weekday rule whose week type is 0 or less or whose weekday is outside 1..7;
    // a day-of-month rule whose day is 0 or less; a yearly month outside 1..12.
    //
    // Month and year steps of a Daily rule count from the original begin (pass k is termBegin
    // shifted by k x N months, the day lowered to the month's last day where it is shorter), so
    // 31 January gives 29 February, 31 March, 30 April and never drifts to earlier days. The cost
    // grows with the logarithm of the passes skipped.
    static Next next(const TaskSeriesColumns &rule, const std::optional<QDateTime> &termBegin,
        const std::optional<QDateTime> &termEnd, const QDateTime &wallClockNow);
    // The same with now taken from `clock` as its wall-clock now.
    static Next next(const TaskSeriesColumns &rule, const std::optional<QDateTime> &termBegin,
        const std::optional<QDateTime> &termEnd, const Clock &clock);

    // The moved term for an editor's rule (no series end), or nothing when there is none.
    static std::optional<TaskSeriesOccurrence> nextOccurrence(const SDSeriesDTO &rule,
        const QDateTime &termBegin, const QDateTime &termEnd, const QDateTime &wallClockNow);
};

} // namespace velmora
