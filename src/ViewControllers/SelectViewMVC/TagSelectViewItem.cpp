/*
 * Adapts a shared Tag record to a pick-list row: the cell gets the tag's name and coloured tag
 * image, the row is identified by the tag's uid, and no colour is reported.
 */
#include "ViewControllers/SelectViewMVC/TagSelectViewItem.h"

#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

TagSelectViewItem::TagSelectViewItem(std::shared_ptr<Tag> record)
    : record(std::move(record))
{ }

void TagSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record->name();
    cell.iconImage = record->coloredTagImage();
}

QString TagSelectViewItem::selectViewItemUid() const
{
    return record->uid();
}

std::optional<QColor> TagSelectViewItem::getColor() const
{
    return std::nullopt;
}

} // namespace velmora
