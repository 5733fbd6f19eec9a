/*
 * Adapts a Marker record to the pick-list item interface, supplying the row's title and image, its
 * uid, its background colour and its name as the tooltip.
 */
#include "ViewControllers/SelectViewMVC/MarkerSelectViewItem.h"

#include "Core/Utils/ColorUtils.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

MarkerSelectViewItem::MarkerSelectViewItem(Marker record)
    : record(std::move(record))
{ }

void MarkerSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.isUppercase() ? record.name().toUpper() : record.name();
    cell.iconImage = record.coloredMarkerImage();
}

QString MarkerSelectViewItem::selectViewItemUid() const
{
    return record.uid();
}

std::optional<QColor> MarkerSelectViewItem::getColor() const
{
    // No background colour means no swatch colour; a present one is parsed from hex at full
    // opacity.
    if (!record.backColor())
        return std::nullopt;
    return ColorUtils::colorFromHex(*record.backColor(), 1.0);
}

std::optional<QString> MarkerSelectViewItem::toolTip() const
{
    return record.name();
}

} // namespace velmora
