/*
 * Converts task statuses between stored raw numbers, enum cases and titles in the interface
 * language. A title goes through its text key, so a value without a case yields the empty text.
 */
#include "Core/Task/TASK_STATUS.h"

#include "Core/Localization/SDLocalization.h"

namespace velmora {

std::optional<TASK_STATUS> taskStatusFromRaw(qint64 raw)
{
    // The cases are listed one by one, so 2 and any number outside 0..9 (for example 10 or -1)
    // give none instead of being cast to a value without a case.
    switch (raw) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        return static_cast<TASK_STATUS>(raw);
    default:
        return std::nullopt;
    }
}

std::optional<QString> taskStatusTitleKey(TASK_STATUS status)
{
    switch (status) {
    case TASK_STATUS::NOT_BEGIN:
        return QStringLiteral("STR_TASK_STATUS_NOT_BEGIN");
    case TASK_STATUS::COMPLETED:
        return QStringLiteral("STR_TASK_STATUS_COMPLETED");
    case TASK_STATUS::NOTE:
        return QStringLiteral("STR_TASK_STATUS_NOTE");
    case TASK_STATUS::IN_WORK:
        return QStringLiteral("STR_TASK_STATUS_IN_WORK");
    case TASK_STATUS::READY:
        return QStringLiteral("STR_TASK_STATUS_READY");
    case TASK_STATUS::PAUSED:
        return QStringLiteral("STR_TASK_STATUS_PAUSED");
    case TASK_STATUS::CANCELLED:
        return QStringLiteral("STR_TASK_STATUS_CANCELLED");
    case TASK_STATUS::REJECTED:
        return QStringLiteral("STR_TASK_STATUS_REJECTED");
    case TASK_STATUS::REFINE:
        return QStringLiteral("STR_TASK_STATUS_REFINE");
    }
    // Reached only for a value without a case, such as a stored 2 that the task record keeps as it
    // is.
    return std::nullopt;
}

QString taskStatusTitle(TASK_STATUS status)
{
    const std::optional<QString> key = taskStatusTitleKey(status);
    return key ? SDLocalization::localizedStringForKey(*key) : QString();
}

} // namespace velmora
