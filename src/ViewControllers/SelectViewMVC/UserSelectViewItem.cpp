/*
 * Adapts a User record to a pick-list row with a fixed round person icon and the login as second
 * line; unlike the employee cell item, it has no photo and is identified by the record's uid, not
 * by its login.
 */
#include "ViewControllers/SelectViewMVC/UserSelectViewItem.h"

#include "ViewControllers/SelectViewMVC/MSDSelectViewCell.h"

namespace velmora {

UserSelectViewItem::UserSelectViewItem(User record)
    : record(std::move(record))
{ }

void UserSelectViewItem::selectViewItemSetupCell(MSDSelectViewCell &cell) const
{
    cell.title = record.title();
    cell.detail = record.login();
    cell.iconName = QStringLiteral("emp_simple_32");
    cell.iconRound = true;
}

QString UserSelectViewItem::selectViewItemUid() const
{
    return record.uid();
}

std::optional<QColor> UserSelectViewItem::getColor() const
{
    return std::nullopt;
}

} // namespace velmora
