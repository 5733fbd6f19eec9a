/*
 * Maps each feed entry kind to its localized heading; a value outside the three kinds falls
 * through the switch to an empty string.
 */
#include "Core/Reminders/SDNotificationDataType.h"

#include "Core/Localization/SDLoc.h"

namespace velmora {

QString title(SDNotificationDataType type)
{
    switch (type) {
    case SDNotificationDataType::NEW_MESSAGE:
        return SDLoc::STR_NEW_MESSAGE();
    case SDNotificationDataType::NEW_TASK_TO_ME:
        return SDLoc::STR_NEW_TASK();
    case SDNotificationDataType::TASK_IS_READY:
        return SDLoc::STR_THE_TASK_IS_COMPLETED();
    }
    return {};
}

} // namespace velmora
