/*
 * Shows a task status entry as a pick-list row, identified by the entry's own uid and reporting no
 * colour.
 */
#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"

#include "Controls/ResourceImages.h"
#include "Controls/TaskStatusIcon.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

TaskStatusSelectViewItem::TaskStatusSelectViewItem(TaskStatusSelectItem record)
    : record(record)
{ }

void TaskStatusSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.title();
    cell.iconName = record.iconName();
    // The shipped picture when there is one, else the drawn one.
    if (ResourceImages::pixmap(cell.iconName, 1.0).isNull())
        cell.iconImage = TaskStatusIcon::drawnImage(record);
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
