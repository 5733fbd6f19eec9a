/*
 * Two lazily made style instances, one for card lists and one for the board's sideways bar,
 * replace only the scroll bar's geometry and painting. Every other control and metric goes to
 * VelmoraStyle, except the board bar's thickness. Geometry comes from FlatScrollBar::partRect, so
 * there are no arrow buttons. drawComplexControl paints with RoundedTile: for the board a faint
 * groove first and then the handle, for card lists the handle alone.
 */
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
// The board's bar: this thick, its handle and groove this wide and round.
constexpr int kBoardBarExtent = 14;
constexpr int kBoardHandleWidth = 8;
constexpr int kBoardHandleRadius = 4;

// The QPointer is set before reparenting; it turns null when the application deletes the style, so
// the next shared() or board() call builds a new one.
CardListScrollStyle *made(QPointer<CardListScrollStyle> &style, CardListScrollStyle *fresh)
{
    style = fresh;
    // Goes with the application, after the widgets that use it.
    style->setParent(QCoreApplication::instance());
    return style;
}

} // namespace

CardListScrollStyle &CardListScrollStyle::shared()
{
    // Each accessor has its own static, so the card-list style and the board style are never the
    // same instance.
    static QPointer<CardListScrollStyle> style;
    return style ? *style : *made(style, new CardListScrollStyle(false));
}

CardListScrollStyle &CardListScrollStyle::board()
{
    static QPointer<CardListScrollStyle> style;
    return style ? *style : *made(style, new CardListScrollStyle(true));
}

int CardListScrollStyle::pixelMetric(
    PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Only the board's bar is thicker; card lists keep the parent metric.
    if (m_board && metric == PM_ScrollBarExtent)
        return kBoardBarExtent;
    return VelmoraStyle::pixelMetric(metric, option, widget);
}

QRect CardListScrollStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
    SubControl subControl, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    // Other controls, or options that are not slider options, keep the parent's geometry.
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
    // With nothing to scroll, neither groove nor handle is painted.
    if (bar->maximum <= bar->minimum)
        return;
    const QRect slider = subControlRect(control, option, SC_ScrollBarSlider, widget);
    const bool vertical = bar->orientation == Qt::Vertical;
    const int across = vertical ? slider.width() : slider.height();
    const int width = m_board ? kBoardHandleWidth : kCardListHandleWidth;
    const int radius = m_board ? kBoardHandleRadius : kCardListHandleRadius;
    // Centres the handle across the bar, rounding down. A slider 12 across with card-list width 7
    // gives an inset of (12 - 7) / 2 = 2, so the handle comes out 8 wide. If the bar is narrower
    // than the width, the inset is 0.
    const int inset = std::max(0, (across - width) / 2);
    // Besides the side inset, 2 px are trimmed from each end along the bar.
    const auto inner = [&](const QRect &r) {
        return vertical ? r.adjusted(inset, 2, -inset, -2) : r.adjusted(2, inset, -2, -inset);
    };
    // The groove spans the whole bar rect and is painted before the handle so the handle lies on
    // top.
    if (m_board)
        RoundedTile::paint(*painter, inner(bar->rect), { QColor(0, 0, 0, 22), QColor(), 0, radius, 0.0 });
    // Darker only while the handle itself is the active part and held down.
    const bool pressed
        = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
    const QColor color = m_board ? QColor(0, 0, 0, pressed ? 170 : 125) : QColor(0, 0, 0, pressed ? 120 : 80);
    RoundedTile::paint(*painter, inner(slider), { color, QColor(), 0, radius, 0.0 });
}

} // namespace velmora
