#pragma once

#include "Core/Task/TASK_STATUS.h"

#include <QString>

namespace velmora {

// One entry of the status pick list: the status that choosing it sets, and whether it is drawn
// with the recurring-task icon. The pick list (UI) reads its text, icon and uid from here.
struct TaskStatusSelectItem
{
    TASK_STATUS status = TASK_STATUS::NOT_BEGIN;
    bool isRepeat = false;

    // The status's text in the interface language.
    QString title() const;
    // The image asset: "status_repeat_<raw>-32" for a repeating entry, else "status_<raw>-32".
    QString iconName() const;
    // The raw value as decimal text; the pick list identifies the entry by it.
    QString selectViewItemUid() const;

    bool operator==(const TaskStatusSelectItem &) const = default;
};

} // namespace velmora
