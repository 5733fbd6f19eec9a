#pragma once

#include "Core/Utils/Result.h"

#include <QString>

#include <optional>

namespace velmora {

class Database;
class Task;

// The order of tasks under one parent by `orderNew` (ascending). Siblings share a parentUid;
// the top level is NULL (for a new first or last child the empty text counts as top level too).
//
// A move takes the midpoint of the two neighbours of its place. When half the gap is below
// Task::kOrderNewEpsilon, or the two are so large and close that no double lies strictly between
// them, the siblings are renumbered 1, 2, 3, ... first, leaving one free value for the move; a
// move to an end that a double cannot step past renumbers as well. So a moved task always ends
// strictly between its neighbours.
//
// Every write is a full-row update of the task through its setters (the change is counted and
// uploaded). Thread: inside the caller's database block; all values bound.
class TaskSiblingOrder
{
public:
    enum class Side { Before, After };

    static Result<double> calcNextOrderNew(
        bool asc, const std::optional<QString> &parentUid, Database &db);
    // The sibling just before / after `task` (strictly smaller / larger orderNew), or none.
    static Result<std::optional<Task>> neighbour(const Task &task, Side side, Database &db);
    // Renumbers the siblings of `after` 1, 2, 3, ... with `count` free values after it; `after`
    // takes its renumbered row.
    static Result<void> renumber(Task &after, int count, Database &db);
    // Moves `moved` just before / after `target` and writes it.
    static Result<void> move(Task &moved, const Task *target, Side side, Database &db);
};

} // namespace velmora
