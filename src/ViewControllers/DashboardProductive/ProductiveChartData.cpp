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
    const int back = ProductiveChartData::kPoints - 1 - k;
    switch (period) {
    case Period::DAYS:
        return today.addDays(-back);
    case Period::WEEKS:
        return today.addDays(-7LL * back);
    case Period::MONTHS:
        return today.addMonths(-back);
    }
    return today;
}

// The first control points of a natural cubic spline in Bézier form (a tridiagonal solve).
QList<double> firstControlPoints(const QList<double> &rhs)
{
    const qsizetype n = rhs.size();
    QList<double> x(n);
    QList<double> tmp(n);
    double b = 2.0;
    x[0] = rhs[0] / b;
    for (qsizetype i = 1; i < n; ++i) {
        tmp[i] = 1 / b;
        b = (i < n - 1 ? 4.0 : 3.5) - tmp[i];
        x[i] = (rhs[i] - x[i - 1]) / b;
    }
    for (qsizetype i = 1; i < n; ++i)
        x[n - i - 1] -= tmp[n - i] * x[n - i];
    return x;
}

QPointF bezier(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p1,
    double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p1;
}

} // namespace

QList<QPointF> ProductiveChartData::splineOutline(const QList<QPointF> &points, int steps)
{
    const qsizetype n = points.size() - 1;
    if (n < 1 || steps < 1)
        return points;
    QList<QPointF> first(n);
    QList<QPointF> second(n);
    if (n == 1) {
        first[0] = (2 * points[0] + points[1]) / 3;
        second[0] = 2 * first[0] - points[0];
    } else {
        QList<double> rhsX(n);
        QList<double> rhsY(n);
        for (qsizetype i = 1; i < n - 1; ++i) {
            rhsX[i] = 4 * points[i].x() + 2 * points[i + 1].x();
            rhsY[i] = 4 * points[i].y() + 2 * points[i + 1].y();
        }
        rhsX[0] = points[0].x() + 2 * points[1].x();
        rhsY[0] = points[0].y() + 2 * points[1].y();
        rhsX[n - 1] = (8 * points[n - 1].x() + points[n].x()) / 2.0;
        rhsY[n - 1] = (8 * points[n - 1].y() + points[n].y()) / 2.0;
        const QList<double> xs = firstControlPoints(rhsX);
        const QList<double> ys = firstControlPoints(rhsY);
        for (qsizetype i = 0; i < n; ++i) {
            first[i] = QPointF(xs[i], ys[i]);
            second[i] = i < n - 1
                ? QPointF(2 * points[i + 1].x() - xs[i + 1], 2 * points[i + 1].y() - ys[i + 1])
                : QPointF((points[n].x() + xs[n - 1]) / 2, (points[n].y() + ys[n - 1]) / 2);
        }
    }
    QList<QPointF> outline;
    outline.reserve(n * steps + 1);
    outline.append(points[0]);
    for (qsizetype i = 0; i < n; ++i) {
        for (int s = 1; s <= steps; ++s)
            outline.append(bezier(points[i], first[i], second[i], points[i + 1], double(s) / steps));
    }
    return outline;
}

std::pair<QDateTime, QDateTime> ProductiveChartData::rangeOf(Period period, const QDateTime &x)
{
    const QDate day = x.toUTC().date();
    switch (period) {
    case Period::DAYS:
        return { utcMidnight(day), utcMidnight(day.addDays(1)) };
    case Period::WEEKS: {
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        return { utcMidnight(monday), utcMidnight(monday.addDays(7)) };
    }
    case Period::MONTHS: {
        const QDate first(day.year(), day.month(), 1);
        return { utcMidnight(first), utcMidnight(first.addMonths(1)) };
    }
    }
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

    int maximum = 5;
    if (!row.dateInfo.isEmpty()) {
        for (int k = 0; k < kPoints; ++k) {
            const double x = chart.xPositions[k];
            const auto [begin, end] = rangeOf(period, QDateTime::fromSecsSinceEpoch(qint64(x),
                QTimeZone::utc()));
            double positive = 0;
            double negative = 0;
            for (const TableViewData::DateInfo &point : row.dateInfo) {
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
    chart.leftAxisLabelCount = std::min(chart.maxY, 10);
    return chart;
}

} // namespace velmora
