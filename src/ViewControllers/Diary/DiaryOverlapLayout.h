#pragma once

#include <QSet>
#include <QString>

#include <vector>

namespace velmora {

// Places the day's blocks side by side where their times overlap. Only x and width are decided;
// the vertical extent of each block comes from the grid (DiaryGeometry).
//
// Two blocks cross when their spans overlap by more than a point; spans that only touch do not
// cross. Crossing blocks are gathered into groups by union-find, so a chain of crossings is one
// group however the blocks are listed. Within a group each block, most-crossed first (ties in
// the given order), takes the leftmost column that no block it crosses or touches already holds:
// crossing blocks never share a column, and touching ones of the same group stand apart so
// their borders do not merge. A group of n columns splits the block area Q into columns of
// width Q / n - 2n at a pitch of that width plus 2, starting at x = 42; when that width would
// drop below the minimum, the columns take the minimum (or the whole column less the gap, if
// narrower). A block area that is not positive leaves every block at x = 42, one point wide.
//
// A plain function of its input; any thread.
class DiaryOverlapLayout
{
public:
    struct Item
    {
        QString uid;
        double top = 0; // widget coordinates: top < bottom
        double bottom = 0;
    };

    struct Placement
    {
        QString uid;
        double x = 0;
        double width = 0;
        int column = 0;
        int columns = 1;
        // The block's own uid and those of the blocks it crosses.
        QSet<QString> crossingTasks;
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
