#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"

#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

TaskStatusSelectViewItem::TaskStatusSelectViewItem(TaskStatusSelectItem record)
    : record(record)
{ }

void TaskStatusSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.title();
    cell.iconName = record.iconName();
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
