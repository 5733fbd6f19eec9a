#pragma once

#include "Core/Records/SDUserSelectCellData.h"
#include "ViewControllers/SelectViewMVC/SDSelectViewItem.h"

#include <QImage>

#include <memory>

namespace velmora {

// An employee row as a pick-list row: the name, the e-mail as second line and the photo (found
// only inside the data folder), round; identified by login. The photo is decoded when the item
// is made (withPhoto, on the worker that read the rows), at the size the row draws it.
class UserSelectCellItem : public SDSelectViewItem
{
public:
    // Without a photo: the row shows "emp_simple_32".
    explicit UserSelectCellItem(SDUserSelectCellData record, QImage photo = {});
    // Decodes the row's photo for `ratio` pixels per point; any thread.
    static std::shared_ptr<UserSelectCellItem> withPhoto(SDUserSelectCellData record, qreal ratio);

    SDUserSelectCellData record;
    QImage photo;

    void selectViewItemSetupCell(MSDSelectViewCell &cell) const override;
    QString selectViewItemUid() const override;
    std::optional<QColor> getColor() const override;
};

} // namespace velmora
