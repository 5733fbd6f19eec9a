#pragma once

#include <QString>

namespace velmora {

// The kind of an entry of the in-app notification feed.
enum class SDNotificationDataType {
    NEW_MESSAGE, // a chat message another user wrote in a task
    NEW_TASK_TO_ME, // a task another user has just assigned to the signed-in user
    TASK_IS_READY, // a task the signed-in user assigned, marked ready by its performer
};

// The entry's heading in the interface language: "STR_New_Message", "STR_NEW_TASK" or
// "STR_The_task_is_completed", looked up at each call. Any thread.
QString title(SDNotificationDataType type);

} // namespace velmora
