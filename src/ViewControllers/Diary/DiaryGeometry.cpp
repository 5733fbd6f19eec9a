/*
 * Turns the working day's hours into grid coordinates and back, one point per minute, with y
 * counted upwards from the grid's bottom edge at B:00 and every date built from the day's UTC
 * midnight. dateAt and yAt convert in opposite directions between a height and a time. blockSpan
 * clamps a term to the day's grid edges, and blockRect flips that span into widget coordinates.
 * Hour rows, the current-time line and all-day rows come from the same hours and width. The static
 * helpers pick which of a task's terms is drawn, and whether it goes to the all-day strip.
 */
#include "ViewControllers/Diary/DiaryGeometry.h"

#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDTaskListCellDataItem.h"
#include "ViewControllers/Diary/DiaryConstants.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace velmora {

using namespace DiaryConstants;

namespace {

// Used when the constructor is given hours out of range or in reverse order.
constexpr int kDefaultStart = 9;
constexpr int kDefaultEnd = 20;

QDateTime midnight(const QDate &day)
{
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

} // namespace

DiaryGeometry::DiaryGeometry(int startHour, int endHour, double width)
    : m_start(startHour)
    , m_end(endHour)
    , m_width(width)
{
    // An end hour of 24, or a start of 10 with an end of 8, gives 9..20; a start above 23 fails
    // one of these checks too.
    if (startHour < 0 || endHour > 23 || endHour < startHour) {
        m_start = kDefaultStart;
        m_end = kDefaultEnd;
    }
}

DiaryGeometry DiaryGeometry::fromWorkTime(const WorkTime &workTime, double width)
{
    // The grid uses whole hours; the setting's minutes are not drawn.
    return DiaryGeometry(workTime.beginHour, workTime.endHour, width);
}

double DiaryGeometry::height() const
{
    // Both hours are inclusive: 9..20 gives 12 rows, 720 points.
    return (m_end - m_start + 1) * CELL_HEIGHT;
}

double DiaryGeometry::blockAreaWidth() const
{
    // A width of 400 leaves 348 points for the blocks.
    return m_width - rightMargin - timeColumnWidth;
}

QDateTime DiaryGeometry::gridTop(const QDate &day) const
{
    return midnight(day).addSecs(qint64(m_start) * 3600);
}

QDateTime DiaryGeometry::gridBottom(const QDate &day) const
{
    return midnight(day).addSecs(qint64(bottomHour()) * 3600);
}

std::optional<QDateTime> DiaryGeometry::dateAt(const QDate &day, double y) const
{
    if (!day.isValid() || !std::isfinite(y))
        return std::nullopt;
    // t is hours since the day's midnight: on a 9..20 grid (bottom 21:00), y = 90 gives t = 19.5,
    // that is 19:30; a y above 1260 gives t < 0.
    const double t = (bottomHour() * CELL_HEIGHT - y) / CELL_HEIGHT;
    if (t < 0)
        return std::nullopt;
    const qint64 hour = qint64(std::trunc(t));
    // The small allowance keeps a minute that floating point writes as 29.999... at 30.
    const qint64 minute = qint64(std::trunc((t - double(hour)) * 60 + 1e-7));
    // The clamp keeps a minute rounded up by the allowance inside its hour.
    return midnight(day).addSecs(hour * 3600 + std::min<qint64>(minute, 59) * 60);
}

std::optional<QDateTime> DiaryGeometry::dateAtWidgetY(const QDate &day, double widgetY) const
{
    return dateAt(day, flip(widgetY));
}

double DiaryGeometry::yAt(const QDate &day, const QDateTime &moment) const
{
    // Minutes from the moment up to the bottom edge: 19:30 on a grid ending at 21:00 gives 90, and
    // moments after the bottom edge give negative values.
    return double(moment.toUTC().secsTo(gridBottom(day))) / 60.0;
}

std::vector<DiaryGeometry::HourRow> DiaryGeometry::hourRows() const
{
    std::vector<HourRow> rows;
    for (int i = m_start; i <= m_end; ++i) {
        // k counts rows from the bottom, so k = 0 is hour E, covering y 0..60.
        const int k = i - m_start;
        HourRow row;
        row.hour = m_end - k;
        row.upper = QRectF(0, k * CELL_HEIGHT + CELL_HEIGHT / 2, m_width, CELL_HEIGHT / 2);
        row.lower = QRectF(0, k * CELL_HEIGHT, m_width, CELL_HEIGHT / 2);
        rows.push_back(row);
    }
    return rows;
}

std::optional<double> DiaryGeometry::currentTimeLineY(const QTime &wallClock) const
{
    if (!wallClock.isValid())
        return std::nullopt;
    const int h = wallClock.hour();
    const int m = wallClock.minute();
    if (h < m_start || h > m_end)
        return std::nullopt;
    // Minutes left until E+1:00, with seconds ignored: with E = 20, 20:15 gives 45.
    return (m_end - h) * CELL_HEIGHT + (60 - m) * CELL_HEIGHT / 60;
}

DiaryGeometry::BlockSpan DiaryGeometry::blockSpan(
    const QDate &day, const QDateTime &begin, const QDateTime &end) const
{
    const QDateTime top = gridTop(day);
    const QDateTime bottom = gridBottom(day);
    QDateTime b = begin.toUTC();
    QDateTime e = end.toUTC();
    const QDateTime dayStart = midnight(day);
    const QDateTime nextDay = midnight(day.addDays(1));
    if (isCarriedOver(day, b, e)) {
        // A term wholly on another day (an unfinished task carried over from an earlier one)
        // stands at its own times of day; one that ran past midnight ends with the day.
        b = dayStart.addMSecs(b.time().msecsSinceStartOfDay());
        e = dayStart.addMSecs(e.time().msecsSinceStartOfDay());
        // A carried-over term from 22:00 to 01:00 ends at this day's end instead of at 01:00.
        if (e < b)
            e = nextDay;
    }
    b = std::clamp(b, top, bottom);
    e = std::clamp(e, top, bottom);
    // An end before the begin becomes a zero-length span, which takes the short path below.
    if (e < b)
        e = b;
    const double minutes = double(b.msecsTo(e)) / 60000.0;
    BlockSpan span;
    // Above 29 minutes a term keeps its own length. On a 9..20 grid, 10:00-10:10 gets height 30
    // from y 660 down to 630, and 20:50-20:55 is lifted to y 0..30.
    if (minutes > minimumBlockHeight - 1) {
        span.height = minutes;
        span.y = yAt(day, e);
    } else {
        // Drawn half an hour high from its begin; at the grid's bottom it rises to stay inside.
        span.height = minimumBlockHeight;
        span.y = std::max(0.0, yAt(day, b) - minimumBlockHeight);
    }
    return span;
}

bool DiaryGeometry::isCarriedOver(const QDate &day, const QDateTime &begin, const QDateTime &end)
{
    return end.toUTC() < midnight(day) || begin.toUTC() >= midnight(day.addDays(1));
}

QRectF DiaryGeometry::blockRect(const BlockSpan &span, double x, double blockWidth) const
{
    // Span y 630, height 30 on a 720 grid: bottom edge at widget 90, frame 61..90; a zero height
    // gives an empty frame.
    const double frameHeight = std::max(0.0, span.height - 1);
    return QRectF(x, flip(span.y) - frameHeight, blockWidth, frameHeight);
}

QRectF DiaryGeometry::allDayRowRect(int row) const
{
    // Row 2 starts at 2 x 34 + 4 = 72, with a 10-point margin on both sides.
    return QRectF(allDayRowX, row * allDayRowPitch + allDayTopInset, m_width - 2 * allDayRowX,
        allDayRowHeight);
}

double DiaryGeometry::allDayContentHeight(int rows)
{
    return rows > 0 ? rows * allDayRowPitch + allDayTopInset : 0;
}

std::optional<QDateTime> DiaryGeometry::gridBegin(const SDTaskListCellDataItem &item)
{
    if (item.termBegin)
        return item.termBegin;
    return item.customerTermBegin;
}

std::optional<QDateTime> DiaryGeometry::gridEnd(const SDTaskListCellDataItem &item)
{
    const std::optional<QDateTime> begin = gridBegin(item);
    // When neither begin exists, both optionals are empty and compare equal, so the performer's
    // end is taken.
    if (begin == item.termBegin)
        return item.termEnd;
    return item.customerTermEnd;
}

bool DiaryGeometry::isFullDayTask(
    const std::optional<QDateTime> &begin, const std::optional<QDateTime> &end)
{
    // Missing or invalid times count as all-day.
    if (!begin || !end || !begin->isValid() || !end->isValid())
        return true;
    const QTime b = begin->toUTC().time();
    const QTime e = end->toUTC().time();
    // Seconds are compared but milliseconds are not, so an end at 23:59:00 gives a timed block.
    return b.hour() == 0 && b.minute() == 0 && b.second() == 0 && e.hour() == 23
        && e.minute() == 59 && e.second() == 59;
}

} // namespace velmora
