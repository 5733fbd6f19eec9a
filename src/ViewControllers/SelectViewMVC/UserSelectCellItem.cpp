#include "ViewControllers/SelectViewMVC/UserSelectCellItem.h"

#include "Core/Files/DataFolder.h"
#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

#include <QImage>

namespace velmora {

UserSelectCellItem::UserSelectCellItem(SDUserSelectCellData record)
    : record(std::move(record))
{ }

void UserSelectCellItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.title;
    cell.detail = record.login;
    cell.iconName = QStringLiteral("emp_simple_32");
    cell.iconRound = true;
    // The stored path comes from synced rows: only a bare name inside the data folder is read.
    if (record.userImageFile) {
        if (const std::optional<QString> path = DataFolder::shared().filePath(*record.userImageFile)) {
            QImage photo(*path);
            if (!photo.isNull()) {
                cell.iconImage = photo;
                cell.iconName.clear();
            }
        }
    }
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
