/*
 * Tests MonthGrid, which lays out any day's month as 42 cells (six rows of seven) starting on the
 * chosen first weekday. Each cell carries its date, day of month, month index, a month offset of
 * −1, 0 or +1 for the previous, shown and next month, and an ordinal day that matches
 * Task::calcOrigDay. weekNumber numbers each row by the chosen week rule. marks flags the selected
 * days that fall in the shown month.
 */
#include "Controls/Calendar/MonthGrid.h"
#include "Core/Task/Task.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using Rule = MonthGrid::WeekRule;

namespace {

// previous is the number of leading cells from the month before; days is the length of the shown
// month. firstCell and lastCell are the dates of cells 0 and 41.
struct FillRow
{
    const char *name;
    QDate displayed;
    Qt::DayOfWeek first;
    int previous;
    int days;
    QDate firstCell;
    QDate lastCell;
};

TEST(MonthGrid, FillsFortyTwoDaysFromTheFirstWeekday)
{
    // Traced for March 2026 with Monday first: 1 March is a Sunday, so six leading cells run from
    // 23 to 28 February. March then fills cells 6 to 36, and cells 37 to 41 are 1 to 5 April. The
    // displayed date may be any day of the month.
    const std::vector<FillRow> rows {
        {"Feb 2021, Monday first: the 1st in the corner", {2021, 2, 14}, Qt::Monday, 0, 28,
            {2021, 2, 1}, {2021, 3, 14}},
        {"Feb 2015, Sunday first: 4 rows, then March", {2015, 2, 1}, Qt::Sunday, 0, 28,
            {2015, 2, 1}, {2015, 3, 14}},
        {"Feb 2026, Sunday first: 4 rows, then March", {2026, 2, 28}, Qt::Sunday, 0, 28,
            {2026, 2, 1}, {2026, 3, 14}},
        {"Mar 2026, Monday first: 6 leading days", {2026, 3, 1}, Qt::Monday, 6, 31,
            {2026, 2, 23}, {2026, 4, 5}},
        {"Jan 2026, Monday first: December before", {2026, 1, 31}, Qt::Monday, 3, 31,
            {2025, 12, 29}, {2026, 2, 8}},
        {"Feb 2024, leap year, Saturday first", {2024, 2, 10}, Qt::Saturday, 5, 29,
            {2024, 1, 27}, {2024, 3, 8}},
    };
    for (const FillRow &row : rows) {
        SCOPED_TRACE(row.name);
        const MonthGrid grid(row.displayed, row.first, Rule::Iso8601);
        EXPECT_EQ(grid.countDayPreviousMont(), row.previous);
        EXPECT_EQ(grid.countDayDisplayedMonth(), row.days);
        EXPECT_EQ(grid.cell(0).date, row.firstCell);
        EXPECT_EQ(grid.cell(41).date, row.lastCell);
        EXPECT_EQ(grid.cell(0).date.dayOfWeek(), int(row.first));
        EXPECT_EQ(grid.cell(row.previous).day, 1);
        EXPECT_EQ(grid.cell(row.previous).monthOffset, 0);
        EXPECT_EQ(grid.cell(row.previous + row.days - 1).monthOffset, 0);
        EXPECT_EQ(grid.cell(row.previous + row.days).monthOffset, 1);
        EXPECT_EQ(grid.cell(row.previous + row.days).day, 1);
        if (row.previous > 0) {
            EXPECT_EQ(grid.cell(row.previous - 1).monthOffset, -1);
        }
        // Day numbers are those of the task rows, rising by one from cell to cell.
        EXPECT_EQ(grid.cell(0).ordinalDayInEra,
            Task::calcOrigDay(QDateTime(row.firstCell, QTime(0, 0), QTimeZone::utc())));
        for (int k = 1; k < MonthGrid::cellCount; ++k)
            ASSERT_EQ(grid.cell(k).ordinalDayInEra, grid.cell(k - 1).ordinalDayInEra + 1) << k;
    }
}

TEST(MonthGrid, LeadingAndTrailingCellsCarryTheirOwnMonthAcrossTheYear)
{
    // 1 January 2026 is a Thursday, so a Monday-first grid opens with 29 to 31 December 2025, all
    // marked with month 12 and offset −1.
    const MonthGrid january({2026, 1, 1}, Qt::Monday, Rule::Iso8601);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(january.cell(k).day, 29 + k);
        EXPECT_EQ(january.cell(k).monthIndex, 12);
        EXPECT_EQ(january.cell(k).monthOffset, -1);
        EXPECT_EQ(january.cell(k).date.year(), 2025);
    }
    const MonthGrid december({2026, 12, 1}, Qt::Monday, Rule::Iso8601);
    // The cell just after December's 31 days is 1 January 2027, with month index 1.
    const MonthGrid::Cell &after = december.cell(december.countDayPreviousMont() + 31);
    EXPECT_EQ(after.monthIndex, 1);
    EXPECT_EQ(after.monthOffset, 1);
    EXPECT_EQ(after.date, QDate(2027, 1, 1));
}

struct WeekRow
{
    const char *name;
    QDate displayed;
    Qt::DayOfWeek first;
    Rule rule;
    std::vector<int> weeks;
};

// Traced for ISO December 2026: the grid opens on Monday 30 November. The rows are weeks 49 to 52,
// then the week of 28 December, which is week 53 because 2026 begins on a Thursday, then week 1.
// Under the January-first rule, the row of 28 December holds 1 January 2027 and so becomes week 1.
TEST(MonthGrid, NumbersEachRowFromItsOwnDays)
{
    const std::vector<WeekRow> rows {
        {"ISO Jan 2023: a 52-week year before", {2023, 1, 1}, Qt::Monday, Rule::Iso8601,
            {52, 1, 2, 3, 4, 5}},
        {"ISO Dec 2026: week 53, then 1", {2026, 12, 1}, Qt::Monday, Rule::Iso8601,
            {49, 50, 51, 52, 53, 1}},
        {"ISO Jan 2027: starts in week 53", {2027, 1, 1}, Qt::Monday, Rule::Iso8601,
            {53, 1, 2, 3, 4, 5}},
        {"ISO Feb 2021", {2021, 2, 1}, Qt::Monday, Rule::Iso8601, {5, 6, 7, 8, 9, 10}},
        {"ISO with Sunday first: the row's Monday counts", {2026, 1, 1}, Qt::Sunday,
            Rule::Iso8601, {1, 2, 3, 4, 5, 6}},
        {"first week holds 1 January, Jan 2026", {2026, 1, 1}, Qt::Monday,
            Rule::FirstWeekHoldsJanuaryFirst, {1, 2, 3, 4, 5, 6}},
        {"first week holds 1 January, Dec 2026", {2026, 12, 1}, Qt::Monday,
            Rule::FirstWeekHoldsJanuaryFirst, {49, 50, 51, 52, 1, 2}},
        {"first week holds 1 January, Sunday first, Jan 2023", {2023, 1, 1}, Qt::Sunday,
            Rule::FirstWeekHoldsJanuaryFirst, {1, 2, 3, 4, 5, 6}},
        {"first week holds 1 January, Sunday first, Dec 2022", {2022, 12, 1}, Qt::Sunday,
            Rule::FirstWeekHoldsJanuaryFirst, {49, 50, 51, 52, 53, 1}},
    };
    for (const WeekRow &row : rows) {
        SCOPED_TRACE(row.name);
        const MonthGrid grid(row.displayed, row.first, row.rule);
        std::vector<int> weeks;
        for (int r = 0; r < MonthGrid::COUNT_WEEK_IN_MONTH; ++r)
            weeks.push_back(grid.weekNumber(r));
        EXPECT_EQ(weeks, row.weeks);
    }
}

// en starts weeks on Sunday and ru on Monday, which moves March 2026 from no leading cells to six
// and changes which column holds Saturday and Sunday.
TEST(MonthGrid, FirstWeekdayFollowsTheInterfaceLocale)
{
    EXPECT_EQ(QLocale(QStringLiteral("en")).firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(QLocale(QStringLiteral("ru")).firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(QLocale(QStringLiteral("de")).firstDayOfWeek(), Qt::Monday);
    // The same month in both: the en grid starts a day earlier and colours by weekday.
    const MonthGrid en({2026, 3, 1}, Qt::Sunday, Rule::Iso8601);
    const MonthGrid ru({2026, 3, 1}, Qt::Monday, Rule::Iso8601);
    EXPECT_EQ(en.countDayPreviousMont(), 0);
    EXPECT_EQ(ru.countDayPreviousMont(), 6);
    EXPECT_EQ(en.weekdayOfColumn(0), Qt::Sunday);
    EXPECT_EQ(en.weekdayOfColumn(6), Qt::Saturday);
    EXPECT_EQ(ru.weekdayOfColumn(5), Qt::Saturday);
    EXPECT_EQ(ru.weekdayOfColumn(6), Qt::Sunday);
}

struct MarkRow
{
    const char *name;
    QDate displayed;
    std::optional<QDate> start;
    std::optional<QDate> end;
    std::vector<QDate> marked;
};

// Every date from from to to, both ends included, in order.
std::vector<QDate> days(QDate from, QDate to)
{
    std::vector<QDate> out;
    for (QDate d = from; d <= to; d = d.addDays(1))
        out.push_back(d);
    return out;
}

// Only cells with offset 0 may be marked, so a range is clipped to the shown month and the year
// must match as well. With no end given, only the start day is marked.
TEST(MonthGrid, MarksTheSelectedDaysOfTheDisplayedMonthOnly)
{
    const std::vector<MarkRow> rows {
        {"one day", {2026, 3, 1}, QDate(2026, 3, 10), std::nullopt, {{2026, 3, 10}}},
        {"a day of another month", {2026, 3, 1}, QDate(2026, 4, 1), std::nullopt, {}},
        {"same month the year before", {2026, 3, 1}, QDate(2025, 3, 10), std::nullopt, {}},
        {"10 to 15 March", {2026, 3, 1}, QDate(2026, 3, 10), QDate(2026, 3, 15),
            days({2026, 3, 10}, {2026, 3, 15})},
        {"25 March to 5 April, April shown", {2026, 4, 1}, QDate(2026, 3, 25), QDate(2026, 4, 5),
            days({2026, 4, 1}, {2026, 4, 5})},
        {"25 March to 5 April, March shown", {2026, 3, 1}, QDate(2026, 3, 25), QDate(2026, 4, 5),
            days({2026, 3, 25}, {2026, 3, 31})},
        {"ends on 1 April", {2026, 4, 1}, QDate(2026, 3, 20), QDate(2026, 4, 1),
            {{2026, 4, 1}}},
        {"a year-long range shows whole months", {2025, 6, 1}, QDate(2025, 1, 10),
            QDate(2026, 1, 20), days({2025, 6, 1}, {2025, 6, 30})},
        {"across a year end", {2026, 1, 1}, QDate(2025, 12, 28), QDate(2026, 1, 3),
            days({2026, 1, 1}, {2026, 1, 3})},
        {"same months of other years stay unmarked", {2027, 1, 1}, QDate(2025, 12, 28),
            QDate(2026, 1, 3), {}},
    };
    for (const MarkRow &row : rows) {
        SCOPED_TRACE(row.name);
        const MonthGrid grid(row.displayed, Qt::Monday, Rule::Iso8601);
        const auto marks = grid.marks(row.start, row.end);
        std::vector<QDate> marked;
        for (int k = 0; k < MonthGrid::cellCount; ++k) {
            if (marks[std::size_t(k)]) {
                EXPECT_EQ(grid.cell(k).monthOffset, 0);
                marked.push_back(grid.cell(k).date);
            }
        }
        EXPECT_EQ(marked, row.marked);
    }
}

} // namespace
