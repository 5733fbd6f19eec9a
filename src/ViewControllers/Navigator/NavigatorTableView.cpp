#include "ViewControllers/Navigator/NavigatorTableView.h"

#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QDragMoveEvent>
#include <QHeaderView>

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
