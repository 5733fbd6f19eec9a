#include "ViewControllers/Navigator/NavigatorTableView.h"

#include "Controls/FlatScrollBar.h"
#include "ViewControllers/Navigator/NavigatorDelegate.h"
#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace velmora {

NavigatorTableView::NavigatorTableView(QWidget *parent)
    : SDCustomTableView(parent)
{
    setObjectName(QStringLiteral("navigatorTable"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Flat: the style's shaded bar waits for helper threads at every repaint (see FlatScrollBar).
    FlatScrollBar::installVertical(*this, FlatScrollBar::onWindowPicture());
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setMouseTracking(true);
    // The rows' tiles lie on the pane's own background.
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; }"));
}

void NavigatorTableView::setNavigatorModel(NavigatorModel *model)
{
    m_model = model;
    setModel(model);
}

NavigatorTableView::Part NavigatorTableView::partAt(QPoint pos, int *row, QRect *rect) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return Part::None;
    const QRect rowRect = visualRect(index);
    const NavigatorDelegate::Layout layout
        = NavigatorDelegate::layout(index, QRect(QPoint(0, 0), rowRect.size()));
    const QPoint at = pos - rowRect.topLeft();
    *row = index.row();
    // A little room around the small parts, so they are easy to hit.
    if (layout.arrow && layout.arrow->adjusted(-6, -6, 6, 6).contains(at)) {
        *rect = layout.arrow->translated(rowRect.topLeft());
        return Part::Arrow;
    }
    if (layout.settings && layout.settings->adjusted(-3, -3, 3, 3).contains(at)) {
        *rect = layout.settings->translated(rowRect.topLeft());
        return Part::Settings;
    }
    return Part::None;
}

void NavigatorTableView::mousePressEvent(QMouseEvent *event)
{
    int row = -1;
    QRect rect;
    const Part part = event->button() == Qt::LeftButton
        ? partAt(event->position().toPoint(), &row, &rect)
        : Part::None;
    if (part == Part::None) {
        SDCustomTableView::mousePressEvent(event);
        return;
    }
    m_swallowRelease = true;
    event->accept();
    if (part == Part::Arrow)
        Q_EMIT arrowClicked(row);
    else
        Q_EMIT settingsClicked(row, rect);
}

void NavigatorTableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_swallowRelease) {
        m_swallowRelease = false;
        event->accept();
        return;
    }
    SDCustomTableView::mouseReleaseEvent(event);
}

void NavigatorTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    int row = -1;
    QRect rect;
    if (event->button() == Qt::LeftButton
        && partAt(event->position().toPoint(), &row, &rect) != Part::None) {
        // The second click of a double click on an arrow folds back, as two clicks do.
        mousePressEvent(event);
        return;
    }
    SDCustomTableView::mouseDoubleClickEvent(event);
}

void NavigatorTableView::startDrag(Qt::DropActions supportedActions)
{
    SDCustomTableView::startDrag(supportedActions);
    if (dragEnded)
        dragEnded();
}

void NavigatorTableView::dragMoveEvent(QDragMoveEvent *event)
{
    SDCustomTableView::dragMoveEvent(event);
    if (!m_model)
        return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->isAccepted() && at.isValid())
        m_model->setDropTarget(at.row());
    else
        m_model->setDropTarget(std::nullopt);
}

void NavigatorTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    SDCustomTableView::dragLeaveEvent(event);
    if (m_model)
        m_model->setDropTarget(std::nullopt);
}

void NavigatorTableView::dropEvent(QDropEvent *event)
{
    if (m_model)
        m_model->setDropTarget(std::nullopt);
    SDCustomTableView::dropEvent(event);
}

} // namespace velmora
