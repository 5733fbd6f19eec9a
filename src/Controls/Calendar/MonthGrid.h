#pragma once

#include <QDate>

#include <array>
#include <optional>

namespace velmora {

// One month shown as 6 rows of 7 days, computed without any widget so the calendar's arithmetic
// can be checked on its own. Dates are plain calendar days (the wall-clock days of the task
// terms); no time zone enters here.
class MonthGrid
{
public:
    static constexpr int COUNT_DAY_IN_WEEK = 7;
    static constexpr int COUNT_WEEK_IN_MONTH = 6;
    static constexpr int cellCount = COUNT_DAY_IN_WEEK * COUNT_WEEK_IN_MONTH;

    // Week numbering of the week-number column: ISO 8601 (weeks from Monday, week 1 holds the
    // year's first Thursday), or weeks starting on the grid's first weekday with week 1 the one
    // that holds 1 January.
    enum class WeekRule { Iso8601, FirstWeekHoldsJanuaryFirst };

    struct Cell
    {
        QDate date;
        int day = 0;            // day of its month
        int monthIndex = 0;     // 1..12, the month the cell's day belongs to
        int monthOffset = 0;    // -1, 0, +1 against the displayed month
        qint32 ordinalDayInEra = 0;
    };

    // `displayed` is any day of the month to show; `firstWeekday` the weekday of column 0.
    MonthGrid(const QDate &displayed, Qt::DayOfWeek firstWeekday, WeekRule weekRule);

    const Cell &cell(int index) const { return m_cells.at(std::size_t(index)); }
    // Cells before the 1st of the displayed month (0..6).
    int countDayPreviousMont() const { return m_previous; }
    int countDayDisplayedMonth() const { return m_daysInMonth; }
    int weekNumber(int row) const { return m_weeks.at(std::size_t(row)); }
    QDate firstOfMonth() const { return m_first; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }
    // The cell showing `date`, or none when the grid doesn't show it.
    std::optional<int> indexOf(const QDate &date) const;
    // The cell of `date` when it lies in the displayed month.
    std::optional<int> indexInMonth(const QDate &date) const;
    // Weekday of a column.
    Qt::DayOfWeek weekdayOfColumn(int column) const;

    // The cells a selection marks: the selected day (or the range from `start` to `end`, both
    // included) wherever it falls in the displayed month. Full dates are compared, so a range
    // across a year end marks the right days. Cells of the neighbouring months are never marked.
    std::array<bool, cellCount> marks(
        const std::optional<QDate> &start, const std::optional<QDate> &end) const;

    // The week number of a row that starts on `rowStart`, a day of weekday `firstWeekday`.
    static int weekNumberOfRow(const QDate &rowStart, Qt::DayOfWeek firstWeekday, WeekRule rule);

private:
    QDate m_first;
    Qt::DayOfWeek m_firstWeekday;
    int m_previous = 0;
    int m_daysInMonth = 0;
    std::array<Cell, cellCount> m_cells;
    std::array<int, COUNT_WEEK_IN_MONTH> m_weeks {};
};

} // namespace velmora
