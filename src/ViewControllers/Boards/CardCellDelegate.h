#pragma once

#include "ViewControllers/Boards/StageCardsModel.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <functional>

namespace velmora {

// Paints a card row (the card cell): a rounded tile with the cover picture or colour strip, the
// title, the comment, the attachment row (move date, cost, files, chat) and the performer row,
// and the card's menu button (the table takes clicks on it through layout()).
//
// A new card's title is typed in the editor `editorFactory` makes (TextFieldItemEditor), laid
// over the title; the model is never written by it (the column's board stores the card).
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

    // Makes the title editor of a row; null: the row is not edited.
    std::function<QWidget *(QWidget *parent, const QModelIndex &index)> editorFactory;
    // The editor over the title of a row `rowRect`, as tall as the typed text needs.
    static QRect editorRect(const CardRow &row, const QRect &rowRect, const QWidget *editor);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
        const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};

} // namespace velmora
