/*
 * Builds one row's chart: kPoints x positions stepping back from today's UTC midnight by days,
 * weeks or months, with their axis labels. For each position it sums the positive, negative and
 * total values of the row's dated entries that fall in that position's UTC day, ISO week or month,
 * and it sets the y-axis size. smoothCurve separately turns a series into a monotone cubic curve
 * for drawing.
 */
#include "ViewControllers/DashboardProductive/ProductiveChartData.h"

#include <QTimeZone>

#include <algorithm>
#include <climits>
#include <cmath>

namespace velmora {

namespace {

QDateTime utcMidnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0), QTimeZone::utc());
}

QDateTime pointInstant(Period period, const QDateTime &today, int k)
{
    // The last index (k = kPoints − 1) is today itself; each smaller k steps one more period back.
    const int back = ProductiveChartData::kPoints - 1 - k;
    switch (period) {
    case Period::DAYS:
        return today.addDays(-back);
    case Period::WEEKS:
        return today.addDays(-7LL * back);
    case Period::MONTHS:
        // addMonths clamps to the month's last valid day, so 31 March stepped back one month lands
        // on the last day of February.
        return today.addMonths(-back);
    }
    return today;
}

} // namespace

QList<QPointF> ProductiveChartData::smoothCurve(const QList<QPointF> &points, int steps)
{
    const qsizetype n = points.size();
    // With fewer than two points or no steps there is no curve to interpolate, so the input comes
    // back unchanged.
    if (n < 2 || steps < 1)
        return points;
    // Slopes of the segments, then at the points: zero at a peak, a valley or beside a flat
    // segment, else the weighted harmonic mean of the two segments' slopes, which keeps each
    // segment's cubic within its two ends (Fritsch and Butland).
    QList<double> h(n - 1);
    QList<double> delta(n - 1);
    for (qsizetype k = 0; k + 1 < n; ++k) {
        h[k] = points[k + 1].x() - points[k].x();
        // A zero-width or reversed segment gets slope 0, which avoids a division by zero.
        delta[k] = h[k] > 0 ? (points[k + 1].y() - points[k].y()) / h[k] : 0;
    }
    QList<double> m(n, 0.0);
    // Each end tangent takes the slope of its only segment.
    m[0] = delta[0];
    m[n - 1] = delta[n - 2];
    for (qsizetype k = 1; k + 1 < n; ++k) {
        if (delta[k - 1] * delta[k] <= 0 || h[k - 1] <= 0 || h[k] <= 0)
            continue;
        // Example: with equal widths of 1 and slopes 1 and 3, m = 3·2 / (3/1 + 3/3) = 6/4 = 1.5,
        // which lies between the two slopes and is pulled toward the smaller one.
        m[k] = 3 * (h[k - 1] + h[k])
            / ((2 * h[k] + h[k - 1]) / delta[k - 1] + (h[k] + 2 * h[k - 1]) / delta[k]);
    }
    QList<QPointF> curve;
    // Each segment adds `steps` points after the shared first one: 3 points with steps 4 give 9.
    curve.reserve((n - 1) * steps + 1);
    curve.append(points[0]);
    for (qsizetype k = 0; k + 1 < n; ++k) {
        const QPointF &p0 = points[k];
        const QPointF &p1 = points[k + 1];
        for (int s = 1; s <= steps; ++s) {
            const double t = double(s) / steps;
            const double t2 = t * t;
            const double t3 = t2 * t;
            // These are the cubic Hermite basis terms; the tangents are scaled by the segment
            // width h because t runs 0..1.
            const double y = (2 * t3 - 3 * t2 + 1) * p0.y() + (t3 - 2 * t2 + t) * h[k] * m[k]
                + (-2 * t3 + 3 * t2) * p1.y() + (t3 - t2) * h[k] * m[k + 1];
            // At s == steps the segment's own end y is used, so floating drift never moves a data
            // point.
            curve.append(QPointF(p0.x() + t * h[k], s == steps ? p1.y() : y));
        }
    }
    return curve;
}

std::pair<QDateTime, QDateTime> ProductiveChartData::rangeOf(Period period, const QDateTime &x)
{
    // Converting to UTC first keeps every bucket bounded by UTC midnights, whatever zone x is
    // given in.
    const QDate day = x.toUTC().date();
    switch (period) {
    case Period::DAYS:
        return { utcMidnight(day), utcMidnight(day.addDays(1)) };
    case Period::WEEKS: {
        // dayOfWeek runs from 1 (Monday) to 7, so a Sunday steps back 6 days; the range is
        // half-open, [Monday, next Monday).
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        return { utcMidnight(monday), utcMidnight(monday.addDays(7)) };
    }
    case Period::MONTHS: {
        const QDate first(day.year(), day.month(), 1);
        return { utcMidnight(first), utcMidnight(first.addMonths(1)) };
    }
    }
    // This is reached only by a value outside the listed cases, and it gives that day's range.
    return { utcMidnight(day), utcMidnight(day.addDays(1)) };
}

ProductiveChartData ProductiveChartData::build(const TableViewData &row, Period period,
    const QDateTime &wallNow, const QLocale &locale)
{
    ProductiveChartData chart;
    const QDateTime today = utcMidnight(wallNow.toUTC().date());
    ChartXAxisFormatter formatter;
    formatter.dateFormatter = ChartXAxisFormatter::DateFormatter { period, locale };
    for (int k = 0; k < kPoints; ++k) {
        const double x = double(pointInstant(period, today, k).toSecsSinceEpoch());
        chart.xPositions[k] = x;
        chart.xLabels.append(formatter.stringForValue(x));
    }
    chart.xMin = chart.xPositions.front();
    chart.xMax = chart.xPositions.back();

    // The y-axis reaches at least 5 (maxY 7), even for a row with no entries; larger totals raise
    // it.
    int maximum = 5;
    // With no dated entries the three series stay empty, though the positions and labels are still
    // filled.
    if (!row.dateInfo.isEmpty()) {
        for (int k = 0; k < kPoints; ++k) {
            const double x = chart.xPositions[k];
            const auto [begin, end] = rangeOf(period, QDateTime::fromSecsSinceEpoch(qint64(x),
                QTimeZone::utc()));
            double positive = 0;
            double negative = 0;
            for (const TableViewData::DateInfo &point : row.dateInfo) {
                // The end is excluded, so an entry at exactly the next midnight counts in one
                // bucket only.
                if (point.date >= begin && point.date < end) {
                    positive += point.positive;
                    negative += point.negative;
                }
            }
            const double total = positive + negative;
            chart.positive.append({ x, positive });
            chart.negative.append({ x, negative });
            chart.total.append({ x, total });
            if (std::isfinite(total) && total > maximum)
                maximum = total >= double(INT_MAX - 2) ? INT_MAX - 2 : int(std::trunc(total));
        }
    }
    chart.maxY = maximum + 2;
    // There are at most 10 left-axis labels; the smallest axis (maxY 7) gets 7.
    chart.leftAxisLabelCount = std::min(chart.maxY, 10);
    return chart;
}

} // namespace velmora
