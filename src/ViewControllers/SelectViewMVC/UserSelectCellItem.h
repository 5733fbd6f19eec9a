#pragma once

#include "Core/Records/SDUserSelectCellData.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <memory>

namespace velmora {

// An employee row as a pick-list row: the name, the e-mail as second line and the photo (found
// only inside the data folder), round; identified by login.
class UserSelectCellItem : public SDSelectViewItem
{
public:
    explicit UserSelectCellItem(SDUserSelectCellData record);

    SDUserSelectCellData record;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;

};

} // namespace velmora
