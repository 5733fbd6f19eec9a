#pragma once

#include "Core/Records/Tag.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <memory>

namespace velmora {

// A tag as a pick-list row: its name and the tag icon in its colour.
class TagSelectViewItem : public SDSelectViewItem
{
public:
    explicit TagSelectViewItem(std::shared_ptr<Tag> record);

    std::shared_ptr<Tag> record;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;

};

} // namespace velmora
