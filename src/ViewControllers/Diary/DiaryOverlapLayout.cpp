#include "ViewControllers/Diary/DiaryOverlapLayout.h"

#include "ViewControllers/Diary/DiaryConstants.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>
#include <utility>

namespace velmora {

using namespace DiaryConstants;

bool DiaryOverlapLayout::crosses(const Item &a, const Item &b)
{
    return a.top < b.bottom && b.top < a.bottom;
}

bool DiaryOverlapLayout::touchesOrCrosses(const Item &a, const Item &b)
{
    return a.top <= b.bottom && b.top <= a.bottom;
}

int DiaryOverlapLayout::columnCount(int columnsNeeded, double blockAreaWidth)
{
    if (blockAreaWidth <= 0)
        return std::max(columnsNeeded, 1);
    // Blocks have always counted their columns from x = 42 on: a block area narrower than that
    // gets one column more than it needs.
    const int extra = int(std::ceil(timeColumnWidth / blockAreaWidth)) - 1;
    return std::max(columnsNeeded, 1) + extra;
}

double DiaryOverlapLayout::columnWidth(double blockAreaWidth, int columns)
{
    const int n = std::max(columns, 1);
    const double formula = blockAreaWidth / n - 2.0 * n;
    if (n == 1)
        return std::max(formula, 1.0);
    // Shared columns never shrink below a block a user can see and take with the mouse: a group
    // that needs more room than the area has runs on past its right edge, and the grid scrolls
    // sideways to it. Squeezed to fit, a hundred columns were a point wide each and still ran
    // past the edge, out of reach.
    return std::max(formula, minimumBlockWidth);
}

namespace {

// A group's columns in the order they stand: most crossed first; among equals the one opened
// first, whose first block begins earliest.
void orderColumns(std::vector<DiaryOverlapLayout::Placement> &out,
    const std::vector<size_t> &byBegin, size_t from, size_t to, int used, double blockAreaWidth)
{
    std::vector<int> key(size_t(used), 0);
    for (size_t pos = from; pos < to; ++pos) {
        const DiaryOverlapLayout::Placement &p = out[byBegin[pos]];
        key[size_t(p.column)] = std::max(key[size_t(p.column)], p.crossingCount);
    }
    std::vector<int> columnOrder(static_cast<size_t>(used));
    std::iota(columnOrder.begin(), columnOrder.end(), 0);
    std::stable_sort(columnOrder.begin(), columnOrder.end(),
        [&key](int a, int b) { return key[size_t(a)] > key[size_t(b)]; });
    std::vector<int> rank(static_cast<size_t>(used));
    for (size_t r = 0; r < columnOrder.size(); ++r)
        rank[size_t(columnOrder[r])] = int(r);

    const bool noArea = blockAreaWidth <= 0;
    const int columns = DiaryOverlapLayout::columnCount(used, blockAreaWidth);
    const double width = noArea ? 1 : DiaryOverlapLayout::columnWidth(blockAreaWidth, columns);
    for (size_t pos = from; pos < to; ++pos) {
        DiaryOverlapLayout::Placement &p = out[byBegin[pos]];
        p.column = rank[size_t(p.column)];
        p.columns = columns;
        p.width = width;
        p.x = noArea ? timeColumnWidth : timeColumnWidth + p.column * (width + columnGap);
    }
}

} // namespace

std::vector<DiaryOverlapLayout::Placement> DiaryOverlapLayout::layout(
    const std::vector<Item> &items, double blockAreaWidth)
{
    const size_t n = items.size();
    std::vector<Placement> out(n);
    if (n == 0)
        return out;

    // Crossing counts: the blocks that begin at or after this one's end and those that end at or
    // before its begin are exactly the ones it does not cross.
    std::vector<double> tops(n);
    std::vector<double> bottoms(n);
    for (size_t i = 0; i < n; ++i) {
        tops[i] = items[i].top;
        bottoms[i] = items[i].bottom;
    }
    std::sort(tops.begin(), tops.end());
    std::sort(bottoms.begin(), bottoms.end());
    for (size_t i = 0; i < n; ++i) {
        const Item &item = items[i];
        const auto after = tops.end() - std::lower_bound(tops.begin(), tops.end(), item.bottom);
        const auto before
            = std::upper_bound(bottoms.begin(), bottoms.end(), item.top) - bottoms.begin();
        const auto others = std::ptrdiff_t(n) - after - before - 1;
        out[i].crossingCount = 1 + int(std::max<std::ptrdiff_t>(0, others));
    }

    // One sweep by begin: a block that begins at or after the end of everything before it
    // starts a new group; within a group each block takes the lowest column freed by the blocks
    // that ended strictly before it began (a touching one still holds its column).
    std::vector<size_t> byBegin(n);
    std::iota(byBegin.begin(), byBegin.end(), size_t(0));
    std::stable_sort(byBegin.begin(), byBegin.end(),
        [&items](size_t a, size_t b) { return items[a].top < items[b].top; });

    using Active = std::pair<double, int>; // (bottom, column)
    std::priority_queue<Active, std::vector<Active>, std::greater<Active>> active;
    std::priority_queue<int, std::vector<int>, std::greater<int>> freed;
    int group = -1;
    int used = 0;
    double groupBottom = 0;
    size_t groupFrom = 0;
    for (size_t pos = 0; pos < n; ++pos) {
        const Item &item = items[byBegin[pos]];
        if (group < 0 || item.top >= groupBottom) {
            if (group >= 0)
                orderColumns(out, byBegin, groupFrom, pos, used, blockAreaWidth);
            ++group;
            used = 0;
            groupFrom = pos;
            groupBottom = item.bottom;
            active = {};
            freed = {};
        } else {
            groupBottom = std::max(groupBottom, item.bottom);
        }
        while (!active.empty() && active.top().first < item.top) {
            freed.push(active.top().second);
            active.pop();
        }
        int column = used;
        if (!freed.empty()) {
            column = freed.top();
            freed.pop();
        } else {
            ++used;
        }
        Placement &p = out[byBegin[pos]];
        p.group = group;
        p.column = column;
        active.push({ item.bottom, column });
    }
    orderColumns(out, byBegin, groupFrom, n, used, blockAreaWidth);
    return out;
}

} // namespace velmora
