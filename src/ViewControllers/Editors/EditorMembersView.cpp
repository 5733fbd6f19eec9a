/*
 * A list view of member rows, with no selection, frame or horizontal scroll bar, that turns a
 * mouse release on a row's remove button into removeClicked with that row's login.
 */
#include "ViewControllers/Editors/EditorMembersView.h"

#include "ViewControllers/Editors/EditorMembersModel.h"
#include "ViewControllers/Editors/SDBoardUserCellView.h"

#include <QMouseEvent>

namespace velmora {

EditorMembersView::EditorMembersView(QWidget *parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void EditorMembersView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    QListView::mouseReleaseEvent(event);
    // The hit box is the delegate's painted button grown by 4 pixels on each side, so the 16-pixel
    // button accepts a 24-pixel square; rows without the button never emit.
    if (index.isValid() && index.data(EditorMembersModel::RemoveShownRole).toBool()
        && SDBoardUserCellView::removeButtonRect(visualRect(index)).adjusted(-4, -4, 4, 4).contains(at))
        Q_EMIT removeClicked(index.data(EditorMembersModel::LoginRole).toString());
}

} // namespace velmora
