#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>

class QAbstractItemDelegate;
class QDrag;
class QModelIndex;
class QStyleOptionViewItem;

namespace velmora {

// What a drag out of one of our lists shows under the pointer.
//
// GUI thread.
class DragPicture
{
public:
    DragPicture() = delete;

    // The row as its delegate paints it, at `option.rect`'s size (origin ignored), for a screen
    // of `ratio` device pixels per point. `option` is the view's own item option.
    static QPixmap ofRow(const QAbstractItemDelegate &delegate, QStyleOptionViewItem option,
        const QModelIndex &index, qreal ratio);

    // A small tile with the dragged item's title (and "+N" for N more items), short enough that
    // the place it is dropped on stays in view: at most `maxWidth` points wide, the title
    // elided.
    static QPixmap titleTile(const QString &title, int moreItems, qreal ratio, int maxWidth = 260);
    // Shows `picture` below and to the right of the pointer, clear of what is under it.
    static void showBesidePointer(QDrag &drag, const QPixmap &picture);
};

} // namespace velmora
