/*
 * Comparisons for a stable sort of task rows: each puts rows that have its key before rows that
 * lack it, and byTerm uses isWholeDay to split timed terms from whole-day ones.
 */
#include "ViewControllers/TaskList/TaskListComparators.h"

namespace velmora {

bool TaskListComparators::byCreationTime(
    const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b)
{
    if (a.createTime && !b.createTime)
        return true;
    // Reached when `a` lacks the time: it never goes first, so two rows without one compare equal
    // and keep their list order.
    if (!a.createTime)
        return false;
    return *a.createTime > *b.createTime;
}

bool TaskListComparators::byMarker(
    const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b)
{
    if (a.markerOrderInt && !b.markerOrderInt)
        return true;
    if (!a.markerOrderInt)
        return false;
    return *a.markerOrderInt > *b.markerOrderInt;
}

bool TaskListComparators::isWholeDay(const SDTaskListCellDataForSorting &row)
{
    if (!row.termEnd)
        return false;
    // Only minute and second are checked, so both 23:59:59 and 10:59:59 UTC count as whole-day.
    const QTime end = row.termEnd->toUTC().time();
    return end.minute() == 59 && end.second() == 59;
}

bool TaskListComparators::byTerm(
    const SDTaskListCellDataForSorting &a, const SDTaskListCellDataForSorting &b)
{
    if (a.termBegin && !b.termBegin)
        return true;
    if (!a.termBegin)
        return false;
    // Both rows have a start from here on.
    const bool aWhole = isWholeDay(a);
    const bool bWhole = isWholeDay(b);
    if (aWhole != bWhole)
        return !aWhole; // timed terms first
    return *a.termBegin < *b.termBegin;
}

} // namespace velmora
