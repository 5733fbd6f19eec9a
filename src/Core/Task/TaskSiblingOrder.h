#pragma once

#include "Core/Utils/Result.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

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

    // Where a block of tasks goes among the siblings of one parent: first, last, or just before
    // / after the sibling `anchorUid`. An anchor that is itself in the block means the place that
    // anchor holds now; an anchor that is no sibling of the parent means the end on its side.
    struct Slot
    {
        enum class Kind { Top, Bottom, Before, After };
        Kind kind = Kind::Bottom;
        QString anchorUid;

        static Slot top() { return { Kind::Top, {} }; }
        static Slot bottom() { return { Kind::Bottom, {} }; }
        static Slot nextTo(const QString &anchorUid, Side side)
        {
            return { side == Side::Before ? Kind::Before : Kind::After, anchorUid };
        }
    };

    // Gives the tasks of `block` consecutive places at `slot` among the other children of
    // `parentUid` (top level when absent): ascending values in block order, strictly between the
    // slot's neighbours; with no sibling the block takes 1, 2, 3, ... The siblings are read once.
    // Only when the gap cannot hold the block are the siblings renumbered 1, 2, 3, ... with the
    // block's values left free at its place, and then only the siblings whose value changes are
    // written. The block's tasks get their values through their setters but are not written: the
    // caller stores them (update or insert) in the same transaction. Their parent must already be
    // `parentUid`.
    static Result<void> placeBlock(const std::vector<Task *> &block,
        const std::optional<QString> &parentUid, const Slot &slot, Database &db);
    // The values placeBlock gives, for `count` tasks of which those in `moving` may be stored
    // on the level already (they do not count as siblings); renumbered siblings are written as
    // there. For tasks not stored yet (copies inserted one by one).
    static Result<std::vector<double>> blockValues(int count, const QSet<QString> &moving,
        const std::optional<QString> &parentUid, const Slot &slot, Database &db);
};

} // namespace velmora
