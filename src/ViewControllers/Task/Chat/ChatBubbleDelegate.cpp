/*
 * Paints, measures and hit-tests chat rows for an item view. For each row it reads the row and the
 * row above it from the model, then hands them to one of three cell classes chosen by the row's
 * kind; all three share m_context. stateOf lays the view's hover over the model's state, so
 * painting and hit-testing see the same hover. heightFor takes a copy-free path when the model is
 * a ChatModel and falls back to role data for any other model. hitTest maps each cell's own part
 * enum onto the delegate's single Part enum.
 */
#include "ViewControllers/Task/Chat/ChatBubbleDelegate.h"

#include "ViewControllers/Task/Chat/ChatLayout.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCell.h"
#include "ViewControllers/Task/Chat/MSDTaskFileCellNew.h"
#include "ViewControllers/Task/Chat/MSDTaskMessageCell.h"
#include "ViewControllers/Task/Chat/ChatModel.h"

#include <QPainter>

namespace velmora {

ChatBubbleDelegate::ChatBubbleDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

ChatBubbleRow ChatBubbleDelegate::rowOf(const QModelIndex &index)
{
    // An index without RowRole data gives a default-constructed row, whose kind is Message.
    return index.data(ChatModel::RowRole).value<ChatBubbleRow>();
}

std::optional<ChatBubbleRow> ChatBubbleDelegate::previousOf(const QModelIndex &index)
{
    // The first row has nothing above it.
    if (index.row() == 0)
        return std::nullopt;
    return rowOf(index.siblingAtRow(index.row() - 1));
}

ChatRowState ChatBubbleDelegate::stateOf(const QModelIndex &index) const
{
    ChatRowState state = index.data(ChatModel::StateRole).value<ChatRowState>();
    // Without a hover function, the hover fields stay as the model stored them. With one, only the
    // row it names is hovered: e.g. {3, 0.4} makes row 3 hovered with alpha 0.4, and every other
    // row unhovered with alpha 0.
    if (hover) {
        const auto [row, alpha] = hover();
        state.hovered = row == index.row();
        state.hoverAlpha = state.hovered ? alpha : 0;
    }
    return state;
}

void ChatBubbleDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ChatBubbleRow row = rowOf(index);
    const std::optional<ChatBubbleRow> previous = previousOf(index);
    const ChatRowState state = stateOf(index);
    // Points into the local optional, so the pointer is valid only during this call.
    const ChatBubbleRow *above = previous ? &*previous : nullptr;
    switch (row.kind) {
    case ChatBubbleRow::Kind::Message:
        MSDTaskMessageCell::paint(*painter, option.rect, row, above, state, m_context);
        break;
    case ChatBubbleRow::Kind::File:
        MSDTaskFileCellNew::paint(*painter, option.rect, row, above, state, m_context);
        break;
    case ChatBubbleRow::Kind::OldFile:
        // Older file rows take no row above them.
        MSDTaskFileCell::paint(*painter, option.rect, row, state, m_context);
        break;
    }
}

int ChatBubbleDelegate::heightFor(const QModelIndex &index, int width) const
{
    // The task chat's own model hands its rows out without copies: a long chat is measured
    // row by row when it opens.
    if (const auto *model = qobject_cast<const ChatModel *>(index.model())) {
        const ChatBubbleRow *row = model->rowAt(index.row());
        if (!row)
            return 0;
        // Only a message can be revealed; a file row always passes false.
        return heightForRow(*row, model->previousOf(index.row()),
            row->kind == ChatBubbleRow::Kind::Message && model->isRevealed(row->uid), width);
    }
    // The fallback copies both rows through the roles, as paint does, and takes revealed from
    // StateRole.
    const ChatBubbleRow row = rowOf(index);
    const std::optional<ChatBubbleRow> previous = previousOf(index);
    const bool revealed = index.data(ChatModel::StateRole).value<ChatRowState>().revealed;
    return heightForRow(row, previous ? &*previous : nullptr, revealed, width);
}

int ChatBubbleDelegate::heightForRow(
    const ChatBubbleRow &row, const ChatBubbleRow *previous, bool revealed, int width) const
{
    switch (row.kind) {
    case ChatBubbleRow::Kind::Message:
        return MSDTaskMessageCell::height(row, previous, revealed, width, m_context);
    case ChatBubbleRow::Kind::File:
        return MSDTaskFileCellNew::height(row, previous, m_context);
    case ChatBubbleRow::Kind::OldFile:
        // An older file row has the same height at any width.
        return ChatLayout::kOldFileRowHeight;
    }
    // Reached only for a kind outside the enum.
    return ChatLayout::kOldFileRowHeight;
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The height is computed for the option's width, so message rows change height as the view is
    // resized.
    return QSize(option.rect.width(), heightFor(index, option.rect.width()));
}

ChatBubbleDelegate::Hit ChatBubbleDelegate::hitTest(
    const QModelIndex &index, const QRect &rowRect, QPoint point) const
{
    Hit hit;
    // An invalid index gives Part::None, an empty link and an empty slider.
    if (!index.isValid())
        return hit;
    const ChatBubbleRow row = rowOf(index);
    const std::optional<ChatBubbleRow> previous = previousOf(index);
    const ChatBubbleRow *above = previous ? &*previous : nullptr;
    const ChatRowState state = stateOf(index);
    switch (row.kind) {
    case ChatBubbleRow::Kind::Message: {
        const MSDTaskMessageCell::Hit h
            = MSDTaskMessageCell::hitTest(row, above, state, rowRect, m_context, point);
        // Only message cells report a link; other kinds leave it empty.
        hit.link = h.link;
        switch (h.part) {
        case MSDTaskMessageCell::Part::None: hit.part = Part::None; break;
        case MSDTaskMessageCell::Part::Body: hit.part = Part::Body; break;
        case MSDTaskMessageCell::Part::QuoteBlock: hit.part = Part::QuoteBlock; break;
        case MSDTaskMessageCell::Part::QuoteButton: hit.part = Part::QuoteButton; break;
        case MSDTaskMessageCell::Part::Link: hit.part = Part::Link; break;
        }
        return hit;
    }
    case ChatBubbleRow::Kind::File: {
        switch (MSDTaskFileCellNew::hitTest(row, above, state, rowRect, m_context, point)) {
        case MSDTaskFileCellNew::Part::None: hit.part = Part::None; break;
        case MSDTaskFileCellNew::Part::Body: hit.part = Part::Body; break;
        case MSDTaskFileCellNew::Part::QuoteButton: hit.part = Part::QuoteButton; break;
        case MSDTaskFileCellNew::Part::PlayButton: hit.part = Part::PlayButton; break;
        case MSDTaskFileCellNew::Part::Slider:
            hit.part = Part::Slider;
            // The track is filled only for a Slider hit, from the same geometry the cell draws
            // with, so a drag can be mapped onto it.
            hit.slider = MSDTaskFileCellNew::geometry(row, above, rowRect, m_context).slider;
            break;
        }
        return hit;
    }
    case ChatBubbleRow::Kind::OldFile:
        // Older file rows are hit-tested without state or context.
        switch (MSDTaskFileCell::hitTest(row, rowRect, point)) {
        case MSDTaskFileCell::Part::None: hit.part = Part::None; break;
        case MSDTaskFileCell::Part::Body: hit.part = Part::Body; break;
        case MSDTaskFileCell::Part::RemoveButton: hit.part = Part::RemoveButton; break;
        }
        return hit;
    }
    return hit;
}

} // namespace velmora
