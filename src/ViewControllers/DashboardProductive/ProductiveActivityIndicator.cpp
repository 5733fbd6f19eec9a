/*
 * Draws a grey ring with a darker arc that a timer turns step by step. startAnimation and
 * stopAnimation pair the widget's visibility with the timer, and isAnimating reads only the timer.
 */
#include "ViewControllers/DashboardProductive/ProductiveActivityIndicator.h"

#include "ViewControllers/DashboardProductive/DashboardMetrics.h"

#include <QPainter>
#include <QTimer>

namespace velmora {

namespace {
constexpr int kStepMs = 60;
constexpr int kStepDegrees = 30;
} // namespace

ProductiveActivityIndicator::ProductiveActivityIndicator(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("activityIndicator"));
    // The widget is fixed at the indicator's square size, so layouts never stretch the ring.
    setFixedSize(sizeHint());
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Each 60 ms tick adds 30°, so a full turn takes 12 ticks (720 ms); the modulo keeps the
        // angle in 0..330.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
    hide();
}

ProductiveActivityIndicator::~ProductiveActivityIndicator() = default;

void ProductiveActivityIndicator::startAnimation()
{
    show();
    m_timer->start();
}

void ProductiveActivityIndicator::stopAnimation()
{
    m_timer->stop();
    hide();
}

bool ProductiveActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

QSize ProductiveActivityIndicator::sizeHint() const
{
    return QSize(DashboardMetrics::kIndicatorSize, DashboardMetrics::kIndicatorSize);
}

void ProductiveActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(DashboardMetrics::gaugeTrackColor(), 2.5));
    p.drawEllipse(ring);
    p.setPen(QPen(DashboardMetrics::secondaryTextColor(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt arcs count sixteenths of a degree counter-clockwise from three o'clock, so negating the
    // angle makes the 100° arc travel clockwise as it grows.
    p.drawArc(ring, -m_angle * 16, 100 * 16);
}

} // namespace velmora
