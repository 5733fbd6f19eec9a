#pragma once

#include "ViewControllers/Task/Chat/ChatBubbleRow.h"
#include "ViewControllers/Task/Chat/ChatCellContext.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace velmora {

// Draws a chat's rows (the task chat's, and the card chat's with the same roles): messages
// with MSDTaskMessageCell, dated files with MSDTaskFileCellNew, older files with MSDTaskFileCell.
// Rows come from the model's RowRole and StateRole (ChatModel::Role); the row above decides
// day headers and author lines.
//
// Thread: GUI thread.
class ChatBubbleDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ChatBubbleDelegate(QObject *parent = nullptr);

    ChatCellContext &context() { return m_context; }
    const ChatCellContext &context() const { return m_context; }
    // The hovered row and the quote button's fade, from the view.
    std::function<std::pair<int, qreal>()> hover;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of the row at `index` in a view `width` wide.
    int heightFor(const QModelIndex &index, int width) const;
    int heightForRow(const ChatBubbleRow &row, const ChatBubbleRow *previous, bool revealed, int width) const;

    enum class Part { None, Body, QuoteBlock, QuoteButton, Link, PlayButton, Slider, RemoveButton };
    struct Hit
    {
        Part part = Part::None;
        QString link;
        QRect slider; // the slider's track, for a drag
    };
    Hit hitTest(const QModelIndex &index, const QRect &rowRect, QPoint point) const;

    static ChatBubbleRow rowOf(const QModelIndex &index);
    static std::optional<ChatBubbleRow> previousOf(const QModelIndex &index);
    ChatRowState stateOf(const QModelIndex &index) const;

private:
    ChatCellContext m_context;
};

} // namespace velmora
