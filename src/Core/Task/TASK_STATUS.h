#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmora {

// The status of a task, stored in the column "status" and sent to the server as its raw value.
// Raw value 2 has no case. A stored value outside the cases (the server's number is stored as it
// comes) is kept as it is by the task record and matches no case.
enum class TASK_STATUS : qint32 {
    NOT_BEGIN = 0,
    COMPLETED = 1,
    NOTE = 3,
    IN_WORK = 4,
    READY = 5,
    PAUSED = 6,
    CANCELLED = 7,
    REJECTED = 8,
    REFINE = 9,
};

// The case of a raw value; none for 2 and for anything outside 0..9.
std::optional<TASK_STATUS> taskStatusFromRaw(qint64 raw);

constexpr qint32 taskStatusRaw(TASK_STATUS status)
{
    return static_cast<qint32>(status);
}

// The status's text in the interface language ("STR_TASK_STATUS_<case>"); the empty text for a
// value without a case.
QString taskStatusTitle(TASK_STATUS status);

// The text key of a status's title; none for a value without a case.
std::optional<QString> taskStatusTitleKey(TASK_STATUS status);

} // namespace velmora
