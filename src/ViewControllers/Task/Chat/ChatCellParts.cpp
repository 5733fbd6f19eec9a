/*
 * Static drawing helpers shared by the bubble cells: the day header pill, the author line, the
 * bubble outline, and the time slot that the quote button can replace. Each paint function saves
 * and restores the painter, so the caller's pen, brush, font and opacity are unchanged afterwards.
 * Sizes come from the class constants, so a cell can reserve the same space when it measures a
 * row.
 */
#include "ViewControllers/Task/Chat/ChatCellParts.h"

#include "ViewControllers/Task/Chat/ChatIcons.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace velmora {

QRect ChatCellParts::dayHeaderRect(const QRect &rowRect)
{
    // The full row width, 8 px below the row's top and 18 px high.
    return QRect(rowRect.left(), rowRect.top() + kDayHeaderTop, rowRect.width(), kDayHeaderHeight);
}

void ChatCellParts::paintDayHeader(
    QPainter &painter, const QRect &rowRect, const QDateTime &date, const ChatCellContext &context)
{
    // context.now() is passed so the header text is worked out against the current year.
    const QString text = ChatLayout::dayHeaderText(date, context.locale, context.zone, context.now());
    const QFont font = ChatStyle::font(11, true);
    const QFontMetrics metrics(font);
    const QRect band = dayHeaderRect(rowRect);
    // 10 px of padding on each side: e.g. text 80 px wide gives a 100 px pill that starts 50 px
    // left of the band's centre.
    const int w = metrics.horizontalAdvance(text) + 20;
    const QRect pill(band.center().x() - w / 2, band.top(), w, band.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChatStyle::stripBackground());
    // A radius of half the height, 9 px for 18, gives fully round ends.
    painter.drawRoundedRect(pill, band.height() / 2.0, band.height() / 2.0);
    painter.setFont(font);
    painter.setPen(ChatStyle::secondaryText());
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
}

void ChatCellParts::paintAuthor(QPainter &painter, const QRect &rect, const QString &text, bool alignRight)
{
    const QFont font = ChatStyle::font(12, true);
    painter.save();
    painter.setFont(font);
    painter.setPen(ChatStyle::secondaryText());
    // Long names are cut to the rect's width with an ellipsis instead of spilling past it.
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignVCenter | (alignRight ? Qt::AlignRight : Qt::AlignLeft), elided);
    painter.restore();
}

QPainterPath ChatCellParts::bubblePath(const QRectF &r, qreal radius, SquareCorner square)
{
    // Drawn corner by corner: uniting a rounded rectangle with a square patch goes through
    // Qt's path clipper, which costs more than the rest of a bubble's painting.
    const qreal d = 2 * std::min(radius, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    // A zero radius or an empty rect gives a plain rectangle.
    if (d <= 0) {
        path.addRect(r);
        return path;
    }
    // The path runs clockwise from the top left; only a top corner can be squared, and both bottom
    // corners are always round.
    if (square == SquareCorner::TopLeft) {
        path.moveTo(r.topLeft());
    } else {
        path.moveTo(r.left(), r.top() + d / 2);
        path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    }
    if (square == SquareCorner::TopRight)
        path.lineTo(r.topRight());
    else
        path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 0, -90);
    path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 270, -90);
    path.closeSubpath();
    return path;
}

QRect ChatCellParts::quoteButtonRect(const QRect &timeRect)
{
    // A 16 px square at the time rect's right edge (the +1 accounts for QRect::right() being one
    // pixel inside), centred vertically on it.
    return QRect(timeRect.right() - kQuoteButtonSize + 1, timeRect.center().y() - kQuoteButtonSize / 2,
        kQuoteButtonSize, kQuoteButtonSize);
}

void ChatCellParts::paintTimeOrQuoteButton(QPainter &painter, const QRect &timeRect,
    const QString &time, const ChatRowState &state, const QColor &timeColor)
{
    painter.save();
    // While hovered, the time is not drawn at all; hoverAlpha fades the button in over its place.
    if (state.hovered) {
        painter.setOpacity(state.hoverAlpha);
        ChatIcons::paint(painter, quoteButtonRect(timeRect), QStringLiteral("quote"), ChatStyle::accent());
    } else {
        painter.setFont(ChatStyle::font(11));
        painter.setPen(timeColor);
        painter.drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, time);
    }
    painter.restore();
}

} // namespace velmora
