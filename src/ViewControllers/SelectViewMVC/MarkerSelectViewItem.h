#pragma once

#include "Core/Records/Marker.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <memory>

namespace velmora {

// A marker as a pick-list item: its name (in capitals when it asks for them), its icon and its
// background colour, which the colour grid shows as the swatch.
class MarkerSelectViewItem : public SDSelectViewItem
{
public:
    explicit MarkerSelectViewItem(Marker record);

    Marker record;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;
    std::optional<QString> toolTip() const override;
};

} // namespace velmora
