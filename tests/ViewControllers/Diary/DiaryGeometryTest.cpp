// The hour grid's numbers: sizes, times at heights, block spans, the current-time line and the
// all-day test.

#include "Core/TaskCache/SDTaskListCellDataItem.h"
#include "ViewControllers/Diary/DiaryGeometry.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace velmora::test {
namespace {

// Builds a UTC instant, so the expected times below do not depend on the machine's local zone.
QDateTime geometryUtc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// The chosen day that dates, spans and lookups are measured against; the tables use other dates
// only to test terms that cross or precede it.
const QDate kDay(2026, 3, 2);

// Converts to UTC and formats to the minute, or gives "none" when empty; seconds never show, so
// the all-day rows rely on isFullDayTask to tell 23:59:59 from 23:59:00.
std::string text(const std::optional<QDateTime> &date)
{
    return date ? date->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString()
                : std::string("none");
}

TEST(DiaryGeometry, SizesFollowTheWorkingDay)
{
    struct Row
    {
        const char *name;
        int start;
        int end;
        double width;
        double height;
        double blockArea;
        int rows;
    };
    // The height is 60 per hour over the inclusive hour range, and the block area is the width
    // less 52: 9-20 gives 12 rows, 12 x 60 = 720 high and 360 - 52 = 308 wide. An end before the
    // start, or an hour past 23, falls back to the 9-20 day.
    const Row rows[] {
        { "09-20", 9, 20, 360, 720, 308, 12 },
        { "09-18", 9, 18, 400, 600, 348, 10 },
        { "one hour", 12, 12, 200, 60, 148, 1 },
        { "whole day", 0, 23, 360, 1440, 308, 24 },
        { "end before start: the default day", 18, 9, 360, 720, 308, 12 },
        { "hour out of range: the default day", 9, 24, 360, 720, 308, 12 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DiaryGeometry g(row.start, row.end, row.width);
        EXPECT_EQ(g.height(), row.height);
        EXPECT_EQ(g.blockAreaWidth(), row.blockArea);
        EXPECT_EQ(int(g.hourRows().size()), row.rows);
    }
}

// Rows come top hour first in y-up coordinates, and each hour is split into a lower and an upper
// half-hour rectangle 30 high. Hour 20 starts at y 0, and hour 9's upper half ends at the grid's
// top: 690 + 30 = 720.
TEST(DiaryGeometry, HourRowsRunFromTheLastHourUp)
{
    const DiaryGeometry g(9, 20, 360);
    const std::vector<DiaryGeometry::HourRow> rows = g.hourRows();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows.front().hour, 20);
    EXPECT_EQ(rows.front().lower, QRectF(0, 0, 360, 30));
    EXPECT_EQ(rows.front().upper, QRectF(0, 30, 360, 30));
    EXPECT_EQ(rows.back().hour, 9);
    EXPECT_EQ(rows.back().upper, QRectF(0, 690, 360, 30));
}

TEST(DiaryGeometry, PointsReadAsTimesOfTheChosenDay)
{
    struct Row
    {
        const char *name;
        int start;
        int end;
        double y; // y-up
        const char *expected;
    };
    // In y-up terms the time is the end hour plus one, less y/60 hours. On 9-20, y 630 gives 21:00
    // - 10.5 h = 10:30. y 659.2 lies 60.8 minutes below 09:00 and reads as 10:00, because the
    // partial minute is dropped. Points above the top extrapolate before the first hour until they
    // leave the day, as 1500 does on a grid 1440 high.
    const Row rows[] {
        { "bottom edge of 09-20", 9, 20, 0, "2026-03-02 21:00" },
        { "top edge of 09-20", 9, 20, 720, "2026-03-02 09:00" },
        { "90 below the top", 9, 20, 630, "2026-03-02 10:30" },
        { "fraction truncates the minute", 9, 20, 659.2, "2026-03-02 10:00" },
        { "a minute below 10:00", 9, 20, 659, "2026-03-02 10:01" },
        { "bottom of a grid ending at 23", 8, 23, 0, "2026-03-03 00:00" },
        { "above the grid: before its first hour", 9, 20, 750, "2026-03-02 08:30" },
        { "far above: before the day", 0, 23, 1500, "none" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DiaryGeometry g(row.start, row.end, 360);
        EXPECT_EQ(text(g.dateAt(kDay, row.y)), row.expected);
        // Widget coordinates run downward; flip converts a y-up value into them, and both lookups
        // must land on the same minute.
        EXPECT_EQ(text(g.dateAtWidgetY(kDay, g.flip(row.y))), row.expected);
    }
}

TEST(DiaryGeometry, BlocksSpanTheirTermClampedToTheGrid)
{
    struct Row
    {
        const char *name;
        QDateTime begin;
        QDateTime end;
        double y; // y-up bottom edge
        double height;
    };
    // Grid 09:00-21:00 on 2 March: y = (21 - t) x 60.
    const Row rows[] {
        { "10:00-11:15", geometryUtc(2026, 3, 2, 10), geometryUtc(2026, 3, 2, 11, 15), 585, 75 },
        { "10:00-10:20 is half an hour high from its begin", geometryUtc(2026, 3, 2, 10),
            geometryUtc(2026, 3, 2, 10, 20), 630, 30 },
        { "a point in time", geometryUtc(2026, 3, 2, 14), geometryUtc(2026, 3, 2, 14), 390, 30 },
        { "began the day before", geometryUtc(2026, 3, 1, 22), geometryUtc(2026, 3, 2, 10, 30), 630, 90 },
        { "several days", geometryUtc(2026, 2, 27, 15), geometryUtc(2026, 3, 5, 11), 0, 720 },
        { "ends after the grid", geometryUtc(2026, 3, 2, 20), geometryUtc(2026, 3, 2, 23, 30), 0, 60 },
        { "ends exactly at the grid's bottom", geometryUtc(2026, 3, 2, 20, 30), geometryUtc(2026, 3, 2, 21), 0,
            30 },
        { "wholly after the grid stays inside", geometryUtc(2026, 3, 2, 22), geometryUtc(2026, 3, 2, 23), 0,
            30 },
        { "wholly before the grid stays inside", geometryUtc(2026, 3, 2, 6), geometryUtc(2026, 3, 2, 7), 690,
            30 },
        { "an end before its begin is a point in time", geometryUtc(2026, 3, 2, 12),
            geometryUtc(2026, 3, 2, 11), 510, 30 },
        { "overdue from an earlier day: at its times of day", geometryUtc(2026, 2, 18, 13),
            geometryUtc(2026, 2, 18, 15), 360, 120 },
        { "overdue across an earlier midnight: to the grid's bottom", geometryUtc(2026, 2, 18, 19),
            geometryUtc(2026, 2, 19, 1), 0, 120 },
        { "overdue before the working day: at the top", geometryUtc(2026, 2, 18, 6),
            geometryUtc(2026, 2, 18, 7), 690, 30 },
    };
    // One grid for every row: 9-20, 720 high, with 21:00 at y 0.
    const DiaryGeometry g(9, 20, 360);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Spans are clamped into the grid and are at least half an hour high, measured from the
        // begin. For example, 10:00-10:20 reaches to 10:30, so its bottom is (21 - 10.5) x 60 =
        // 630. An end before its begin counts as a point in time. Terms from an earlier day are
        // placed at their times of day on the chosen day.
        const DiaryGeometry::BlockSpan span = g.blockSpan(kDay, row.begin, row.end);
        EXPECT_DOUBLE_EQ(span.y, row.y);
        EXPECT_DOUBLE_EQ(span.height, row.height);
        // Whatever the term, the span stays between 0 and the grid's height.
        EXPECT_LE(span.top(), g.height());
        EXPECT_GE(span.y, 0);
    }
    // The frame is one point lower than the block and stands on its bottom edge.
    const QRectF frame = g.blockRect(g.blockSpan(kDay, geometryUtc(2026, 3, 2, 10), geometryUtc(2026, 3, 2, 11, 15)),
        42, 306);
    // The widget top is 720 - 585 - 75 = 60, moved down one to 61. The height shrinks from 75 to
    // 74, so the bottom stays at 135.
    EXPECT_EQ(frame, QRectF(42, 720 - 585 - 74, 306, 74));
}

TEST(DiaryGeometry, TheCurrentTimeLineShowsThroughTheWorkingHours)
{
    struct Row
    {
        const char *name;
        int start;
        int end;
        QTime time;
        std::optional<double> y;
    };
    // The line's y is y-up: 720 less the minutes since the first hour. 12:45 on 9-20 lies 225
    // minutes below 09:00, giving 720 - 225 = 495. Times before the first hour, or at or after the
    // end hour plus one, give no line, as 19:00 on 9-18 does.
    const Row rows[] {
        { "17:45 in 9-18", 9, 18, QTime(17, 45), 75 },
        { "12:45 in 9-20", 9, 20, QTime(12, 45), 8 * 60 + 15 },
        { "a full hour lies on its row's top", 9, 20, QTime(12, 0), 9 * 60 },
        { "the first working hour", 9, 20, QTime(9, 15), 11 * 60 + 45 },
        { "the last working hour", 9, 20, QTime(20, 30), 30 },
        { "before the day", 9, 20, QTime(8, 30), std::nullopt },
        { "after the day", 9, 18, QTime(19, 0), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const DiaryGeometry g(row.start, row.end, 360);
        EXPECT_EQ(g.currentTimeLineY(row.time), row.y);
    }
}

TEST(DiaryGeometry, AllDayTasksAndTheTermShown)
{
    struct Row
    {
        const char *name;
        std::optional<QDateTime> termBegin;
        std::optional<QDateTime> termEnd;
        std::optional<QDateTime> customerBegin;
        std::optional<QDateTime> customerEnd;
        const char *begin;
        const char *end;
        bool allDay;
    };
    // The user's own term is shown when either of its dates is set; the customer's term is used
    // only when both own dates are empty. A task is all-day when it runs from midnight to exactly
    // 23:59:59, or when it lacks a begin or an end.
    const Row rows[] {
        { "own whole day", geometryUtc(2026, 3, 2, 0), geometryUtc(2026, 3, 2, 23, 59, 59), {}, {},
            "2026-03-02 00:00", "2026-03-02 23:59", true },
        { "ends at 23:59:00: timed", geometryUtc(2026, 3, 2, 0), geometryUtc(2026, 3, 2, 23, 59), {}, {},
            "2026-03-02 00:00", "2026-03-02 23:59", false },
        { "whole days across days", geometryUtc(2026, 3, 1, 0), geometryUtc(2026, 3, 3, 23, 59, 59), {}, {},
            "2026-03-01 00:00", "2026-03-03 23:59", true },
        { "the author's term only", {}, {}, geometryUtc(2026, 3, 2, 10), geometryUtc(2026, 3, 2, 11),
            "2026-03-02 10:00", "2026-03-02 11:00", false },
        { "own begin without end", geometryUtc(2026, 3, 2, 10), {}, geometryUtc(2026, 3, 2, 12),
            geometryUtc(2026, 3, 2, 13), "2026-03-02 10:00", "none", true },
        { "no term", {}, {}, {}, {}, "none", "none", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SDTaskListCellDataItem item;
        item.termBegin = row.termBegin;
        item.termEnd = row.termEnd;
        item.customerTermBegin = row.customerBegin;
        item.customerTermEnd = row.customerEnd;
        const auto begin = DiaryGeometry::gridBegin(item);
        const auto end = DiaryGeometry::gridEnd(item);
        EXPECT_EQ(text(begin), row.begin);
        EXPECT_EQ(text(end), row.end);
        EXPECT_EQ(DiaryGeometry::isFullDayTask(begin, end), row.allDay);
    }
}

TEST(DiaryGeometry, AllDayRowsStackOnA34PointPitch)
{
    const DiaryGeometry g(9, 20, 360);
    // Rows sit 10 in from each side and 4 below the strip's top, 34 apart, so row 2 starts at 4 +
    // 2 x 34 = 72.
    EXPECT_EQ(g.allDayRowRect(0), QRectF(10, 4, 340, 30));
    EXPECT_EQ(g.allDayRowRect(2), QRectF(10, 72, 340, 30));
    // The content height is the 34 pitch per row plus a 4-point margin, 3 x 34 + 4 = 106, and zero
    // when there are no rows.
    EXPECT_EQ(DiaryGeometry::allDayContentHeight(0), 0);
    EXPECT_EQ(DiaryGeometry::allDayContentHeight(3), 106);
}

} // namespace
} // namespace velmora::test
