// The chat table's scroll bar: flat, without arrows, its knob where the value says and as long
// as the page is to the whole, and dragging or paging it moves the chat as far as it shows.

#include "ViewControllers/Task/Chat/ChatScrollBar.h"
#include "ViewControllers/Task/Chat/ChatStyle.h"
#include "ViewControllers/Task/Chat/ChatTableView.h"

#include "support/EventLoop.h"

#include <QImage>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct Bar
{
    Bar(int maximum, int page, int value)
    {
        bar.resize(10, 400);
        bar.setRange(0, maximum);
        bar.setPageStep(page);
        bar.setSingleStep(1);
        bar.setValue(value);
        bar.show();
        drainEvents();
    }
    QStyle::SubControl partAt(QPoint point)
    {
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.subControls = QStyle::SC_All;
        return bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, &bar);
    }
    ChatScrollBar bar;
};

} // namespace

TEST(ChatScrollBar, TheKnobShowsThePageWithinTheWhole)
{
    struct Case
    {
        const char *name;
        int maximum;
        int page;
        int value;
        int knobTop;
        int knobLength;
    };
    // The bar is 400 long: the knob is 400 * page / (maximum + page), at least 24.
    const Case cases[] {
        { "at the top", 1000, 400, 0, 0, 114 },
        { "at the end", 1000, 400, 1000, 286, 114 },
        { "halfway", 1000, 400, 500, 143, 114 },
        { "a long chat: the least knob", 600000, 700, 600000, 376, ChatScrollBar::kMinimumKnobLength },
        { "a long chat at its top", 600000, 700, 0, 0, ChatScrollBar::kMinimumKnobLength },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bar b(c.maximum, c.page, c.value);
        const QRect knob = b.bar.knobRect();
        EXPECT_EQ(knob.top(), c.knobTop);
        EXPECT_EQ(knob.height(), c.knobLength);
        EXPECT_EQ(knob.width(), b.bar.width());
    }
}

TEST(ChatScrollBar, NoArrowsAPressBesideTheKnobPagesAndADragFollowsThePointer)
{
    Bar b(1000, 400, 500);
    // Its ends are page areas, not arrow buttons.
    EXPECT_EQ(b.partAt(QPoint(5, 1)), QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(b.partAt(QPoint(5, 398)), QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(b.partAt(b.bar.knobRect().center()), QStyle::SC_ScrollBarSlider);

    // A press above the knob goes up a page.
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, QPoint(5, 1));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, QPoint(5, 1));
    EXPECT_EQ(b.bar.value(), 100);

    // Dragged by the knob: the value moves as far along the range as the knob along the bar.
    b.bar.setValue(0);
    drainEvents();
    const QPoint grip = b.bar.knobRect().center();
    const int travel = b.bar.height() - b.bar.knobRect().height(); // 286 for the whole range
    QTest::mousePress(&b.bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&b.bar, grip + QPoint(0, travel / 2));
    QTest::mouseRelease(&b.bar, Qt::LeftButton, {}, grip + QPoint(0, travel / 2));
    EXPECT_NEAR(b.bar.value(), 500, 1000 / travel + 1);
}

TEST(ChatScrollBar, PaintedFlatOnTheChatBackgroundAndUsedByTheChatTable)
{
    Bar b(1000, 400, 0);
    QPalette white = b.bar.palette();
    white.setColor(QPalette::Base, Qt::white);
    b.bar.setPalette(white);
    const QRect knob = b.bar.knobRect();
    QImage shot;
    const auto at = [&](QPoint p) {
        return shot.pixelColor((QPointF(p) * shot.devicePixelRatio()).toPoint());
    };
    // The pointer over the groove, then over the knob, which darkens.
    QTest::mouseMove(&b.bar, QPoint(5, 390));
    drainEvents();
    shot = b.bar.grab().toImage();
    EXPECT_EQ(at(QPoint(5, 300)), QColor(Qt::white)) << "the groove is the chat's background";
    EXPECT_EQ(at(QPoint(0, knob.center().y())), QColor(Qt::white)) << "the knob stands clear of the sides";
    EXPECT_EQ(at(knob.center()), ChatStyle::scrollKnob());
    // The groove is one colour from end to end: no shading, no outline.
    for (int y = knob.bottom() + 2; y < b.bar.height(); y += 7)
        ASSERT_EQ(at(QPoint(5, y)), QColor(Qt::white)) << y;
    QTest::mouseMove(&b.bar, knob.center());
    drainEvents();
    shot = b.bar.grab().toImage();
    EXPECT_EQ(at(knob.center()), ChatStyle::scrollKnobActive());

    ChatTableView table;
    EXPECT_NE(qobject_cast<ChatScrollBar *>(table.verticalScrollBar()), nullptr);
}
