/*
 * Hosts a tall dashboard row. Painting reuses the row painter for both parts over the whole
 * widget, and the chart child is kept on the layout's chart rectangle at each fill and each
 * resize.
 */
#include "ViewControllers/DashboardProductive/SDProductiveCellView.h"

#include "ViewControllers/DashboardProductive/ProductiveChartView.h"
#include "ViewControllers/DashboardProductive/ProductiveRowPainter.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

SDProductiveCellView::SDProductiveCellView(int row, bool animated, QWidget *parent)
    : QWidget(parent)
    , m_row(row)
    , m_chart(new ProductiveChartView(animated, this))
{
    setObjectName(QStringLiteral("SDProductiveCellView"));
    // The painter draws the row's background itself.
    setAutoFillBackground(false);
}

SDProductiveCellView::~SDProductiveCellView() = default;

void SDProductiveCellView::fill(const TableViewData &item, const ProductiveChartData &chart)
{
    m_item = item;
    // The chart is refilled before it is placed, and update() repaints the texts for the new item.
    m_chart->fill(chart);
    placeChart();
    update();
}

void SDProductiveCellView::collapsedDidClicked()
{
    Q_EMIT collapseClicked(m_row);
}

void SDProductiveCellView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ProductiveRowPainter::paintUpper(painter, rect(), m_item, font(), devicePixelRatioF());
    ProductiveRowPainter::paintDetails(painter, rect(), m_item, font(), devicePixelRatioF());
}

void SDProductiveCellView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChart();
}

void SDProductiveCellView::mouseReleaseEvent(QMouseEvent *event)
{
    // The layout is always the tall one, since this widget only shows tall rows; other releases go
    // to QWidget.
    if (event->button() == Qt::LeftButton
        && ProductiveRowPainter::layout(rect(), true).collapseButton.contains(
            event->position().toPoint())) {
        collapsedDidClicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SDProductiveCellView::placeChart()
{
    m_chart->setGeometry(ProductiveRowPainter::layout(rect(), true).chart);
}

} // namespace velmora
