#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>

class QAbstractItemDelegate;
class QAbstractItemView;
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

    // Dresses `drag` in the row of `index` as `view` paints it, held where the pointer took it.
    // `option` is the view's own item option (initViewItemOption); a row out of view leaves the
    // drag as it is.
    static void showRow(QDrag &drag, const QAbstractItemView &view, QStyleOptionViewItem option,
        const QModelIndex &index);

    // A small tile with the dragged item's title (and "+N" for N more items), short enough that
    // the place it is dropped on stays in view: at most `maxWidth` points wide, the title
    // elided.
    static QPixmap titleTile(const QString &title, int moreItems, qreal ratio, int maxWidth = 260);
    // Shows `picture` below and to the right of the pointer, clear of what is under it.
    static void showBesidePointer(QDrag &drag, const QPixmap &picture);
};

} // namespace velmora
