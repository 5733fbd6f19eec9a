#include "ViewControllers/Boards/CardListScrollStyle.h"

#include "ViewControllers/Boards/RoundedTile.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSlider>

#include <algorithm>

namespace velmora {

namespace {

// The handle: this wide, its ends this round, never shorter than this.
constexpr int kCardListHandleWidth = 7;
constexpr int kCardListHandleRadius = 2;
constexpr int kCardListHandleMinimum = 24;

} // namespace

CardListScrollStyle &CardListScrollStyle::shared()
{
    static QPointer<CardListScrollStyle> style;
    if (!style) {
        style = new CardListScrollStyle;
        // Goes with the application, after the widgets that use it.
        style->setParent(QCoreApplication::instance());
    }
    return *style;
}

QRect CardListScrollStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
    SubControl subControl, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return VelmoraStyle::subControlRect(control, option, subControl, widget);
    // No arrows: the groove is the whole bar and the handle moves along all of it.
    const QRect groove = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? groove.height() : groove.width();
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    if (range > 0)
        handle = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
    handle = std::clamp(handle, std::min(kCardListHandleMinimum, length), length);
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
        length - handle, bar->upsideDown);
    const QRect slider = vertical ? QRect(groove.left(), groove.top() + start, groove.width(), handle)
                                  : QRect(groove.left() + start, groove.top(), handle, groove.height());
    switch (subControl) {
    case SC_ScrollBarGroove:
        return groove;
    case SC_ScrollBarSlider:
        return slider;
    case SC_ScrollBarSubPage:
        return vertical ? QRect(groove.left(), groove.top(), groove.width(), start)
                        : QRect(groove.left(), groove.top(), start, groove.height());
    case SC_ScrollBarAddPage:
        return vertical ? QRect(groove.left(), slider.bottom() + 1, groove.width(),
                              groove.bottom() - slider.bottom())
                        : QRect(slider.right() + 1, groove.top(), groove.right() - slider.right(),
                              groove.height());
    default:
        return {};
    }
}

void CardListScrollStyle::drawComplexControl(ComplexControl control,
    const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        VelmoraStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum)
        return;
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    const bool vertical = bar->orientation == Qt::Vertical;
    const int across = vertical ? slider.width() : slider.height();
    const int inset = std::max(0, (across - kCardListHandleWidth) / 2);
    const QRect handle = vertical ? slider.adjusted(inset, 2, -inset, -2)
                                  : slider.adjusted(2, inset, -2, -inset);
    const bool pressed
        = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
    const QColor color(0, 0, 0, pressed ? 120 : 80);
    RoundedTile::paint(*painter, handle, { color, QColor(), 0, kCardListHandleRadius, 0.0 });
}

} // namespace velmora
