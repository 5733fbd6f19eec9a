#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"

#include "Controls/ResourceImages.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

QColor statusColor(TASK_STATUS status)
{
    switch (status) {
    case TASK_STATUS::NOT_BEGIN: return QColor(0x9e, 0x9e, 0x9e);
    case TASK_STATUS::COMPLETED: return QColor(0x43, 0xa0, 0x47);
    case TASK_STATUS::NOTE: return QColor(0xf9, 0xa8, 0x25);
    case TASK_STATUS::IN_WORK: return QColor(0x1e, 0x88, 0xe5);
    case TASK_STATUS::READY: return QColor(0x00, 0x89, 0x7b);
    case TASK_STATUS::PAUSED: return QColor(0xfb, 0x8c, 0x00);
    case TASK_STATUS::CANCELLED: return QColor(0x61, 0x61, 0x61);
    case TASK_STATUS::REJECTED: return QColor(0xe5, 0x39, 0x35);
    case TASK_STATUS::REFINE: return QColor(0x8e, 0x24, 0xaa);
    }
    return Qt::gray;
}

} // namespace

QImage TaskStatusSelectViewItem::drawnIcon(const TaskStatusSelectItem &item)
{
    // Drawn at 32 × 32 (shown at 16 points, sharp at ratio 2): a disc in the status's colour,
    // with a white ring arrow for a repeating task.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(statusColor(item.status));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (item.isRepeat) {
        p.drawArc(QRectF(9, 9, 14, 14), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(16, 5);
        head.lineTo(21, 9);
        head.lineTo(16, 13);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(head);
    } else if (item.status == TASK_STATUS::COMPLETED || item.status == TASK_STATUS::READY) {
        QPainterPath tick;
        tick.moveTo(9, 16.5);
        tick.lineTo(14, 21);
        tick.lineTo(23, 11);
        p.drawPath(tick);
    }
    image.setDevicePixelRatio(2);
    return image;
}

TaskStatusSelectViewItem::TaskStatusSelectViewItem(TaskStatusSelectItem record)
    : record(record)
{ }

void TaskStatusSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.title();
    cell.iconName = record.iconName();
    // The shipped picture when there is one, else the drawn one.
    if (ResourceImages::pixmap(cell.iconName, 1.0).isNull())
        cell.iconImage = drawnIcon(record);
}

QString TaskStatusSelectViewItem::selectViewItemUid() const
{
    return record.selectViewItemUid();
}

std::optional<QColor> TaskStatusSelectViewItem::getColor() const
{
    return std::nullopt;
}

} // namespace velmora
