#include "ViewControllers/Navigator/NavigatorTableView.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Controls/DragPicture.h"
#include "Controls/FlatScrollBar.h"
#include "ViewControllers/Navigator/NavigatorConstants.h"
#include "ViewControllers/Navigator/NavigatorDelegate.h"
#include "ViewControllers/Navigator/NavigatorModel.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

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
    QModelIndexList indexes;
    for (const QModelIndex &index : selectedIndexes())
        if (index.flags() & Qt::ItemIsDragEnabled)
            indexes << index;
    QMimeData *data = indexes.isEmpty() || !model() ? nullptr : model()->mimeData(indexes);
    if (data) {
        QPointer<NavigatorTableView> self(this);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // The row as it looks, under the pointer where it was taken.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        DragPicture::showRow(*drag, *this, option, indexes.first());
        // A copy runs: the table (and its runner) may go while the drag lasts.
        if (const std::function<Qt::DropAction(QDrag &)> runner = dragRunner)
            runner(*drag);
        else {
            // The person drags; the GUI thread waits for nobody else.
            const GuiThreadGuard::PersonsTurn dragging;
            drag->exec(supportedActions, defaultDropAction());
        }
        if (self)
            drag->deleteLater();
        else
            return;
    }
    setDropLine(std::nullopt);
    if (dragEnded)
        dragEnded();
}

void NavigatorTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // A dragged project row may go between rows; tasks and cards always land on a row, so the
    // edges of a row are no dead band for them.
    setDragDropOverwriteMode(!(m_model && m_model->dropsBetweenRows()));
    SDCustomTableView::dragEnterEvent(event);
}

void NavigatorTableView::dragMoveEvent(QDragMoveEvent *event)
{
    SDCustomTableView::dragMoveEvent(event);
    if (!m_model)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex at = indexAt(pos);
    std::optional<int> line;
    bool onRow = event->isAccepted() && at.isValid();
    if (onRow && !dragDropOverwriteMode()) {
        // The item views' own rule for a drop between rows: a band at the row's top or bottom
        // edge, a little under a fifth of its height.
        const QRect rect = visualRect(at);
        const int margin = std::clamp(qRound(rect.height() / 5.5), 2, 12);
        if (pos.y() - rect.top() < margin)
            line = rect.top();
        else if (rect.bottom() - pos.y() < margin)
            line = rect.bottom() + 1;
        onRow = !line;
    }
    m_model->setDropTarget(onRow ? std::optional<int>(at.row()) : std::nullopt);
    setDropLine(event->isAccepted() ? line : std::nullopt);
}

void NavigatorTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    SDCustomTableView::dragLeaveEvent(event);
    if (m_model)
        m_model->setDropTarget(std::nullopt);
    setDropLine(std::nullopt);
}

void NavigatorTableView::dropEvent(QDropEvent *event)
{
    if (m_model)
        m_model->setDropTarget(std::nullopt);
    setDropLine(std::nullopt);
    SDCustomTableView::dropEvent(event);
}

void NavigatorTableView::setDropLine(std::optional<int> y)
{
    if (y == m_dropLineY)
        return;
    m_dropLineY = y;
    viewport()->update();
}

void NavigatorTableView::paintEvent(QPaintEvent *event)
{
    SDCustomTableView::paintEvent(event);
    if (!m_dropLineY)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal y = *m_dropLineY;
    const qreal left = NavigatorConstants::dropLineInset;
    const QColor ink = NavigatorConstants::dropOutline();
    painter.setPen(QPen(ink, 2));
    painter.drawLine(QPointF(left + 4, y), QPointF(viewport()->width() - left, y));
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(left, y), 3.5, 3.5);
}

} // namespace velmora
