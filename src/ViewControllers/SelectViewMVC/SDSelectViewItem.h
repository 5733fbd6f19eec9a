#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

class MSDSelectViewCell;

// What every pick-list item offers. Two items are the same choice when their uid texts are
// equal, whatever objects they are: lists never compare objects.
class SDSelectViewItem
{
public:
    virtual ~SDSelectViewItem() = default;
    // Fills the row: its title and, as the item wishes, its second line and icon.
    virtual void selectViewItemSetupCell(MSDSelectViewCell &cell) const = 0;
    virtual QString selectViewItemUid() const = 0;
    // The item's colour (the colour grid's swatch); none for items without one.
    virtual std::optional<QColor> getColor() const = 0;
    // A tooltip for the grid's swatch (the marker's name); none by default.
    virtual std::optional<QString> toolTip() const { return std::nullopt; }
};

using SDSelectViewItemPtr = std::shared_ptr<SDSelectViewItem>;

} // namespace velmora
