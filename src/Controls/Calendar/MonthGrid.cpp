#include "Controls/Calendar/MonthGrid.h"

#include "Core/Task/Task.h"

#include <QTimeZone>

namespace velmora {

MonthGrid::MonthGrid(const QDate &displayed, Qt::DayOfWeek firstWeekday, WeekRule weekRule)
    : m_first(displayed.year(), displayed.month(), 1)
    , m_firstWeekday(firstWeekday)
{
    m_previous = (m_first.dayOfWeek() - int(firstWeekday) + 7) % 7;
    m_daysInMonth = m_first.daysInMonth();
    const QDate start = m_first.addDays(-m_previous);
    // One day number for the first cell, then +1 a cell: the numbering the task rows use.
    const qint32 base = Task::calcOrigDay(QDateTime(start, QTime(0, 0), QTimeZone::utc()));
    for (int k = 0; k < cellCount; ++k) {
        Cell &c = m_cells[std::size_t(k)];
        c.date = start.addDays(k);
        c.day = c.date.day();
        c.monthIndex = c.date.month();
        c.monthOffset = k < m_previous ? -1 : (k < m_previous + m_daysInMonth ? 0 : 1);
        c.ordinalDayInEra = base + k;
    }
    // Each row is numbered from its own first day, so a 53-week year shows week 53 and the next
    // year's week 1 where they really fall.
    for (int r = 0; r < COUNT_WEEK_IN_MONTH; ++r)
        m_weeks[std::size_t(r)] =
            weekNumberOfRow(start.addDays(r * COUNT_DAY_IN_WEEK), firstWeekday, weekRule);
}

std::optional<int> MonthGrid::indexOf(const QDate &date) const
{
    const qint64 k = m_cells[0].date.daysTo(date);
    if (!date.isValid() || k < 0 || k >= cellCount)
        return std::nullopt;
    return int(k);
}

std::optional<int> MonthGrid::indexInMonth(const QDate &date) const
{
    if (!date.isValid() || date.year() != m_first.year() || date.month() != m_first.month())
        return std::nullopt;
    return m_previous + date.day() - 1;
}

Qt::DayOfWeek MonthGrid::weekdayOfColumn(int column) const
{
    return Qt::DayOfWeek((int(m_firstWeekday) - 1 + column) % 7 + 1);
}

std::array<bool, MonthGrid::cellCount> MonthGrid::marks(
    const std::optional<QDate> &start, const std::optional<QDate> &end) const
{
    std::array<bool, cellCount> marked {};
    if (start && start->isValid()) {
        if (const auto k = indexInMonth(*start))
            marked[std::size_t(*k)] = true;
    }
    if (!start || !start->isValid() || !end || !end->isValid())
        return marked;
    const QDate last = m_first.addDays(m_daysInMonth - 1);
    const QDate from = std::max(*start, m_first);
    const QDate to = std::min(*end, last);
    for (QDate d = from; d <= to; d = d.addDays(1))
        marked[std::size_t(m_previous + d.day() - 1)] = true;
    return marked;
}

int MonthGrid::weekNumberOfRow(const QDate &rowStart, Qt::DayOfWeek firstWeekday, WeekRule rule)
{
    if (rule == WeekRule::Iso8601) {
        // The ISO week of the row is that of its Monday (the first cell when weeks start on
        // Monday); a row starting on Sunday mostly lies in the week after that Sunday's.
        const int toMonday = (int(Qt::Monday) - int(firstWeekday) + 7) % 7;
        return rowStart.addDays(toMonday).weekNumber();
    }
    const QDate rowEnd = rowStart.addDays(6);
    if (rowEnd.year() != rowStart.year())
        return 1; // the row holds 1 January of the next year
    const QDate jan1(rowStart.year(), 1, 1);
    const int lead = (jan1.dayOfWeek() - int(firstWeekday) + 7) % 7;
    return (rowStart.dayOfYear() - 1 + lead) / 7 + 1;
}

} // namespace velmora
