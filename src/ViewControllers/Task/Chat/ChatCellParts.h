#pragma once

#include "ViewControllers/Task/Chat/ChatCellContext.h"

#include <QDateTime>
#include <QPainterPath>
#include <QRect>
#include <QString>

class QPainter;

namespace velmora {

// What the chat's bubbles draw alike: the day header, the author line, the bubble's outline
// with the author's top corner squared, the time and the quote button that replaces it.
//
// Thread: GUI thread.
class ChatCellParts
{
public:
    ChatCellParts() = delete;

    enum class SquareCorner { None, TopLeft, TopRight };

    static constexpr int kDayHeaderTop = 8;
    static constexpr int kDayHeaderHeight = 18;
    static constexpr int kAuthorHeight = 16;
    static constexpr int kQuoteButtonSize = 16;

    static void paintDayHeader(QPainter &painter, const QRect &rowRect, const QDateTime &date,
        const ChatCellContext &context);
    static QRect dayHeaderRect(const QRect &rowRect);
    static void paintAuthor(QPainter &painter, const QRect &rect, const QString &text, bool alignRight);
    static QPainterPath bubblePath(const QRectF &rect, qreal radius, SquareCorner square);
    // The time, or the quote button fading in over it while hovered.
    static void paintTimeOrQuoteButton(QPainter &painter, const QRect &timeRect, const QString &time,
        const ChatRowState &state, const QColor &timeColor);
    static QRect quoteButtonRect(const QRect &timeRect);
};

} // namespace velmora
