// Blocks whose times overlap stand side by side; crossing blocks never overlap on screen.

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
        out.push_back({ QString::fromLatin1(t.uid), g.flip(span.top()), g.flip(span.y) });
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

TEST(DiaryOverlapLayout, CrossingSetsNameTheBlocksCrossed)
{
    const auto placed = DiaryOverlapLayout::layout(
        items({ { "a", at(10), at(11) }, { "b", at(11, 30), at(12, 30) },
            { "c", at(10, 30), at(12) } }),
        300);
    EXPECT_EQ(placed[0].crossingTasks, (QSet<QString> { "a", "c" }));
    EXPECT_EQ(placed[1].crossingTasks, (QSet<QString> { "b", "c" }));
    EXPECT_EQ(placed[2].crossingTasks, (QSet<QString> { "a", "b", "c" }));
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

// Random days: blocks that cross never share any horizontal stretch, and every block stays in
// the block area.
TEST(DiaryOverlapLayout, CrossingBlocksNeverOverlap)
{
    QRandomGenerator random(20260302);
    for (int round = 0; round < 200; ++round) {
        const int count = 2 + int(random.bounded(18));
        std::vector<DiaryOverlapLayout::Item> list;
        for (int i = 0; i < count; ++i) {
            const double top = random.bounded(700);
            const double length = 30 + random.bounded(200);
            list.push_back({ QString::number(i), top, top + length });
        }
        const double Q = 150 + random.bounded(300);
        const auto placed = DiaryOverlapLayout::layout(list, Q);
        for (int i = 0; i < count; ++i) {
            EXPECT_GE(placed[size_t(i)].x, 42);
            EXPECT_LE(placed[size_t(i)].x + placed[size_t(i)].width, 42 + Q + 1e-9);
            for (int j = i + 1; j < count; ++j) {
                if (!DiaryOverlapLayout::crosses(list[size_t(i)], list[size_t(j)]))
                    continue;
                const auto &a = placed[size_t(i)];
                const auto &b = placed[size_t(j)];
                EXPECT_TRUE(a.x + a.width <= b.x || b.x + b.width <= a.x)
                    << "round " << round << ": blocks " << i << " and " << j;
            }
        }
    }
}

} // namespace
} // namespace velmora::test
