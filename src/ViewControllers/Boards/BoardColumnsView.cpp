/*
 * Lays out the board's item widgets in one fixed-size row and is the drop site for dragged stage
 * columns. setItems and setItemHeight both re-run the layout, which also sizes the view to fit its
 * items. During a drag, columnAt maps the pointer to a stage index, BoardLogic decides whether the
 * move is allowed and carries it out, and setDropTarget tells the old and new column through a
 * dropTarget property so each repaints its own outline.
 */
#include "ViewControllers/Boards/BoardColumnsView.h"

#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardLogic.h"

#include <QDragEnterEvent>
#include <QMimeData>

namespace velmora {

BoardColumnsView::BoardColumnsView(BoardLogic &logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(logic)
{
    setObjectName(QStringLiteral("BoardColumnsView"));
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BoardColumnsView::setItems(const QList<QWidget *> &items)
{
    m_items.clear();
    for (QWidget *item : items)
        m_items << QPointer<QWidget>(item);
    layoutItems();
}

void BoardColumnsView::setItemHeight(int height)
{
    // Negative heights become zero, so setFixedSize never gets a negative size.
    m_itemHeight = std::max(height, 0);
    layoutItems();
}

QRect BoardColumnsView::itemRect(int index) const
{
    // Item 0 starts at x 12, item 1 at 12 + 275 = 287 and item 2 at 562; every item starts at y 0.
    return QRect(BoardLook::kBoardPadding
            + index * (BoardLook::kColumnWidth + BoardLook::kColumnSpacing),
        0, BoardLook::kColumnWidth, m_itemHeight);
}

void BoardColumnsView::layoutItems()
{
    int count = 0;
    for (const QPointer<QWidget> &item : m_items) {
        // Destroyed items are skipped, and the next live one takes their slot, so the row has no
        // gaps.
        if (!item)
            continue;
        const QRect rect = itemRect(count);
        item->setGeometry(rect);
        item->setFixedHeight(rect.height());
        ++count;
    }
    // With three live items the width is 24 + 810 + 10 = 844; with none, only the 24 of padding.
    const int width = 2 * BoardLook::kBoardPadding + count * BoardLook::kColumnWidth
        + std::max(count - 1, 0) * BoardLook::kColumnSpacing;
    setFixedSize(width, m_itemHeight);
}

std::optional<int> BoardColumnsView::columnAt(QPoint pos) const
{
    // Only the first stages().size() slots are columns, so a point over the add-stage item after
    // them gives no index.
    const int count = int(m_logic.stages().size());
    for (int i = 0; i < count; ++i)
        if (itemRect(i).contains(pos))
            return i;
    return std::nullopt;
}

void BoardColumnsView::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags carrying a stage are taken here; any other data is refused.
    if (event->mimeData()->hasFormat(QString::fromLatin1(BoardLogic::stageMimeType))) {
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void BoardColumnsView::dragMoveEvent(QDragMoveEvent *event)
{
    const std::optional<int> target = columnAt(event->position().toPoint());
    std::optional<int> accepted;
    // A spot is accepted only over a column the logic lets this stage move to; anywhere else the
    // outline is cleared and the move refused.
    if (target && m_logic.canDropStage(event->mimeData(), *target))
        accepted = target;
    setDropTarget(accepted);
    if (accepted) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void BoardColumnsView::dragLeaveEvent(QDragLeaveEvent *)
{
    setDropTarget(std::nullopt);
}

void BoardColumnsView::dropEvent(QDropEvent *event)
{
    // The outline goes first, whether or not the drop succeeds.
    setDropTarget(std::nullopt);
    const std::optional<int> target = columnAt(event->position().toPoint());
    if (target && m_logic.dropStage(event->mimeData(), *target)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void BoardColumnsView::setDropTarget(std::optional<int> target)
{
    if (target == m_dropTarget)
        return;
    // The column itself draws the outline: it lies over this view.
    for (const std::optional<int> &index : { m_dropTarget, target }) {
        // Both the old and new index are checked against the current list, because setItems may
        // have shortened it since the outline was set.
        if (index && *index < m_items.size() && m_items[*index]) {
            m_items[*index]->setProperty("dropTarget", index == target);
            m_items[*index]->update();
        }
    }
    m_dropTarget = target;
}

} // namespace velmora
