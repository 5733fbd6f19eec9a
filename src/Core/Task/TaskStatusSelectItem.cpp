/*
 * Derives the entry's title, icon asset name and pick-list uid from its status; the last two carry
 * the raw value as decimal text.
 */
#include "Core/Task/TaskStatusSelectItem.h"

namespace velmora {

QString TaskStatusSelectItem::title() const
{
    return taskStatusTitle(status);
}

QString TaskStatusSelectItem::iconName() const
{
    return (isRepeat ? QStringLiteral("status_repeat_") : QStringLiteral("status_"))
        + QString::number(taskStatusRaw(status)) + QStringLiteral("-32");
}

QString TaskStatusSelectItem::selectViewItemUid() const
{
    return QString::number(taskStatusRaw(status));
}

} // namespace velmora
