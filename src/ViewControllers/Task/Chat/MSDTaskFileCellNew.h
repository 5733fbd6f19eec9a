#pragma once

#include "ViewControllers/Task/Chat/ChatBubbleRow.h"
#include "ViewControllers/Task/Chat/ChatCellContext.h"

#include <QRect>

class QPainter;

namespace velmora {

// The bubble of one attached file in a task's chat and a card's: a day header when a day
// begins, the uploader's name when the author changes, and, by the file's state, its icon, name
// and size (or the download's progress in place of the size), a downloaded picture alone as a
// preview, or a voice message's play button and slider with its position. The time stands at
// the bubble's corner until the pointer comes over the bubble, when the quote button replaces it.
// No avatar.
//
// It draws from a plain row value, so both chats use it; row heights follow ChatLayout.
//
// Thread: GUI thread.
class MSDTaskFileCellNew
{
public:
    MSDTaskFileCellNew() = delete;

    static constexpr int kSideMargin = 12;
    static constexpr int kBubbleWidth = 240;
    static constexpr int kBubbleHeight = 40;
    static constexpr int kRadius = 10;

    struct Geometry
    {
        QRect dayHeader;
        QRect author;
        QRect bubble; // the preview itself for a picture
        QRect icon;
        QRect title;
        QRect size; // the size text, a voice message's position, or the progress bar
        QRect time;
        QRect playButton; // voice messages
        QRect slider; // voice messages: the track
    };

    static int height(const ChatBubbleRow &row, const ChatBubbleRow *previous, const ChatCellContext &context);
    static Geometry geometry(const ChatBubbleRow &row, const ChatBubbleRow *previous,
        const QRect &rowRect, const ChatCellContext &context);
    static void paint(QPainter &painter, const QRect &rowRect, const ChatBubbleRow &row,
        const ChatBubbleRow *previous, const ChatRowState &state, const ChatCellContext &context);

    enum class Part { None, Body, QuoteButton, PlayButton, Slider };
    static Part hitTest(const ChatBubbleRow &row, const ChatBubbleRow *previous,
        const ChatRowState &state, const QRect &rowRect, const ChatCellContext &context, QPoint point);
    // The slider value (seconds) for a point over the slider of a message `duration` long.
    static double sliderValueAt(const QRect &slider, QPoint point, double duration);
};

} // namespace velmora
