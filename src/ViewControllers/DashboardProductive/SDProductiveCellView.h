#pragma once

#include "ViewControllers/DashboardProductive/Period.h"
#include "ViewControllers/DashboardProductive/ProductiveChartData.h"
#include "ViewControllers/DashboardProductive/TableViewData.h"

#include <QWidget>

namespace velmora {

class ProductiveChartView;

// A dashboard row in its tall form: the short form's upper part and the detail column, drawn by
// ProductiveRowPainter, and the chart beside them. The list shows one over every tall row; a
// refill replaces everything it shows, so nothing of an earlier employee survives in it.
//
// GUI thread.
class SDProductiveCellView : public QWidget
{
    Q_OBJECT

public:
    SDProductiveCellView(int row, bool animated, QWidget *parent = nullptr);
    ~SDProductiveCellView() override;

    // Fills the row; the chart is rebuilt (and its reveal animation starts) here, not per paint.
    void fill(const TableViewData &item, const ProductiveChartData &chart);

    int row() const { return m_row; }
    const TableViewData &item() const { return m_item; }
    ProductiveChartView *chart() const { return m_chart; }

    // The switch's action: asks the window to flip this row.
    void collapsedDidClicked();

Q_SIGNALS:
    void collapseClicked(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeChart();

    int m_row;
    TableViewData m_item;
    ProductiveChartView *m_chart;
};

} // namespace velmora
