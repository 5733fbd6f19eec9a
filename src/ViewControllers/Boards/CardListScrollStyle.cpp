#include "ViewControllers/Boards/CardListScrollStyle.h"

#include "Controls/FlatScrollBar.h"

#include "ViewControllers/Boards/RoundedTile.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSlider>

#include <algorithm>

namespace velmora {

namespace {

// The handle: this wide, its ends this round (its least length is the kit's flat bar's).
constexpr int kCardListHandleWidth = 7;
constexpr int kCardListHandleRadius = 2;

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
    return FlatScrollBar::partRect(*bar, subControl);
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
