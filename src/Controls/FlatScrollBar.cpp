/*
 * Measures and paints the slim scroll bar through a private proxy style. Each bar installs its own
 * FlatScrollBarStyle, which holds a copy of the bar's Look; that style answers the scroll bar's
 * geometry queries with partRect and paints the groove and knob itself, passing every other
 * control to the base style. installVertical puts a bar into an item view and reconnects the
 * view's scroll handlers to it. knobRect asks the installed style, so hits and painting use the
 * same geometry.
 */
#include "Controls/FlatScrollBar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace velmora {

namespace {

QColor opaque(QColor colour)
{
    // Drops the alpha so each fill is a plain opaque colour, as Look promises.
    colour.setAlpha(255);
    return colour;
}

// The bar's measures and painting over the application's style: no arrows, the groove the whole
// bar, the knob as long as the page is to the whole.
class FlatScrollBarStyle : public QProxyStyle
{
public:
    explicit FlatScrollBarStyle(const FlatScrollBar::Look &look)
        : m_look(look)
    { }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // The thickness is the application style's; only the minimum knob length is this bar's
        // own.
        if (metric == PM_ScrollBarExtent)
            return QApplication::style()->pixelMetric(metric, option, widget);
        if (metric == PM_ScrollBarSliderMin)
            return FlatScrollBar::kMinimumKnobLength;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
        SubControl part, const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        // Only scroll-bar queries that carry a slider option get the arrowless geometry; anything
        // else goes to the base style.
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, part, widget);
        return FlatScrollBar::partRect(*bar, part);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        if (m_look.groove)
            painter->fillRect(bar->rect, opaque(*m_look.groove));
        else if (m_look.grooveFollowsBase)
            painter->fillRect(bar->rect, opaque(bar->palette.color(QPalette::Base)));
        // Nothing to scroll (maximum not above minimum): only the groove is painted, no knob.
        if (bar->maximum <= bar->minimum)
            return;
        const bool vertical = bar->orientation == Qt::Vertical;
        const int inset = FlatScrollBar::kKnobInset;
        QRect knob = subControlRect(control, option, SC_ScrollBarSlider, widget);
        // Inset across by kKnobInset and by one pixel at each end, so the drawn knob is slightly
        // smaller than the rectangle knobRect reports for hits.
        knob = vertical ? knob.adjusted(inset, 1, -inset, -1) : knob.adjusted(1, inset, -1, -inset);
        if (knob.isEmpty())
            return;
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider)
            && (bar->state & (State_Sunken | State_MouseOver));
        const QColor colour = opaque(active ? m_look.knobActive : m_look.knob);
        // A straight middle and two round ends across the knob's thickness; the ends overlap the
        // middle in the same colour. Only the ends are antialiased, and they are a few pixels.
        const int d = std::min(knob.width(), knob.height());
        // Example: a 6×80 vertical knob gives d 6 and a 6×74 middle starting 3 pixels down; the
        // 6-pixel circles at the top and bottom round off both ends.
        const QRect middle
            = vertical ? knob.adjusted(0, d / 2, 0, -d / 2) : knob.adjusted(d / 2, 0, -d / 2, 0);
        painter->save();
        if (!middle.isEmpty())
            painter->fillRect(middle, colour);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawEllipse(QRectF(knob.left(), knob.top(), d, d));
        if (vertical)
            painter->drawEllipse(QRectF(knob.left(), knob.bottom() + 1 - d, d, d));
        else
            painter->drawEllipse(QRectF(knob.right() + 1 - d, knob.top(), d, d));
        painter->restore();
    }

private:
    FlatScrollBar::Look m_look;
};

} // namespace

QRect FlatScrollBar::partRect(const QStyleOptionSlider &bar, QStyle::SubControl part)
{
    const QRect r = bar.rect;
    const bool vertical = bar.orientation == Qt::Vertical;
    const int length = vertical ? r.height() : r.width();
    // Computed in 64 bits so that maximum minus minimum cannot overflow for extreme int ranges.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int knob = length;
    int start = 0;
    if (range > 0 && length > 0) {
        const qint64 page = std::max(bar.pageStep, 1);
        // The knob length is length × page / (range + page). Example: length 400, range 900, page
        // 100 gives 40; a range of 9900 would give 4, which the clamp raises to 24, or to the
        // whole length when the bar is shorter than 24.
        knob = int(qint64(length) * page / (range + page));
        knob = std::clamp(knob, std::min(kMinimumKnobLength, length), length);
        // The knob travels over length − knob, so at the maximum position it ends flush with the
        // far end of the bar.
        start = QStyle::sliderPositionFromValue(
            bar.minimum, bar.maximum, bar.sliderPosition, length - knob, bar.upsideDown);
    }
    const auto span = [&](int from, int size) {
        return vertical ? QRect(r.left(), r.top() + from, r.width(), size)
                        : QRect(r.left() + from, r.top(), size, r.height());
    };
    switch (part) {
    case QStyle::SC_ScrollBarGroove:
        return r;
    case QStyle::SC_ScrollBarSlider:
        return span(start, knob);
    case QStyle::SC_ScrollBarSubPage:
        return span(0, start);
    case QStyle::SC_ScrollBarAddPage:
        return span(start + knob, length - start - knob);
    default:
        return {}; // no arrow buttons
    }
}

FlatScrollBar::Look FlatScrollBar::onWindowPicture()
{
    return { QColor(0xF4, 0xF4, 0xF6), QColor(0xD2, 0xD2, 0xD8), std::nullopt };
}

FlatScrollBar::FlatScrollBar(Look look, QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
    , m_look(std::move(look))
    , m_style(std::make_unique<FlatScrollBarStyle>(m_look))
{
    setObjectName(QStringLiteral("flatScrollBar"));
    // setStyle does not give the bar ownership of the style; m_style keeps it alive for as long as
    // the bar lives.
    setStyle(m_style.get());
}

FlatScrollBar *FlatScrollBar::installVertical(QAbstractItemView &view, Look look)
{
    return installVertical(view, new FlatScrollBar(std::move(look), &view));
}

FlatScrollBar *FlatScrollBar::installVertical(QAbstractItemView &view, FlatScrollBar *bar)
{
    view.setVerticalScrollBar(bar);
    // The view's handlers are protected slots: reachable by name only.
    QObject::connect(bar, SIGNAL(actionTriggered(int)), &view, SLOT(verticalScrollbarAction(int)));
    QObject::connect(bar, SIGNAL(valueChanged(int)), &view, SLOT(verticalScrollbarValueChanged(int)));
    return bar;
}

// The widget keeps its style in a guarded pointer: the style may go before the widget's base.
FlatScrollBar::~FlatScrollBar() = default;

QRect FlatScrollBar::knobRect() const
{
    // Filled from the bar's current value, range and page step, so the rectangle matches what the
    // bar is showing at the moment of the call.
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

} // namespace velmora
