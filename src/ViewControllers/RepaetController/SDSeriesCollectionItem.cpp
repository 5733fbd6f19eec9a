/*
 * Draws one fixed 40 × 26 grid cell as a centered plain-text label, with a rounded border while it
 * is marked. A left-button release inside the cell emits clicked; marking itself comes only
 * through setHighlight from the editor.
 */
#include "ViewControllers/RepaetController/SDSeriesCollectionItem.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

SDSeriesCollectionItem::SDSeriesCollectionItem(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFixedSize(cellWidth, cellHeight);
}

void SDSeriesCollectionItem::setHighlight(bool selected)
{
    if (selected == m_marked)
        return;
    m_marked = selected;
    update();
}

void SDSeriesCollectionItem::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!m_marked)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1-pixel antialiased line inside the cell.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void SDSeriesCollectionItem::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // A release after dragging outside the cell is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace velmora
