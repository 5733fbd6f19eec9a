#include "ViewControllers/Diary/DiaryOverlapLayout.h"

#include "ViewControllers/Diary/DiaryConstants.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora {

using namespace DiaryConstants;

namespace {

// Union-find over item indexes, with path halving.
class Groups
{
public:
    explicit Groups(size_t n) : m_parent(n) { std::iota(m_parent.begin(), m_parent.end(), 0); }

    size_t find(size_t i)
    {
        while (m_parent[i] != i) {
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }
    void join(size_t a, size_t b) { m_parent[find(a)] = find(b); }

private:
    std::vector<size_t> m_parent;
};

} // namespace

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
    const double floor = std::min(minimumBlockWidth, blockAreaWidth / n - columnGap);
    return std::max({ formula, floor, 1.0 });
}

std::vector<DiaryOverlapLayout::Placement> DiaryOverlapLayout::layout(
    const std::vector<Item> &items, double blockAreaWidth)
{
    const size_t n = items.size();
    std::vector<Placement> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i].uid = items[i].uid;
        out[i].crossingTasks.insert(items[i].uid);
    }

    Groups groups(n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (crosses(items[i], items[j])) {
                out[i].crossingTasks.insert(items[j].uid);
                out[j].crossingTasks.insert(items[i].uid);
                groups.join(i, j);
            }

    if (blockAreaWidth <= 0) {
        for (Placement &p : out) {
            p.x = timeColumnWidth;
            p.width = 1;
        }
        return out;
    }

    std::vector<std::vector<size_t>> members(n);
    for (size_t i = 0; i < n; ++i)
        members[groups.find(i)].push_back(i);

    for (std::vector<size_t> &group : members) {
        if (group.empty())
            continue;
        std::stable_sort(group.begin(), group.end(), [&out](size_t a, size_t b) {
            return out[a].crossingTasks.size() > out[b].crossingTasks.size();
        });
        std::vector<size_t> placed;
        int needed = 1;
        for (size_t i : group) {
            std::vector<bool> taken;
            for (size_t p : placed)
                if (touchesOrCrosses(items[i], items[p])) {
                    const size_t column = size_t(out[p].column);
                    if (taken.size() <= column)
                        taken.resize(column + 1, false);
                    taken[column] = true;
                }
            int column = 0;
            while (size_t(column) < taken.size() && taken[size_t(column)])
                ++column;
            out[i].column = column;
            needed = std::max(needed, column + 1);
            placed.push_back(i);
        }
        const int columns = columnCount(needed, blockAreaWidth);
        const double width = columnWidth(blockAreaWidth, columns);
        for (size_t i : group) {
            out[i].columns = columns;
            out[i].width = width;
            out[i].x = timeColumnWidth + out[i].column * (width + columnGap);
        }
    }
    return out;
}

} // namespace velmora
