#pragma once

#include <QDate>
#include <QDateTime>
#include <QRectF>
#include <QTime>

#include <optional>
#include <vector>

namespace velmora {

struct SDTaskListCellDataItem;
struct WorkTime;

// The hour grid of the day planner as numbers: which hours it spans, where a time lies, which
// time a point shows, where a task's block and an all-day row go and where the current-time line
// runs. No widgets: the screen places its views from these values and the tests check them.
//
// The grid spans the working day's whole hours: its top edge is S:00, its bottom edge B:00 with
// B = E + 1, so it is (E - S + 1) x 60 points high, one point per minute. The values below work
// with y growing upwards from the grid's bottom edge ("y-up"); flip() turns such a y into a
// widget's y (growing downwards from the top) once, where views are placed.
//
// Times are wall-clock dates labelled UTC: hours, minutes and days are read in UTC whatever the
// user's time zone.
//
// A plain value; any thread.
class DiaryGeometry
{
public:
    // One hour of the grid, drawn as two half rows: the upper one carries the label "H:00" and
    // the half-hour line, the lower one the line of the next full hour at its bottom.
    struct HourRow
    {
        int hour = 0;
        QRectF upper; // y-up
        QRectF lower; // y-up
    };

    // Where a block stands vertically: its bottom edge (the end) in y-up and its height in points
    // (minutes). Its top edge (the begin) is y + height.
    struct BlockSpan
    {
        double y = 0;
        double height = 0;

        double top() const { return y + height; }
    };

    // `width` is the grid's width W. A working day that ends before it starts, or hours outside
    // 0..23, give the default day 09:00-20:00 (the settings editor never stores one).
    DiaryGeometry(int startHour = 9, int endHour = 20, double width = 0);
    static DiaryGeometry fromWorkTime(const WorkTime &workTime, double width);

    int startHour() const { return m_start; }
    int endHour() const { return m_end; }
    int bottomHour() const { return m_end + 1; }
    double width() const { return m_width; }
    // (E - S + 1) x 60.
    double height() const;
    // Q: the width the blocks share, right of the time column and left of the margin.
    double blockAreaWidth() const;

    // y-up to widget coordinates and back (the same operation).
    double flip(double y) const { return height() - y; }

    // The time at height y (y-up) on `day`: the hour and the minute truncated, seconds 0; the
    // bottom edge of a grid ending at 23:00 gives the next day's 00:00. None below 00:00 of
    // the day, which a point far above the grid would mean.
    std::optional<QDateTime> dateAt(const QDate &day, double y) const;
    // The same for a widget y (growing downwards).
    std::optional<QDateTime> dateAtWidgetY(const QDate &day, double widgetY) const;
    // y-up of a moment of `day` (any moment: outside the grid it lies outside 0..height()).
    double yAt(const QDate &day, const QDateTime &moment) const;

    // The hour rows from the lowest (hour E) up to hour S.
    std::vector<HourRow> hourRows() const;
    // The y-up of the current-time line for the wall-clock time of day: shown from the first to
    // the last working hour inclusive (S:00 to E:59); none outside.
    std::optional<double> currentTimeLineY(const QTime &wallClock) const;

    // The block of a term on `day`. Both ends are clamped, as dates, to the grid's top and bottom
    // edge of that day, so a task of several days, or one lying partly outside the working day,
    // covers the part of the grid it spans; an end before the begin counts as the begin. A term
    // wholly on another day (an overdue task the day's list carries over) is placed by its times
    // of day, then clamped the same way. A term shorter than 30 minutes is drawn 30 high from its
    // begin, and kept inside the grid.
    BlockSpan blockSpan(const QDate &day, const QDateTime &begin, const QDateTime &end) const;
    // A term wholly on another day than `day` (an unfinished task the day's list carries over):
    // its block stands at the term's times of day.
    static bool isCarriedOver(const QDate &day, const QDateTime &begin, const QDateTime &end);
    // A block's rectangle in widget coordinates: one point lower than its height, as a block's
    // frame is, standing on its bottom edge.
    QRectF blockRect(const BlockSpan &span, double x, double blockWidth) const;

    // The all-day strip: row n's rectangle (widget coordinates of the strip) and the height of
    // the strip's content for n rows (0 for none).
    QRectF allDayRowRect(int row) const;
    static double allDayContentHeight(int rows);

    // The term the grid shows for a task: the performer's begin, else the author's; the end from
    // the same term as the begin (the performer's when neither begin exists).
    static std::optional<QDateTime> gridBegin(const SDTaskListCellDataItem &item);
    static std::optional<QDateTime> gridEnd(const SDTaskListCellDataItem &item);
    // A task without a grid begin or end, or whose term reads 00:00:00 to 23:59:59 (UTC).
    static bool isFullDayTask(
        const std::optional<QDateTime> &begin, const std::optional<QDateTime> &end);

private:
    QDateTime gridTop(const QDate &day) const;
    QDateTime gridBottom(const QDate &day) const;

    int m_start;
    int m_end;
    double m_width;
};

} // namespace velmora
