#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace velmora {

// Paints a pick-list row from the model's roles: the collapse chevron, the icon (round for
// people), the title and the second line at their leading offsets, and the tick at the right.
// Rows are 32 points high and draw no selection: the tick is the only mark of a chosen item.
class MSDSelectViewCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int tickSize = 12;
    static constexpr int tickRight = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a row's collapse button sits, in the row's coordinates; empty when hidden.
    static QRect collapseButtonRect(const QRect &rowRect, const QModelIndex &index);
    // The second line in `width`: whole when it fits; an e-mail keeps its "@domain" whole and
    // shortens its name (or, with a domain too long for that, loses its middle), so the person
    // is still told apart; other texts lose their end.
    static QString elidedDetail(const QFontMetrics &metrics, const QString &text, int width);
    static QColor titleColor();
    static QColor detailColor();
    static QColor tickColor();
};

} // namespace velmora
