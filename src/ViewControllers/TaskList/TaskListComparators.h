#pragma once

#include "Core/DataSources/SDTaskListCellDataForSorting.h"

namespace velmora {

// The three orders the task list menu re-sorts by, as comparisons for TaskListResort: each
// answers whether `a` goes before `b` and is a strict weak ordering, so the stable sort keeps the
// list's own order among rows it does not separate.
class TaskListComparators
{
public:
    // Newest creation first; rows without a creation time last.
    static bool byCreationTime(
        const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b);
    // Higher marker order first; rows without a marker last.
    static bool byMarker(
        const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b);
    // Timed terms by start, then whole-day terms by start, then rows without a term start.
    // Only the performer's term counts.
    static bool byTerm(
        const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b);

    // A whole-day term: its end, read in UTC, stands at minute 59 and second 59.
    static bool isWholeDay(const SDTaskListCellDataForSorting &row);
};

} // namespace velmora
