/*
 * Adapts a shared Project record to the pick-list item interface for the project tree.
 */
#include "ViewControllers/SelectViewMVC/ProjectSelectViewItem.h"

#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

ProjectSelectViewItem::ProjectSelectViewItem(std::shared_ptr<Project> record)
    : record(std::move(record))
{ }

void ProjectSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record->name();
    // A named picture, looked up by the row delegate.
    cell.iconName = record->getIcon();
}

QString ProjectSelectViewItem::selectViewItemUid() const
{
    return record->uid();
}

std::optional<QColor> ProjectSelectViewItem::getColor() const
{
    // Projects carry no colour.
    return std::nullopt;
}

} // namespace velmora
