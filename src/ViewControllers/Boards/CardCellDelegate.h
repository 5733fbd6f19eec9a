#pragma once

#include "ViewControllers/Boards/StageCardsModel.h"

#include <QRect>
#include <QStyledItemDelegate>


namespace velmora {

// Paints a card row (the card cell): a rounded tile with the cover picture or colour strip, the
// title, the comment, the attachment row (move date, cost, files, chat) and the performer row,
// and the card's menu button (the table takes clicks on it through layout()).
//
// GUI thread only.
class CardCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Where the parts of one card lie in its row.
    struct Layout
    {
        QRect tile;
        QRect cover;
        QRect title;
        QRect menu;
        QRect comment;
        QRect attachments;
        QRect performer;
    };

    explicit CardCellDelegate(QObject *parent = nullptr);

    // The row's text heights are the ones measured when the row was made.
    static Layout layout(const CardRow &row, const QRect &rowRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace velmora
