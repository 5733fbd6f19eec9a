#pragma once

#include <QString>

#include <optional>

namespace velmora {

class TaskListSnapshot;

// Where a drop lands relative to the outline's rows.
enum class DragNDropDropedState {
    betweenChildrens = 0, // inside a task's children, with a row above and below
    inTopChildrens = 1, // inside a task's children, above its first child
    inBottomChildrens = 2, // inside a task's children, below its last child
    betweenParents = 3, // at the top level, with a row above and below
    inTask = 4, // onto a task row itself
    inTop = 5, // at the top level, above the first row
    inBottom = 6, // at the top level, below the last row
};

// A drop position with the rows it names: the parent (the task dropped into or onto) and the
// rows just above and below the drop point.
struct TaskListDropTarget
{
    DragNDropDropedState state = DragNDropDropedState::inBottom;
    std::optional<QString> parentUid;
    std::optional<QString> aboveUid;
    std::optional<QString> belowUid;

    // Classifies the model's drop position: `parentEntry` the snapshot entry of the proposed
    // parent (-1: the top level), `row` the proposed child row (-1: onto the parent). A drop on
    // the empty area below the rows (no parent, no row) lands at the bottom of the top level.
    static TaskListDropTarget classify(const TaskListSnapshot &snapshot, int parentEntry, int row);
};

} // namespace velmora
