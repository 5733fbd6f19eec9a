#pragma once

#include <QStyledItemDelegate>

namespace velmora {

// Paints a dashboard row's short form from the model's RowRole (ProductiveRowPainter) and
// reports a click on its switch. Tall rows are covered by their own widget (SDProductiveCellView).
//
// GUI thread.
class SDProductiveCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SDProductiveCellDelegate(QObject *parent = nullptr);
    ~SDProductiveCellDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

Q_SIGNALS:
    void collapseClicked(int row);
};

} // namespace velmora
