/*
 * Makes pick-list rows from employee cell data. withPhoto decodes the photo once, when the item is
 * made, so filling a cell only copies an image already in memory. Rows are identified by login, so
 * the choice treats two rows with the same login as one item.
 */
#include "ViewControllers/SelectViewMVC/UserSelectCellItem.h"

#include "Core/Files/DataFolder.h"
#include "Core/Files/PhotoThumbnail.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

UserSelectCellItem::UserSelectCellItem(SDUserSelectCellData record, QImage photo)
    : record(std::move(record))
    , photo(std::move(photo))
{ }

std::shared_ptr<UserSelectCellItem> UserSelectCellItem::withPhoto(
    SDUserSelectCellData record, qreal ratio)
{
    // With no stored image file the photo stays null, and setupCell falls back to the named person
    // icon.
    QImage photo;
    // The stored path comes from synced rows: only a bare name inside the data folder is read.
    if (record.userImageFile)
        photo = PhotoThumbnail::load(
            DataFolder::shared(), *record.userImageFile, MSDSelectViewCell::iconSize, ratio);
    return std::make_shared<UserSelectCellItem>(std::move(record), std::move(photo));
}

void UserSelectCellItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.title;
    cell.detail = record.login;
    cell.iconRound = true;
    // With a photo, the icon name is cleared, leaving iconImage as the only icon this method sets.
    if (photo.isNull()) {
        cell.iconName = QStringLiteral("emp_simple_32");
        return;
    }
    cell.iconImage = photo;
    cell.iconName.clear();
}

QString UserSelectCellItem::selectViewItemUid() const
{
    return record.login;
}

std::optional<QColor> UserSelectCellItem::getColor() const
{
    return std::nullopt;
}

} // namespace velmora
