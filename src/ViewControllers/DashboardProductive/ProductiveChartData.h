#pragma once

#include "ViewControllers/DashboardProductive/ChartXAxisFormatter.h"
#include "ViewControllers/DashboardProductive/Period.h"
#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QStringList>

#include <array>

namespace velmora {

// What a row's chart shows, computed without widgets: ten points, each standing for a UTC
// day, an ISO week (Monday 00:00 up to the next Monday, half-open) or a calendar month, the
// last one holding today (T: the user's wall-clock day at 00:00 UTC); per point the employee's
// positive, negative and total figures of that day, week or month.
//
// Days step by 86,400 s and weeks by 604,800 s back from T; months step by calendar months
// (T's day of the month, or the month's last day when it is shorter). An employee without any
// dated entry gets no points at all.
//
// x values are seconds since 1970. The left axis runs from 0 to M = max(5, the largest total
// cut to an integer) + 2, with min(M, 10) labels.
//
// A value; any thread.
struct ProductiveChartData
{
    static constexpr int kPoints = 10;

    // Series in the order they are given to the chart.
    QList<QPointF> positive;
    QList<QPointF> negative;
    QList<QPointF> total;

    std::array<double, kPoints> xPositions {};
    QStringList xLabels;
    double xMin = 0;
    double xMax = 0;
    int maxY = 7;
    int leftAxisLabelCount = 7;

    // `wallNow`: the user's wall-clock now labelled UTC (Clock::wallClockNow).
    static ProductiveChartData build(const TableViewData &row, Period period,
        const QDateTime &wallNow, const QLocale &locale);

    // The smooth curve through `points` (ordered by x), sampled `steps` times per segment: a
    // monotone cubic, so between two points it never rises above the higher nor falls below the
    // lower one. A count never dips below zero between days, and the curve meets every point.
    static QList<QPointF> smoothCurve(const QList<QPointF> &points, int steps);

    // The [begin, end) UTC range a point at `x` counts.
    static std::pair<QDateTime, QDateTime> rangeOf(Period period, const QDateTime &x);
};

} // namespace velmora
