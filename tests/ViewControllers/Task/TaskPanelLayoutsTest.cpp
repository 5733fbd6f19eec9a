/*
 * Checks two layouts without showing any window. FlowLayout places fixed-size widgets left to
 * right, one spacing apart, and wraps them to a new row.
 * NSCollectionViewTopFlowLayout::layoutAttributesForElements rewrites an attributes vector in
 * place so that items sharing a group line up at the group's smallest top.
 */
#include "Controls/FlowLayout.h"
#include "ViewControllers/Task/NSCollectionViewTopFlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One table row: the widths of the 30-high widgets, the layout spacing, the area width and the
// top-left corner expected for each widget, in the same order.
struct FlowCase
{
    const char *name;
    std::vector<int> widths;
    int spacing;
    int areaWidth;
    std::vector<QPoint> positions;
};

// The rows of buttons and chips pack left, one gap apart, and wrap to the left edge.
TEST(TaskPanelLayouts, FlowPacksLeftOneGapApart)
{
    // With spacing 3 the starts are 0, 40+3=43 and 43+60+3=106. At width 150 the third would end
    // at 106+50=156, so it wraps to y=30+3=33. With spacing 6 the starts are 46 and 46+60+6=112.
    const std::vector<FlowCase> cases = {
        { "one line", { 40, 60, 50 }, 3, 300, { { 0, 0 }, { 43, 0 }, { 106, 0 } } },
        { "the third wraps", { 40, 60, 50 }, 3, 150, { { 0, 0 }, { 43, 0 }, { 0, 33 } } },
        { "a gap of six", { 40, 60, 50 }, 6, 300, { { 0, 0 }, { 46, 0 }, { 112, 0 } } },
    };
    for (const FlowCase &row : cases) {
        SCOPED_TRACE(row.name);
        QWidget area;
        auto *flow = new FlowLayout(&area, row.spacing);
        // Zero margins make the expected positions count from the area's own corner.
        flow->setContentsMargins(0, 0, 0, 0);
        std::vector<QWidget *> items;
        for (int width : row.widths) {
            auto *item = new QWidget(&area);
            item->setFixedSize(width, 30);
            flow->addWidget(item);
            items.push_back(item);
        }
        // Setting the geometry places the items at once, so no event loop or show() is needed
        // before reading pos().
        flow->setGeometry(QRect(0, 0, row.areaWidth, 200));
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i]->pos(), row.positions[i]) << i;
    }
}

TEST(TaskPanelLayouts, TopAlignmentLinesUpEachGroupAtItsHighestItem)
{
    using A = NSCollectionViewTopFlowLayout::Attributes;
    // Group 0 has tops 10 and 4, so both end at 4; group 1 has tops 20 and 25, so both end at 20.
    // Heights and x never change. The element whose flag is false keeps its frame.
    std::vector<A> elements {
        { QRectF(0, 10, 40, 30), 0, true },
        { QRectF(50, 4, 40, 50), 0, true },
        { QRectF(100, 20, 40, 10), 1, true },
        { QRectF(150, 25, 40, 10), 1, true },
        { QRectF(0, 0, 300, 2), 0, false }, // a header stays
    };
    NSCollectionViewTopFlowLayout::layoutAttributesForElements(elements);
    EXPECT_EQ(elements[0].frame, QRectF(0, 4, 40, 30));
    EXPECT_EQ(elements[1].frame, QRectF(50, 4, 40, 50));
    EXPECT_EQ(elements[2].frame.top(), 20);
    EXPECT_EQ(elements[3].frame.top(), 20);
    EXPECT_EQ(elements[4].frame, QRectF(0, 0, 300, 2));

    // An empty vector must come back empty and not crash.
    std::vector<A> none;
    NSCollectionViewTopFlowLayout::layoutAttributesForElements(none);
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace velmora
