/*
 * Draws a row's chart from a ProductiveChartData. fill removes the previous series and axes and
 * builds a category x axis at the data's x positions and a 0..maxY value axis. It then adds three
 * fills, three lines and three dot series, each group in positive, negative, total order, and
 * keeps every series' raw points and smoothed curve in m_curves. reveal clips each curve at an x
 * limit and shows only the points up to it. fill calls reveal once with 1 when not animated;
 * otherwise it calls it with 0 and lets a QVariantAnimation step it from 0 to 1. Index i ties
 * m_curves, m_lines, m_fills and m_dots together, so all four must be filled in the same order.
 */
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
#include <QScatterSeries>
#include <QVariantAnimation>
#include <QValueAxis>

#include <cmath>

namespace velmora {

namespace {

// Samples per gap between two neighbouring points, passed to smoothCurve; a higher value makes a
// smoother drawn curve with more points per series.
constexpr int kCurveSteps = 12;

// One series' legend text key, looked up through SDLocalization, and the colour its fill, line and
// dots share.
struct SeriesStyle
{
    const char *labelKey;
    QColor color;
};

// setupChartDataEntry: one curve styled in its colour.
QLineSeries *styledLine(const QString &name, const QColor &color, QObject *parent)
{
    auto *line = new QLineSeries(parent);
    line->setName(name);
    QPen pen(color);
    pen.setWidthF(2);
    pen.setCapStyle(Qt::SquareCap);
    line->setPen(pen);
    line->setColor(color);
    line->setPointLabelsVisible(false);
    return line;
}

QScatterSeries *styledDots(const QColor &color, QObject *parent)
{
    auto *dots = new QScatterSeries(parent);
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    // The marker size is a diameter, so it is twice the point radius.
    dots->setMarkerSize(2.0 * DashboardMetrics::kChartPointRadius);
    dots->setColor(color);
    dots->setBorderColor(color);
    dots->setPointLabelsVisible(false);
    return dots;
}

// The part of `curve` up to x = limit, ending on the curve at the limit.
QList<QPointF> upTo(const QList<QPointF> &curve, double limit)
{
    QList<QPointF> part;
    for (qsizetype i = 0; i < curve.size(); ++i) {
        // Points at or left of the limit are taken whole.
        if (curve[i].x() <= limit) {
            part.append(curve[i]);
            continue;
        }
        // The first point past the limit is joined to the one before it by linear interpolation,
        // ending exactly at the limit: a=(0,2), b=(10,6), limit 5 gives t=0.5 and the end point
        // (5,4). If the very first point is already past the limit, nothing is added and the part
        // stays empty; equal x values are skipped so there is no division by zero.
        if (i > 0 && curve[i].x() > curve[i - 1].x()) {
            const QPointF &a = curve[i - 1];
            const QPointF &b = curve[i];
            const double t = (limit - a.x()) / (b.x() - a.x());
            part.append(QPointF(limit, a.y() + t * (b.y() - a.y())));
        }
        break;
    }
    return part;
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
    // The view and the chart share the row background, so the chart blends into its row.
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
    // The chart's own animations move each series on its own: the reveal below moves them
    // together.
    c->setAnimationOptions(QChart::NoAnimation);
}

ProductiveChartView::~ProductiveChartView() = default;

void ProductiveChartView::fill(const ProductiveChartData &data)
{
    // A reveal still running would keep stepping the series removed just below.
    if (m_reveal)
        m_reveal->stop();
    QChart *c = chart();
    // removeAllSeries deletes the series. removeAxis only gives up the chart's ownership, so each
    // axis is deleted here.
    c->removeAllSeries();
    for (QAbstractAxis *axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    // These lists now point at deleted series and must be emptied before they are rebuilt.
    m_lines.clear();
    m_dots.clear();
    m_fills.clear();
    m_curves.clear();
    m_xMin = data.xMin;
    m_xMax = data.xMax;

    auto *x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // A quarter step beyond the first and last points, so their marks show whole.
    const double pad = (data.xMax - data.xMin) / (ProductiveChartData::kPoints - 1) / 4;
    // For ten days 86,400 s apart the span is 777,600 s and the pad is 21,600 s.
    x->setRange(data.xMin - pad, data.xMax + pad);
    x->setStartValue(data.xMin);
    QStringList used;
    for (int k = 0; k < ProductiveChartData::kPoints; ++k) {
        // Category labels must be unique; a repeat (never expected) gets an invisible suffix.
        QString label = data.xLabels.value(k);
        while (used.contains(label))
            label += QChar(0x200B);
        used.append(label);
        // With labels placed on the value, each label sits at its point's x, the end of its
        // category.
        x->append(label, data.xPositions[std::size_t(k)]);
    }
    x->setGridLineVisible(true);
    auto *y = new QValueAxis;
    y->setRange(0, data.maxY);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    // Tick spacing is maxY over the label count rounded up, never below 1: maxY 12 with 10 labels
    // gives 2, so the ticks are 0, 2, …, 12.
    y->setTickInterval(std::max(1.0, std::ceil(double(data.maxY) / data.leftAxisLabelCount)));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);

    // The same order as `points` and as the line and dot loops below, so index i means one figure
    // everywhere.
    const SeriesStyle styles[] = {
        { "STR_POSITIVE_CHART_LABEL", DashboardMetrics::goodColor() },
        { "STR_NEGATIVE_CHART_LABEL", DashboardMetrics::badColor() },
        { "STR_SUMM_CHART_LABEL", DashboardMetrics::normalColor() },
    };
    const QList<QPointF> *points[] = { &data.positive, &data.negative, &data.total };
    auto attach = [&](QAbstractSeries *series) {
        c->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    for (int i = 0; i < 3; ++i) {
        // reveal reads from these copies, not from `data`, which the caller may discard after
        // fill.
        m_curves.append({ *points[i], ProductiveChartData::smoothCurve(*points[i], kCurveSteps) });
        // The fill first, so every line draws over all fills.
        auto *area = new QAreaSeries(new QLineSeries);
        // The area does not own its outline; it goes with the area.
        area->upperSeries()->setParent(area);
        // The fill uses the series colour made translucent.
        QColor fillColor = styles[i].color;
        fillColor.setAlpha(DashboardMetrics::kChartFillAlpha);
        area->setBrush(fillColor);
        area->setPen(Qt::NoPen);
        attach(area);
        m_fills.append(area);
    }
    for (int i = 0; i < 3; ++i) {
        QLineSeries *line = styledLine(
            SDLocalization::localizedStringForKey(QString::fromLatin1(styles[i].labelKey)),
            styles[i].color, c);
        attach(line);
        m_lines.append(line);
    }
    // The dots are added last, so they are drawn over the lines.
    for (int i = 0; i < 3; ++i) {
        QScatterSeries *dots = styledDots(styles[i].color, c);
        attach(dots);
        m_dots.append(dots);
    }
    // The legend names the three curves only.
    for (QAbstractSeries *series : c->series()) {
        // Only the three plain line series keep their markers; the fills' and dots' markers are
        // hidden.
        if (qobject_cast<QLineSeries *>(series) && !qobject_cast<QScatterSeries *>(series))
            continue;
        for (QLegendMarker *marker : c->legend()->markers(series))
            marker->setVisible(false);
    }

    if (!m_animated) {
        // Without animation the whole chart shows at once.
        reveal(1);
        return;
    }
    // The chart starts at x = xMin rather than showing the old data or the whole curve before the
    // first animation step.
    reveal(0);
    // Started with DeleteWhenStopped, the animation deletes itself when it ends, and the QPointer
    // m_reveal then reads null.
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(DashboardMetrics::kChartAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { reveal(value.toDouble()); });
    m_reveal = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProductiveChartView::reveal(double fraction)
{
    // Exactly the last point at the end, whatever the rounding of the steps.
    const double limit = fraction >= 1 ? m_xMax + 1 : m_xMin + fraction * (m_xMax - m_xMin);
    // Before the first fill all the lists are empty, so nothing happens.
    for (qsizetype i = 0; i < m_curves.size() && i < m_lines.size(); ++i) {
        const QList<QPointF> curve = upTo(m_curves[i].curve, limit);
        // The line and its fill's outline get the same clipped curve, so the fill's edge follows
        // the line.
        m_lines[i]->replace(curve);
        m_fills[i]->upperSeries()->replace(curve);
        QList<QPointF> shown;
        // Dots come from the raw points, so a point appears only once the curve has reached it.
        for (const QPointF &point : m_curves[i].points)
            if (point.x() <= limit)
                shown.append(point);
        m_dots[i]->replace(shown);
    }
}

bool ProductiveChartView::isRevealing() const
{
    // False before any fill, after the reveal has finished (the pointer is null by then) or while
    // it is stopped.
    return m_reveal && m_reveal->state() == QAbstractAnimation::Running;
}

} // namespace velmora
