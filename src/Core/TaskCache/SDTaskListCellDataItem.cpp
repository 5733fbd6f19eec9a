/*
 * Answers whether a task row has chat messages or files, preferring the value held in this copy
 * over a lookup in the task cache.
 */
#include "Core/TaskCache/SDTaskListCellDataItem.h"

#include "Core/TaskCache/TasksCache.h"

namespace velmora {

bool SDTaskListCellDataItem::existMessage(const TasksCache &cache) const
{
    if (existMessages)
        return *existMessages;
    // Unset in the copy: the cache looks the task up by its uid.
    return cache.taskHasMessages(uid);
}

bool SDTaskListCellDataItem::existMessage() const
{
    return existMessage(TasksCache::shared());
}

bool SDTaskListCellDataItem::existAttachment(const TasksCache &cache) const
{
    if (existAttachments)
        return *existAttachments;
    return cache.taskHasFiles(uid);
}

bool SDTaskListCellDataItem::existAttachment() const
{
    return existAttachment(TasksCache::shared());
}

} // namespace velmora
