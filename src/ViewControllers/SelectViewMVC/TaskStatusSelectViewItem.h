#pragma once

#include "Core/Task/TaskStatusSelectItem.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <memory>

namespace velmora {

// A status entry as a pick-list row: the status's title and its picture.
class TaskStatusSelectViewItem : public SDSelectViewItem
{
public:
    explicit TaskStatusSelectViewItem(TaskStatusSelectItem record);

    TaskStatusSelectItem record;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;
};

} // namespace velmora
