// The kit's flat scroll bar: no arrows, its knob where the value says and as long as the page is
// to the whole, the list's background left showing where it has no groove, and the lists on the
// window's picture scrolling with it.

#include "Controls/FlatScrollBar.h"
#include "ViewControllers/Navigator/NavigatorTableView.h"
#include "ViewControllers/TaskList/SDTaskListView.h"

#include "support/EventLoop.h"

#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// Magenta backdrop: any pixel of this colour in a grab is a spot the bar left unpainted.
const QColor kFlatBarBackdrop(0xFF, 0x00, 0xFF);

// A 10 x 400 bar on a magenta backdrop, so what the bar leaves unpainted shows.
struct FlatBarOnBackdrop
{
    // Makes the bar the only child of a magenta widget of the same 10 x 400 size, with range
    // 0..maximum and the given page and value. It then shows the widget and drains events, so
    // layout and the first paint are done before tests read knobRect() or grab pixels.
    FlatBarOnBackdrop(FlatScrollBar::Look look, int maximum, int page, int value)
    {
        backdrop.resize(10, 400);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, kFlatBarBackdrop);
        backdrop.setPalette(palette);
        backdrop.setAutoFillBackground(true);
        // The bar is parented to backdrop, so it is deleted along with it.
        bar = new FlatScrollBar(std::move(look), &backdrop);
        bar->setGeometry(0, 0, 10, 400);
        bar->setRange(0, maximum);
        bar->setPageStep(page);
        bar->setSingleStep(1);
        bar->setValue(value);
        backdrop.show();
        drainEvents();
    }
    QStyle::SubControl partAt(QPoint point) const
    {
        // Fills a slider option from the bar's current state, so the style's hit test answers for
        // the same range, page and position the bar holds.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.subControls = QStyle::SC_All;
        return bar->style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, point, bar);
    }
    QColor pixel(QPoint p)
    {
        // Grabs the whole backdrop on each call. The logical point is scaled by the device pixel
        // ratio, so the same pixel is read on high-DPI screens.
        const QImage shot = backdrop.grab().toImage();
        return shot.pixelColor((QPointF(p) * shot.devicePixelRatio()).toPoint());
    }
    QWidget backdrop;
    FlatScrollBar *bar = nullptr;
};

// Rows that come in as the view asks for more, 100 at a time, up to 1,000.
class FlatBarGrowingRows : public QStringListModel
{
public:
    // Starts with rows 0 to 99.
    FlatBarGrowingRows() { grow(); }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        // Only the top level can fetch, and never beyond 1000 rows: the first batch plus nine
        // fetches.
        return !parent.isValid() && rowCount() < 1000;
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (canFetchMore(parent))
            grow();
    }

private:
    void grow()
    {
        // New rows are appended after the current last row and labelled with their own index, so
        // the second batch is "row 100" to "row 199".
        const int from = rowCount();
        insertRows(from, 100);
        for (int i = from; i < from + 100; ++i)
            setData(index(i), QStringLiteral("row %1").arg(i));
    }
};

} // namespace

TEST(FlatScrollBar, TheKnobShowsThePageWithinTheWhole)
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
        { "66,000 rows: the least knob", 66000, 20, 66000, 376, FlatScrollBar::kMinimumKnobLength },
        { "66,000 rows at the top", 66000, 20, 0, 0, FlatScrollBar::kMinimumKnobLength },
        { "everything fits: the whole bar", 0, 20, 0, 0, 400 },
    };
    // Worked: page 400 of 1400 gives 400 * 400 / 1400 = 114 in integers, leaving 286 of travel,
    // and value 500 of 1000 sits at 143. For 66,000 rows the formula gives under one pixel, so the
    // minimum applies and the end position is 400 - 24 = 376. A maximum of 0 makes the knob the
    // full 400.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlatBarOnBackdrop b(FlatScrollBar::onWindowPicture(), c.maximum, c.page, c.value);
        const QRect knob = b.bar->knobRect();
        EXPECT_EQ(knob.top(), c.knobTop);
        EXPECT_EQ(knob.height(), c.knobLength);
        // The knob spans the bar's full width.
        EXPECT_EQ(knob.width(), b.bar->width());
    }
}

TEST(FlatScrollBar, NoArrowsAPressBesideTheKnobPagesAndADragFollowsThePointer)
{
    FlatBarOnBackdrop b(FlatScrollBar::onWindowPicture(), 1000, 400, 500);
    // Rows 1 and 398 hit page areas, not arrow buttons, so the bar has no arrows.
    EXPECT_EQ(b.partAt(QPoint(5, 1)), QStyle::SC_ScrollBarSubPage);
    EXPECT_EQ(b.partAt(QPoint(5, 398)), QStyle::SC_ScrollBarAddPage);
    EXPECT_EQ(b.partAt(b.bar->knobRect().center()), QStyle::SC_ScrollBarSlider);

    QTest::mousePress(b.bar, Qt::LeftButton, {}, QPoint(5, 1));
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, QPoint(5, 1));
    // A press above the knob pages back once: 500 - 400 = 100.
    EXPECT_EQ(b.bar->value(), 100);

    b.bar->setValue(0);
    drainEvents();
    const QPoint grip = b.bar->knobRect().center();
    // 400 - 114 = 286 pixels of travel for 1000 units of value.
    const int travel = b.bar->height() - b.bar->knobRect().height();
    QTest::mousePress(b.bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(b.bar, grip + QPoint(0, travel / 2));
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, grip + QPoint(0, travel / 2));
    // One pixel of drag is worth about 1000 / 286 ≈ 3.5 units, so the tolerance is 1000 / 286 + 1
    // = 4.
    EXPECT_NEAR(b.bar->value(), 500, 1000 / travel + 1);
}

TEST(FlatScrollBar, PaintsAnOpaqueKnobAndTheGrooveOnlyWhenGivenOne)
{
    // Alpha 90 of 255, yet the knob is expected to be painted opaque.
    const QColor translucentKnob(0x40, 0x80, 0xC0, 90);
    struct Case
    {
        const char *name;
        FlatScrollBar::Look look;
        QColor groove;
    };
    // In the second case the last colour has alpha 10 and is expected to be drawn as the opaque
    // groove EEEEEE.
    const Case cases[] {
        { "on the window's picture: no groove", FlatScrollBar::onWindowPicture(), kFlatBarBackdrop },
        { "a groove of its own, knob colours taken opaque",
            { translucentKnob, QColor(0x20, 0x40, 0x60), QColor(0xEE, 0xEE, 0xEE, 10) },
            QColor(0xEE, 0xEE, 0xEE) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlatBarOnBackdrop b(c.look, 1000, 400, 0);
        const QRect knob = b.bar->knobRect();
        // The expected knob colours are the given ones with alpha forced to 255.
        QColor knobColour = c.look.knob;
        knobColour.setAlpha(255);
        QColor activeColour = c.look.knobActive;
        activeColour.setAlpha(255);
        // The pointer is parked over the groove near the bottom, so the knob is not hovered when
        // its idle colour is read.
        QTest::mouseMove(b.bar, QPoint(5, 390));
        drainEvents();
        // The groove is one colour from end to end: no shading, no outline, no arrows.
        for (int y = knob.bottom() + 2; y < b.bar->height(); y += 7)
            ASSERT_EQ(b.pixel(QPoint(5, y)), c.groove) << y;
        EXPECT_EQ(b.pixel(QPoint(0, knob.center().y())), c.groove) << "the knob stands clear of the sides";
        EXPECT_EQ(b.pixel(knob.center()), knobColour);
        // Moving onto the knob switches its paint to the knobActive colour.
        QTest::mouseMove(b.bar, knob.center());
        drainEvents();
        EXPECT_EQ(b.pixel(knob.center()), activeColour) << "darker under the pointer";
    }
}

TEST(FlatScrollBar, TheViewStillHandlesTheMovesOfTheBarItWasGiven)
{
    FlatBarGrowingRows rows;
    QListView view;
    view.setModel(&rows);
    view.resize(200, 300);
    // installVertical() replaces the list's vertical bar, and the view keeps driving it.
    FlatScrollBar *bar = FlatScrollBar::installVertical(view, FlatScrollBar::onWindowPicture());
    view.show();
    // Waits until layout has given the bar a range.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    EXPECT_EQ(view.verticalScrollBar(), bar);
    // Scrolled to the end, the view asks the model for the next rows.
    bar->setValue(bar->maximum());
    // The first 100 rows plus one fetchMore() of 100.
    EXPECT_EQ(rows.rowCount(), 200);
}

TEST(FlatScrollBar, TheListsOnTheWindowsPictureScrollWithIt)
{
    SDTaskListView outline;
    NavigatorTableView navigator;
    // qobject_cast yields null for any bar that is not a FlatScrollBar.
    EXPECT_NE(qobject_cast<FlatScrollBar *>(outline.verticalScrollBar()), nullptr);
    EXPECT_NE(qobject_cast<FlatScrollBar *>(navigator.verticalScrollBar()), nullptr);
}
