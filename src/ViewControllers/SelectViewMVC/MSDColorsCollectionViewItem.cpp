/*
 * Sizes and paints each colour-grid swatch from the model's colour and selection roles: a rounded
 * square filled with the colour when there is one, and for a chosen item a black border with a
 * tick on a white disc at its centre. The painter's state is saved and restored around each cell,
 * so no pen, brush or hint carries over to the next one.
 */
#include "ViewControllers/SelectViewMVC/MSDColorsCollectionViewItem.h"

#include "ViewControllers/SelectViewMVC/SelectViewModel.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

QSize MSDColorsCollectionViewItem::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(swatchSize, swatchSize);
}

void MSDColorsCollectionViewItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    // Anchored at the cell's top-left at the fixed size, so a larger cell rect does not stretch
    // the swatch.
    const QRectF r(option.rect.topLeft(), QSizeF(swatchSize, swatchSize));
    const bool chosen = index.data(SelectViewModel::SelectedRole).toBool();
    const QVariant color = index.data(SelectViewModel::ColorRole);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(r.adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    // With no colour the square stays unfilled, but a chosen item still gets its border and tick.
    if (color.isValid())
        painter->fillPath(shape, color.value<QColor>());
    if (chosen) {
        painter->setPen(QPen(Qt::black, borderWidth));
        painter->drawPath(shape);
        // The tick, black on a white disc so it reads on any colour.
        const QRectF disc(r.center() - QPointF(8, 8), QSizeF(16, 16));
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawEllipse(disc);
        QPainterPath tick;
        tick.moveTo(disc.left() + 4, disc.center().y());
        tick.lineTo(disc.left() + 7, disc.bottom() - 4.5);
        tick.lineTo(disc.right() - 4, disc.top() + 4.5);
        painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
    painter->restore();
}

} // namespace velmora
