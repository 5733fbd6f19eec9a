/*
 * Builds the pictures a QDrag shows. ofRow renders one row of a view through its delegate into a
 * transparent pixmap at the screen's pixel ratio. showRow uses that picture, with the hot spot
 * placed so the row stays under the pointer as if lifted. titleTile draws a rounded white tile
 * holding an elided title and a "+N" count. showBesidePointer sets a picture that trails the
 * pointer.
 */
#include "Controls/DragPicture.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

namespace velmora {

namespace {

constexpr int kTilePadding = 10;
constexpr int kTileHeight = 30;
constexpr int kTileRadius = 7;
constexpr int kPointerGap = 14;

} // namespace

QPixmap DragPicture::ofRow(const QAbstractItemDelegate &delegate, QStyleOptionViewItem option,
    const QModelIndex &index, qreal ratio)
{
    const QSize size = option.rect.size();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The delegate paints at option.rect, so the rect is moved to the origin to land inside the
    // pixmap.
    option.rect = QRect(QPoint(0, 0), size);
    delegate.paint(&painter, option, index);
    return picture;
}

void DragPicture::showRow(QDrag &drag, const QAbstractItemView &view, QStyleOptionViewItem option,
    const QModelIndex &index)
{
    const QRect rect = view.visualRect(index);
    // An index with no visible rect, or a view without a delegate, leaves the drag's picture
    // unchanged.
    if (!rect.isValid() || !view.itemDelegate())
        return;
    option.rect = rect;
    drag.setPixmap(ofRow(*view.itemDelegate(), option, index, view.devicePixelRatioF()));
    // The hot spot is the pointer's offset inside the row. For example, a pointer at (120, 48) in
    // the viewport over a row starting at (0, 40) gives (120, 8).
    drag.setHotSpot(view.viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
}

QPixmap DragPicture::titleTile(const QString &title, int moreItems, qreal ratio, int maxWidth)
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const QString more = moreItems > 0 ? QStringLiteral("  +%1").arg(moreItems) : QString();
    const int moreWidth = metrics.horizontalAdvance(more);
    // The title gets the width left after the padding and the count, but never less than 40
    // pixels. For example, maxWidth 300 with a 30-pixel count leaves 300 − 20 − 30 = 250.
    const int room = std::max(40, maxWidth - 2 * kTilePadding - moreWidth);
    const QString shown = metrics.elidedText(title.simplified(), Qt::ElideRight, room);
    // The tile's width follows the shown text, so a short title gives a narrow tile.
    const QSize size(metrics.horizontalAdvance(shown) + moreWidth + 2 * kTilePadding, kTileHeight);
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), kTileRadius, kTileRadius);
    painter.fillPath(tile, QColor(255, 255, 255, 235));
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawPath(tile);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    const QRect text(kTilePadding, 0, size.width() - 2 * kTilePadding, size.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown + more);
    return picture;
}

void DragPicture::showBesidePointer(QDrag &drag, const QPixmap &picture)
{
    drag.setPixmap(picture);
    // The hot spot lies outside the picture: the picture trails the pointer, and the row or day
    // under the pointer stays visible.
    drag.setHotSpot(QPoint(-kPointerGap, -kPointerGap));
}

} // namespace velmora
