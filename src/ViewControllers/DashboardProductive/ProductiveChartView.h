#pragma once

#include "ViewControllers/DashboardProductive/ProductiveChartData.h"

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QPointer>

class QAreaSeries;
class QLineSeries;
class QScatterSeries;
class QVariantAnimation;

namespace velmora {

// A row's line chart: the positive, negative and total series as smooth curves through their
// points (ProductiveChartData::smoothCurve: never below zero, never past a point), each point
// marked (radius 4), square line caps, no values written, each filled down to 0 in its colour;
// the x axis labels the ten points (ChartXAxisFormatter), the left axis runs 0..M; legend on
// top with round marks; no right axis, no zoom, no dragging.
//
// Filled once per build. The reveal (2.5 s) runs when the chart is filled, not on every paint:
// it uncovers the curves, their fills and their points together from left to right, so a point
// never shows before its curve has reached it.
//
// GUI thread.
class ProductiveChartView : public QChartView
{
    Q_OBJECT

public:
    explicit ProductiveChartView(bool animated, QWidget *parent = nullptr);
    ~ProductiveChartView() override;

    // Replaces the chart's series and axes.
    void fill(const ProductiveChartData &data);

    // In the order given to the chart: positive, negative, total.
    QList<QLineSeries *> lines() const { return m_lines; }
    QList<QScatterSeries *> dots() const { return m_dots; }
    QList<QAreaSeries *> fills() const { return m_fills; }

    // Shows the chart revealed up to `fraction` (0..1) of its x range; the reveal animation
    // steps it.
    void reveal(double fraction);
    bool isRevealing() const;

private:
    struct Curve
    {
        QList<QPointF> points;
        QList<QPointF> curve;
    };

    bool m_animated;
    QList<QLineSeries *> m_lines;
    QList<QScatterSeries *> m_dots;
    QList<QAreaSeries *> m_fills;
    QList<Curve> m_curves;
    double m_xMin = 0;
    double m_xMax = 0;
    QPointer<QVariantAnimation> m_reveal;
};

} // namespace velmora
