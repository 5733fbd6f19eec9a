// Blocks whose times overlap stand side by side; crossing blocks never overlap on screen.

#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/DiaryGeometry.h"
#include "ViewControllers/Diary/DiaryOverlapLayout.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTimeZone>

#include <map>

namespace velmora::test {
namespace {

const QDate kLayoutDay(2026, 3, 2);

struct Term
{
    const char *uid;
    QDateTime begin;
    QDateTime end;
};

QDateTime at(int h, int m = 0, int dayOffset = 0)
{
    return QDateTime(kLayoutDay.addDays(dayOffset), QTime(h, m), QTimeZone::utc());
}

// The items as the planner builds them: each block's span on the 09-20 grid.
std::vector<DiaryOverlapLayout::Item> items(const std::vector<Term> &terms, double width = 360)
{
    const DiaryGeometry g(9, 20, width);
    std::vector<DiaryOverlapLayout::Item> out;
    for (const Term &t : terms) {
        const DiaryGeometry::BlockSpan span = g.blockSpan(kLayoutDay, t.begin, t.end);
        out.push_back({ g.flip(span.top()), g.flip(span.y) });
    }
    return out;
}

struct Expected
{
    double x;
    double width;
};

struct LayoutCase
{
    const char *name;
    double blockArea;
    std::vector<Term> terms;
    std::vector<Expected> expected; // in the terms' order
};

TEST(DiaryOverlapLayout, PlacesBlocksInColumns)
{
    const double Q = 300;
    const LayoutCase cases[] {
        { "a lone block", Q, { { "a", at(10), at(11) } }, { { 42, Q - 2 } } },
        { "two crossing", Q, { { "a", at(10), at(11) }, { "b", at(10, 30), at(11, 30) } },
            { { 42, Q / 2 - 4 }, { 42 + Q / 2 - 2, Q / 2 - 4 } } },
        { "touching blocks stay apart", Q, { { "a", at(10), at(11) }, { "b", at(11), at(12) } },
            { { 42, Q - 2 }, { 42, Q - 2 } } },
        { "ten minutes count as thirty", Q,
            { { "a", at(10), at(10, 10) }, { "b", at(10, 20), at(11) } },
            { { 42, Q / 2 - 4 }, { 42 + Q / 2 - 2, Q / 2 - 4 } } },
        { "three mutual", Q,
            { { "a", at(10), at(11) }, { "b", at(10, 15), at(11, 15) },
                { "c", at(10, 30), at(11, 30) } },
            { { 42, 94 }, { 138, 94 }, { 234, 94 } } },
        { "one crossing two that do not cross: it takes the first column", Q,
            { { "a", at(10), at(11) }, { "b", at(11, 30), at(12, 30) },
                { "c", at(10, 30), at(12) } },
            { { 42 + Q / 2 - 2, Q / 2 - 4 }, { 42 + Q / 2 - 2, Q / 2 - 4 },
                { 42, Q / 2 - 4 } } },
        { "touching blocks of one group get their own columns", Q,
            { { "a", at(10), at(11) }, { "b", at(11), at(12) }, { "c", at(10, 30), at(11, 30) } },
            { { 138, 94 }, { 234, 94 }, { 42, 94 } } },
        { "a task of several days covers the grid beside the others", Q,
            { { "long", at(15, 0, -2), at(11, 0, 3) }, { "a", at(10), at(11) } },
            { { 42, Q / 2 - 4 }, { 42 + Q / 2 - 2, Q / 2 - 4 } } },
        { "a block area narrower than the time column: two columns", 40,
            { { "a", at(10), at(11) } }, { { 42, 16 } } },
        { "nested: the long block stands left of the two it holds, which share a column", Q,
            { { "long", at(10), at(14) }, { "a", at(10, 30), at(11, 30) },
                { "b", at(12), at(13) } },
            { { 42, Q / 2 - 4 }, { 42 + Q / 2 - 2, Q / 2 - 4 },
                { 42 + Q / 2 - 2, Q / 2 - 4 } } },
        { "chained: each crosses the next, two columns alternate", Q,
            { { "a", at(10), at(11) }, { "b", at(10, 30), at(11, 30) },
                { "c", at(11, 15), at(12, 15) }, { "d", at(12), at(13) } },
            { { 42, Q / 2 - 4 }, { 42 + Q / 2 - 2, Q / 2 - 4 }, { 42, Q / 2 - 4 },
                { 42 + Q / 2 - 2, Q / 2 - 4 } } },
        { "identical: one column each, in their order", Q,
            { { "a", at(10), at(11) }, { "b", at(10), at(11) }, { "c", at(10), at(11) } },
            { { 42, 94 }, { 138, 94 }, { 234, 94 } } },
        { "disjoint: each alone at full width", Q,
            { { "a", at(10), at(10, 45) }, { "b", at(11), at(12) },
                { "c", at(13), at(14, 30) } },
            { { 42, Q - 2 }, { 42, Q - 2 }, { 42, Q - 2 } } },
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DiaryOverlapLayout::Placement> placed
            = DiaryOverlapLayout::layout(items(c.terms), c.blockArea);
        ASSERT_EQ(placed.size(), c.expected.size());
        for (size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(c.terms[i].uid);
            EXPECT_DOUBLE_EQ(placed[i].x, c.expected[i].x);
            EXPECT_DOUBLE_EQ(placed[i].width, c.expected[i].width);
        }
    }
}

TEST(DiaryOverlapLayout, CountsAndGroupsTheBlocksCrossed)
{
    const auto placed = DiaryOverlapLayout::layout(
        items({ { "a", at(10), at(11) }, { "b", at(11, 30), at(12, 30) },
            { "c", at(10, 30), at(12) }, { "later", at(15), at(16) } }),
        300);
    EXPECT_EQ(placed[0].crossingCount, 2);
    EXPECT_EQ(placed[1].crossingCount, 2);
    EXPECT_EQ(placed[2].crossingCount, 3);
    EXPECT_EQ(placed[3].crossingCount, 1);
    EXPECT_EQ(placed[0].group, placed[1].group);
    EXPECT_EQ(placed[0].group, placed[2].group);
    EXPECT_NE(placed[3].group, placed[0].group);
    EXPECT_EQ(placed[2].column, 0);
    EXPECT_EQ(placed[0].columns, 2);
    EXPECT_EQ(placed[3].columns, 1);
}

// Thirteen blocks over one hour: the formula's width would be negative; each keeps a visible
// width and its own column inside the block area.
TEST(DiaryOverlapLayout, ThirteenOverlappingBlocksStayVisible)
{
    std::vector<Term> terms;
    std::vector<QByteArray> names;
    for (int i = 0; i < 13; ++i)
        names.push_back("t" + QByteArray::number(i));
    for (int i = 0; i < 13; ++i)
        terms.push_back({ names[size_t(i)].constData(), at(10, i), at(11, i) });
    const double Q = 300;
    const auto placed = DiaryOverlapLayout::layout(items(terms), Q);
    QSet<double> xs;
    for (const auto &p : placed) {
        EXPECT_EQ(p.columns, 13);
        EXPECT_GE(p.width, 12);
        EXPECT_GE(p.x, 42);
        EXPECT_LE(p.x + p.width, 42 + Q);
        xs.insert(p.x);
    }
    EXPECT_EQ(xs.size(), 13);
}

TEST(DiaryOverlapLayout, ANonPositiveBlockAreaLeavesBlocksAtTheTimeColumn)
{
    for (double Q : { 0.0, -20.0 }) {
        const auto placed = DiaryOverlapLayout::layout(
            items({ { "a", at(10), at(11) }, { "b", at(10), at(11) } }), Q);
        for (const auto &p : placed) {
            EXPECT_EQ(p.x, 42);
            EXPECT_EQ(p.width, 1);
        }
    }
}

// The rule checked pair by pair on random days against the layout's own answer: groups are the
// chains of crossings; crossing counts are right; blocks that cross or touch in a group never
// share a column and crossing ones never share any horizontal stretch; a group takes as many
// columns as its busiest moment holds blocks that cross or touch; its first column holds its
// most crossed block; no block is narrower than the narrowest width, and every block stays in the
// block area or, for a group too crowded for it, in the room its columns need.
TEST(DiaryOverlapLayout, RandomDaysFollowTheRule)
{
    QRandomGenerator random(20260302);
    for (int round = 0; round < 300; ++round) {
        const int count = 2 + int(random.bounded(40));
        std::vector<DiaryOverlapLayout::Item> list;
        for (int i = 0; i < count; ++i) {
            // Whole minutes on a short day, so ends often meet begins exactly.
            const double top = double(random.bounded(240));
            const double length = 30 + double(random.bounded(120));
            list.push_back({ top, top + length });
        }
        const double Q = 150 + random.bounded(300);
        const auto placed = DiaryOverlapLayout::layout(list, Q);
        ASSERT_EQ(placed.size(), size_t(count));

        // Groups by brute force: the components of the crossing pairs.
        std::vector<int> component(static_cast<size_t>(count), 0);
        for (int i = 0; i < count; ++i)
            component[size_t(i)] = i;
        bool merged = true;
        while (merged) {
            merged = false;
            for (int i = 0; i < count; ++i)
                for (int j = 0; j < count; ++j)
                    if (DiaryOverlapLayout::crosses(list[size_t(i)], list[size_t(j)])
                        && component[size_t(i)] != component[size_t(j)]) {
                        const int low = std::min(component[size_t(i)], component[size_t(j)]);
                        component[size_t(i)] = component[size_t(j)] = low;
                        merged = true;
                    }
        }
        std::map<int, int> mostCrossed; // group -> largest crossing count
        std::map<int, int> columnsUsed;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(QStringLiteral("round %1, block %2").arg(round).arg(i).toStdString());
            const auto &a = placed[size_t(i)];
            int crossing = 0;
            int busiest = 0;
            for (int j = 0; j < count; ++j) {
                const auto &b = placed[size_t(j)];
                if (DiaryOverlapLayout::crosses(list[size_t(i)], list[size_t(j)]))
                    ++crossing;
                EXPECT_EQ(component[size_t(i)] == component[size_t(j)], a.group == b.group);
                if (i != j && a.group == b.group
                    && DiaryOverlapLayout::touchesOrCrosses(list[size_t(i)], list[size_t(j)])) {
                    EXPECT_NE(a.column, b.column) << "with block " << j;
                }
                if (i != j && DiaryOverlapLayout::crosses(list[size_t(i)], list[size_t(j)])) {
                    EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x) << "with " << j;
                }
                // The blocks of the group holding the moment this block begins.
                if (a.group == b.group && list[size_t(j)].top <= list[size_t(i)].top
                    && list[size_t(i)].top <= list[size_t(j)].bottom)
                    ++busiest;
            }
            EXPECT_EQ(a.crossingCount, crossing);
            EXPECT_GE(a.x, 42);
            // Inside the block area, unless the group's columns at the narrowest width need
            // more room than it has: then exactly that room, the grid scrolling sideways.
            const double needed = a.columns * (DiaryConstants::minimumBlockWidth + 2) - 2;
            EXPECT_LE(a.x + a.width, 42 + std::max(Q, needed) + 1e-9);
            EXPECT_GE(a.width, std::min(DiaryConstants::minimumBlockWidth, Q - 2));
            mostCrossed[a.group] = std::max(mostCrossed[a.group], a.crossingCount);
            columnsUsed[a.group] = std::max(columnsUsed[a.group], busiest);
        }
        for (int i = 0; i < count; ++i) {
            const auto &a = placed[size_t(i)];
            EXPECT_EQ(a.columns, columnsUsed[a.group]) << "round " << round;
            if (a.crossingCount == mostCrossed[a.group]) {
                // Some block of the group's most crossed ones stands in its first column.
                bool first = false;
                for (const auto &b : placed)
                    first = first
                        || (b.group == a.group && b.column == 0
                            && b.crossingCount == mostCrossed[a.group]);
                EXPECT_TRUE(first) << "round " << round;
            }
        }
    }
}

// A day of 20,000 blocks over the same hour: one column each, in order, each crossing all.
TEST(DiaryOverlapLayout, TwentyThousandBlocksOverOneHour)
{
    const int count = 20000;
    std::vector<DiaryOverlapLayout::Item> list(size_t(count), { 60, 120 });
    const auto placed = DiaryOverlapLayout::layout(list, 300);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(placed[size_t(i)].column, i);
        ASSERT_EQ(placed[size_t(i)].columns, count);
        ASSERT_EQ(placed[size_t(i)].crossingCount, count);
        ASSERT_EQ(placed[size_t(i)].group, 0);
    }
}

} // namespace
} // namespace velmora::test
