/*
 * Draws the hour grid and forwards drags, drops and short clicks on its empty area to the
 * delegate. Only the HourGrid role paints anything or yields hour labels; the other role is a bare
 * drop target. DiaryGeometry works in y-up coordinates, and flip converts them to and from widget
 * y, so every rectangle read from it is flipped before painting. Whether a drag is taken is
 * decided once, on enter, and then gates the move events; leaving or dropping clears it. Without a
 * delegate, any text drag is taken, but every drop is refused.
 */
#include "ViewControllers/Diary/SDCustomDiaryDragView.h"

#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/DiaryScrollViewDelegate.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace velmora {

using namespace DiaryConstants;

SDCustomDiaryDragView::SDCustomDiaryDragView(Role role, QWidget *parent)
    : QWidget(parent)
    , m_role(role)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SDCustomDiaryDragView::setGeometryOfGrid(const DiaryGeometry &geometry)
{
    // Highlights are rectangles of the old grid, so they are dropped with it.
    m_geometry = geometry;
    m_highlighted.clear();
    update();
}

void SDCustomDiaryDragView::selectHoursBackground(QPointF position)
{
    m_highlighted.clear();
    // Hour rows are stored y-up, so the widget y is flipped before testing.
    const QPointF upPoint(position.x(), m_geometry.flip(position.y()));
    // QRectF::contains includes edges, so a point exactly on the border between two halves may
    // highlight both.
    for (const DiaryGeometry::HourRow &row : m_geometry.hourRows())
        for (const QRectF &half : { row.lower, row.upper })
            if (half.contains(upPoint))
                m_highlighted.push_back(half);
    update();
}

std::vector<std::pair<int, QRectF>> SDCustomDiaryDragView::hourLabels() const
{
    std::vector<std::pair<int, QRectF>> labels;
    if (m_role != Role::HourGrid)
        return labels;
    // The label's top edge in y-up is its bottom plus its height, and flipping that top edge gives
    // the widget y of the rectangle's top.
    for (const DiaryGeometry::HourRow &row : m_geometry.hourRows())
        labels.emplace_back(row.hour,
            QRectF(hourLabelX, m_geometry.flip(row.upper.y() + hourLabelY + hourLabelHeight),
                hourLabelWidth, hourLabelHeight));
    return labels;
}

void SDCustomDiaryDragView::paintEvent(QPaintEvent *)
{
    if (m_role != Role::HourGrid)
        return;
    QPainter painter(this);
    const double w = width();
    // As with the labels, flipping the y-up top edge (y + height) gives the widget top, and the
    // height is kept.
    auto widgetRect = [this](const QRectF &up) {
        return QRectF(up.x(), m_geometry.flip(up.y() + up.height()), up.width(), up.height());
    };
    for (const QRectF &half : m_highlighted)
        painter.fillRect(widgetRect(half), highlightedHourColor());

    for (const DiaryGeometry::HourRow &row : m_geometry.hourRows()) {
        // A line at y-up p takes the pixel row just above that height, as a 1-point frame at p
        // would.
        const double fullHour = m_geometry.flip(row.lower.y()) - 1;
        const double halfHour = m_geometry.flip(row.upper.y()) - 1;
        painter.fillRect(QRectF(fullHourLineX, fullHour, w - 2, 1), separatorColor());
        // Half-hour lines start at the time column, while full-hour lines start at fullHourLineX.
        painter.fillRect(QRectF(timeColumnWidth, halfHour, w - 2, 1), separatorColor());
    }
    painter.setPen(labelColor());
    for (const auto &[hour, label] : hourLabels())
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
            QString::number(hour) + QStringLiteral(":00"));
}

void SDCustomDiaryDragView::dragEnterEvent(QDragEnterEvent *event)
{
    // Text that names no task (a board's card, words from another program) is not offered a
    // place here: the pointer says so, and no times show.
    m_dragTaken = event->mimeData()->hasText()
        && (!delegate || delegate->acceptsDrag(*event->mimeData()));
    if (!m_dragTaken) {
        event->ignore();
        return;
    }
    // The copy action is what lets the pointer show that a drop is allowed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (delegate)
        delegate->taskDidDraggingBegin(*this, *event->mimeData(), event->position());
}

void SDCustomDiaryDragView::dragMoveEvent(QDragMoveEvent *event)
{
    // A drag refused on enter stays refused while it moves within the view.
    if (!m_dragTaken || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (delegate)
        delegate->taskDidDraggingUpdate(*this, *event->mimeData(), event->position());
}

void SDCustomDiaryDragView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dragTaken = false;
    event->accept();
    if (delegate)
        delegate->taskDidDraggingLeave(*this);
}

void SDCustomDiaryDragView::dropEvent(QDropEvent *event)
{
    m_dragTaken = false;
    // An ignored drop tells the drag's source that nothing was taken.
    const bool taken
        = delegate && delegate->taskDidDraggingEnded(*this, *event->mimeData(), event->position());
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void SDCustomDiaryDragView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press is kept as an optional, so a release with no press in this view does nothing.
    m_pressPosition = event->position();
    event->accept();
}

void SDCustomDiaryDragView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressPosition)
        return;
    const QPointF press = *m_pressPosition;
    m_pressPosition.reset();
    // Dragging on the empty area starts nothing.
    if ((event->position() - press).manhattanLength() >= QApplication::startDragDistance())
        return;
    if (delegate)
        delegate->clickView(*this, event->position());
}

} // namespace velmora
