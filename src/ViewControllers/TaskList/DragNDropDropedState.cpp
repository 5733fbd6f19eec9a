/*
 * Turns the model's proposed drop position into a DragNDropDropedState plus the uids of the parent
 * and the neighbouring rows, read from a TaskListSnapshot. Indexes outside the snapshot or the
 * level give no uid instead of failing.
 */
#include "ViewControllers/TaskList/DragNDropDropedState.h"

#include "ViewControllers/TaskList/TaskListSnapshot.h"

namespace velmora {

TaskListDropTarget TaskListDropTarget::classify(
    const TaskListSnapshot &snapshot, int parentEntry, int row)
{
    using S = DragNDropDropedState;
    TaskListDropTarget target;
    // Out-of-range entries yield no uid rather than reading past the snapshot.
    const auto uidAt = [&snapshot](int entry) -> std::optional<QString> {
        if (entry < 0 || entry >= snapshot.size())
            return std::nullopt;
        return snapshot.uid(entry);
    };
    const std::span<const int> level = snapshot.childrenOf(parentEntry);
    // Maps a row of the parent's level to its entry's uid; a row before the first or after the
    // last gives none, which is how the ends of a level are detected.
    const auto rowAt = [level, &uidAt](int i) -> std::optional<QString> {
        if (i < 0 || i >= int(level.size()))
            return std::nullopt;
        return uidAt(level[size_t(i)]);
    };
    if (parentEntry >= 0) {
        target.parentUid = uidAt(parentEntry);
        // Row -1 under a parent: the drop is onto the parent itself, so the above and below uids
        // stay empty.
        if (row < 0) {
            target.state = S::inTask;
            return target;
        }
        target.aboveUid = rowAt(row - 1);
        target.belowUid = rowAt(row);
        // Below is tested first: a parent with no children and row 0 gives neither neighbour and
        // lands in inBottomChildrens; with three children and row 3, above is the third child,
        // below is none, also inBottomChildrens.
        if (!target.belowUid)
            target.state = S::inBottomChildrens;
        else if (!target.aboveUid)
            target.state = S::inTopChildrens;
        else
            target.state = S::betweenChildrens;
        return target;
    }
    // The empty area below the rows: Qt proposes no row there.
    if (row < 0) {
        target.state = S::inBottom;
        // The last top-level row is above; an empty top level gives rowAt(-1), so no uid at all.
        target.aboveUid = rowAt(int(level.size()) - 1);
        return target;
    }
    target.aboveUid = rowAt(row - 1);
    target.belowUid = rowAt(row);
    // Here above is tested first, so an empty top level with row 0 lands in inTop, unlike the
    // child case.
    if (!target.aboveUid)
        target.state = S::inTop;
    else if (!target.belowUid)
        target.state = S::inBottom;
    else
        target.state = S::betweenParents;
    return target;
}

} // namespace velmora
