#pragma once

#include <QStyledItemDelegate>

namespace velmora {

// Paints one swatch of the colour grid: a 30 × 30 square of the item's colour with corners of
// radius 4 and a border of width 2, black with a tick when the item is chosen, clear otherwise.
class MSDColorsCollectionViewItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int swatchSize = 30;
    static constexpr int spacing = 6;
    static constexpr int cornerRadius = 4;
    static constexpr int borderWidth = 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace velmora
