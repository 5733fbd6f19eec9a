#pragma once

#include <vector>

namespace velmora {

// Places the day's blocks side by side where their times overlap. Only x and width are decided;
// the vertical extent of each block comes from the grid (DiaryGeometry).
//
// Two blocks cross when their spans overlap by more than a point; spans that only touch do not
// cross. A chain of crossings is one group, however the blocks are listed. Within a group,
// blocks that cross or touch never share a column (touching ones stand apart so their borders
// do not merge), and the group takes as few columns as its busiest moment needs. The column
// most crossed stands leftmost: columns are ordered by the largest crossing count among their
// blocks, ties by the earliest begin. A group of n columns splits the block area Q into columns
// of width Q / n - 2n at a pitch of that width plus 2, starting at x = 42; when that width
// would drop below the minimum block width, shared columns take the minimum and the group may
// reach past the area's right edge (the grid then scrolls sideways); a lone column is never
// wider than the area. A block area that is not positive leaves every block at x = 42, one point
// wide.
//
// Cost: O(n log n) time and O(n) memory for n blocks, whatever their overlaps: a day of 20,000
// blocks over the same hour is laid out in milliseconds. No block keeps the list of the blocks
// it crosses, only their number.
//
// A plain function of its input; any thread.
class DiaryOverlapLayout
{
public:
    struct Item
    {
        double top = 0; // widget coordinates: top < bottom
        double bottom = 0;
    };

    struct Placement
    {
        double x = 0;
        double width = 0;
        // The group of crossing blocks, numbered from 0 in the order of their first begin.
        int group = 0;
        int column = 0;
        int columns = 1;
        // The block itself and the blocks it crosses.
        int crossingCount = 1;
    };

    // One placement per item, in the items' order. `blockAreaWidth` is Q.
    static std::vector<Placement> layout(const std::vector<Item> &items, double blockAreaWidth);

    static bool crosses(const Item &a, const Item &b);
    static bool touchesOrCrosses(const Item &a, const Item &b);
    // The column count for a group needing `columnsNeeded` columns: that count, plus the extra
    // column a block area narrower than the time column has always been given.
    static int columnCount(int columnsNeeded, double blockAreaWidth);
    // The width of each of n columns.
    static double columnWidth(double blockAreaWidth, int columns);
};

} // namespace velmora
