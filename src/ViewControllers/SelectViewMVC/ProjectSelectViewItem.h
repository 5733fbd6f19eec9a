#pragma once

#include "Core/Records/Project.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <memory>

namespace velmora {

// A project as a pick-list row: its name and its icon (own, shared or shared with the user).
class ProjectSelectViewItem : public SDSelectViewItem
{
public:
    explicit ProjectSelectViewItem(std::shared_ptr<Project> record);

    std::shared_ptr<Project> record;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;

};

} // namespace velmora
