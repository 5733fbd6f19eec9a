#pragma once

#include "Core/Records/User.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <memory>

namespace velmora {

// A user record as a pick-list row: the title, the e-mail as second line, a round person icon.
class UserSelectViewItem : public SDSelectViewItem
{
public:
    explicit UserSelectViewItem(User record);

    User record;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;

};

} // namespace velmora
