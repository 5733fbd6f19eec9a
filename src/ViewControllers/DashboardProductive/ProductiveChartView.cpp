#include "ViewControllers/DashboardProductive/ProductiveChartView.h"

#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/DashboardProductive/DashboardMetrics.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QSplineSeries>
#include <QValueAxis>

#include <cmath>

namespace velmora {

namespace {

constexpr int kFillSteps = 12;

struct SeriesStyle
{
    const char *labelKey;
    QColor color;
};

// setupChartDataEntry: one series styled in its colour.
QSplineSeries *styledLine(const QString &name, const QColor &color, QObject *parent)
{
    auto *line = new QSplineSeries(parent);
    line->setName(name);
    QPen pen(color);
    pen.setWidthF(2);
    pen.setCapStyle(Qt::SquareCap);
    line->setPen(pen);
    line->setColor(color);
    line->setPointsVisible(true);
    line->setMarkerSize(2.0 * DashboardMetrics::kChartPointRadius);
    line->setPointLabelsVisible(false);
    return line;
}

} // namespace

ProductiveChartView::ProductiveChartView(bool animated, QWidget *parent)
    : QChartView(parent)
    , m_animated(animated)
{
    setObjectName(QStringLiteral("chart"));
    setRenderHint(QPainter::Antialiasing, true);
    setRubberBand(QChartView::NoRubberBand);
    setInteractive(false);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(DashboardMetrics::rowBackground());
    QChart *c = chart();
    // The chart's background fills the view: no inset band around it.
    c->layout()->setContentsMargins(0, 0, 0, 0);
    c->setBackgroundRoundness(0);
    c->setBackgroundBrush(DashboardMetrics::rowBackground());
    c->setMargins(QMargins(4, 4, 4, 4));
    c->legend()->setVisible(true);
    c->legend()->setAlignment(Qt::AlignTop);
    c->legend()->setMarkerShape(QLegend::MarkerShapeCircle);
    c->setAnimationDuration(DashboardMetrics::kChartAnimationMs);
    c->setAnimationOptions(QChart::NoAnimation);
}

ProductiveChartView::~ProductiveChartView() = default;

void ProductiveChartView::fill(const ProductiveChartData &data)
{
    QChart *c = chart();
    // Off while the old series go, on before the new ones come: the reveal runs once per fill.
    c->setAnimationOptions(QChart::NoAnimation);
    c->removeAllSeries();
    for (QAbstractAxis *axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    m_lines.clear();
    m_fills.clear();
    if (m_animated)
        c->setAnimationOptions(QChart::SeriesAnimations);

    auto *x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // A quarter step beyond the first and last points, so their marks show whole.
    const double pad = (data.xMax - data.xMin) / (ProductiveChartData::kPoints - 1) / 4;
    x->setRange(data.xMin - pad, data.xMax + pad);
    x->setStartValue(data.xMin);
    QStringList used;
    for (int k = 0; k < ProductiveChartData::kPoints; ++k) {
        // Category labels must be unique; a repeat (never expected) gets an invisible suffix.
        QString label = data.xLabels.value(k);
        while (used.contains(label))
            label += QChar(0x200B);
        used.append(label);
        x->append(label, data.xPositions[std::size_t(k)]);
    }
    x->setGridLineVisible(true);
    auto *y = new QValueAxis;
    y->setRange(0, data.maxY);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(std::max(1.0, std::ceil(double(data.maxY) / data.leftAxisLabelCount)));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);

    const SeriesStyle styles[] = {
        { "STR_POSITIVE_CHART_LABEL", DashboardMetrics::goodColor() },
        { "STR_NEGATIVE_CHART_LABEL", DashboardMetrics::badColor() },
        { "STR_SUMM_CHART_LABEL", DashboardMetrics::normalColor() },
    };
    const QList<QPointF> *points[] = { &data.positive, &data.negative, &data.total };
    for (int i = 0; i < 3; ++i) {
        const QColor color = styles[i].color;
        // The fill first, so every line draws over all fills.
        auto *outline = new QLineSeries;
        outline->append(ProductiveChartData::splineOutline(*points[i], kFillSteps));
        auto *area = new QAreaSeries(outline);
        // The area does not own its outline; it goes with the area.
        outline->setParent(area);
        QColor fillColor = color;
        fillColor.setAlpha(DashboardMetrics::kChartFillAlpha);
        area->setBrush(fillColor);
        area->setPen(Qt::NoPen);
        c->addSeries(area);
        area->attachAxis(x);
        area->attachAxis(y);
        m_fills.append(area);
    }
    for (int i = 0; i < 3; ++i) {
        QSplineSeries *line = styledLine(
            SDLocalization::localizedStringForKey(QString::fromLatin1(styles[i].labelKey)),
            styles[i].color, c);
        line->append(*points[i]);
        c->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
        m_lines.append(line);
    }
    // The legend names the three lines only.
    for (QAreaSeries *area : std::as_const(m_fills)) {
        for (QLegendMarker *marker : c->legend()->markers(area))
            marker->setVisible(false);
    }
}

} // namespace velmora
