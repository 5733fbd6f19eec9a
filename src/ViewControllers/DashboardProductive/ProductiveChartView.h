#pragma once

#include "ViewControllers/DashboardProductive/ProductiveChartData.h"

#include <QChartView>

class QAreaSeries;
class QSplineSeries;

namespace velmora {

// A row's line chart: the positive, negative and total series as splines with their points
// marked (radius 4, square line caps, no values written), each filled down to 0 in its colour;
// the x axis labels the ten points (ChartXAxisFormatter), the left axis runs 0..M; legend on
// top with round marks; no right axis, no zoom, no dragging. Filled once per build: the reveal
// animation (2.5 s) runs when the chart is filled, not on every paint.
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
    QList<QSplineSeries *> lines() const { return m_lines; }
    QList<QAreaSeries *> fills() const { return m_fills; }

private:
    bool m_animated;
    QList<QSplineSeries *> m_lines;
    QList<QAreaSeries *> m_fills;
};

} // namespace velmora
