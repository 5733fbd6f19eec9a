#pragma once

#include "ViewControllers/Task/Chat/ChatBubbleRow.h"
#include "ViewControllers/Task/Chat/ChatCellContext.h"
#include "ViewControllers/Task/Chat/ChatLayout.h"

#include <QRect>
#include <QString>

class QPainter;

namespace velmora {

// The bubble of one text message, in a task's chat and in a card's: a day header when the
// message opens a day, the author's name when the author changes, the avatar beside others'
// bubbles, the bubble (the user's own on the right) with its quote block, the text with its
// links and the time, which the quote button replaces while the pointer is over the bubble.
//
// It draws from a plain row value and the row above it, so both chats use it as it is; the
// chat table measures rows with height().
//
// Thread: GUI thread.
class MSDTaskMessageCell
{
public:
    MSDTaskMessageCell() = delete;

    static constexpr int kSideMargin = 12;
    static constexpr int kAvatarSize = 30;
    static constexpr int kBubbleLeftForOthers = kSideMargin + kAvatarSize + 8;
    static constexpr int kBubblePadding = 12;
    static constexpr int kTextTop = 6; // below the bubble's top or its quote block
    static constexpr int kTimeHeight = 14;
    static constexpr int kRadius = 10;

    struct Geometry
    {
        ChatLayout::MessageOffsets offsets;
        QRect dayHeader; // empty when not shown
        QRect author; // empty when not shown
        QRect avatar; // empty for own messages
        QRect bubble;
        QRect quoteBlock; // empty when no quote is named
        QRect text;
        QRect time; // where the time and, on hover, the quote button stand
    };

    // What the text shows: its own text, or the deleted marker unless revealed.
    static QString shownText(const ChatBubbleRow &row, bool revealed);
    // The row height (the chat table's rule) for a row `width` wide.
    static int height(const ChatBubbleRow &row, const ChatBubbleRow *previous, bool revealed,
        int width, const ChatCellContext &context);
    static Geometry geometry(const ChatBubbleRow &row, const ChatBubbleRow *previous,
        const ChatRowState &state, const QRect &rowRect, const ChatCellContext &context);
    static void paint(QPainter &painter, const QRect &rowRect, const ChatBubbleRow &row,
        const ChatBubbleRow *previous, const ChatRowState &state, const ChatCellContext &context);

    enum class Part { None, Body, QuoteBlock, QuoteButton, Link };
    struct Hit
    {
        Part part = Part::None;
        QString link;
    };
    // What a point of the row hits; the quote button counts only while hovered.
    static Hit hitTest(const ChatBubbleRow &row, const ChatBubbleRow *previous,
        const ChatRowState &state, const QRect &rowRect, const ChatCellContext &context,
        QPoint point);
};

} // namespace velmora
