#pragma once

#include "ViewControllers/Task/Chat/ChatBubbleRow.h"
#include "ViewControllers/Task/Chat/ChatCellContext.h"

#include <QRect>
#include <QString>

class QPainter;

namespace velmora {

// The one-line row of an attachment without a creation date (links made before chats had
// dates): the thumbnail or a paper clip, the file name, and below it the uploader, the size and
// a downloaded mark, or the download's progress; other people's rows show the uploader's photo,
// the user's own rows a remove button. 44 points high.
//
// Thread: GUI thread.
class MSDTaskFileCell
{
public:
    MSDTaskFileCell() = delete;

    struct Geometry
    {
        QRect icon;
        QRect title;
        QRect creatorPhoto; // other people's rows
        QRect subtitle; // or the progress bar
        QRect removeButton; // own rows
    };

    // "<uploader>, <size>" and, when downloaded, " (<downloaded>)".
    static QString subtitle(const ChatBubbleRow &row);
    static Geometry geometry(const ChatBubbleRow &row, const QRect &rowRect);
    static void paint(QPainter &painter, const QRect &rowRect, const ChatBubbleRow &row,
        const ChatRowState &state, const ChatCellContext &context);

    enum class Part { None, Body, RemoveButton };
    static Part hitTest(const ChatBubbleRow &row, const QRect &rowRect, QPoint point);
};

} // namespace velmora
