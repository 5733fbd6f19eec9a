// The planner as the user sees it, with the fixture account: pictures in both languages, and the
// sizes and colours the pictures must show.

#include "DiaryFixture.h"

#include "Controls/Palette.h"
#include "Core/Localization/SDLoc.h"
#include "Fixture/FixtureAccount.h"
#include "ViewControllers/Diary/DiaryConstants.h"
#include "ViewControllers/Diary/NSButtonWithImageSpacing.h"
#include "ViewControllers/Diary/SDCustomDiaryDragView.h"
#include "ViewControllers/Diary/SDDiaryCell.h"
#include "ViewControllers/Diary/SDDiaryMVC.h"

#include "support/ScreenshotHarness.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace velmora::test {
namespace {

// The size every planner and picture in these tests is laid out and rendered at; the pixel points
// checked below are read from images of this size.
constexpr QSize kSize(360, 860);

// Compares only red, green and blue, ignoring alpha, each within the tolerance: (245, 180, 73)
// against (247, 178, 73) passes at the default 3. The tolerance of 40 used for the border below
// admits a wider spread.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The colour's hex name for failure messages, so a mismatch prints the pixel actually read.
std::string rgb(const QColor &c)
{
    return c.name().toStdString();
}

// Adds to DiaryFixture a seeded fixture account, a clock fixed at a known moment and helpers that
// build a laid-out, filled planner.
class DiaryPictures : public DiaryFixture
{
protected:
    void SetUp() override
    {
        DiaryFixture::SetUp();
        // 12:45 on the fixture's Monday: the current-time line lies inside the working day.
        clock.setNow(utc(2026, 3, 2, 12, 45));
        // The account is seeded under the fixture's login; the marker it returns is kept for the
        // marked task in addBusyAfternoon.
        FixtureAccount::Options options;
        options.login = QString::fromLatin1(kLogin);
        const Result<FixtureAccount::Seeded> seeded = FixtureAccount::seed(*queue, options);
        // A failed seed stops the set-up here and prints the error's detail.
        ASSERT_TRUE(seeded.ok()) << seeded.error().detail.toStdString();
        marker = seeded->marker;
    }

    // Three tasks over the afternoon, one with the fixture's marker, and two all-day tasks.
    void addBusyAfternoon()
    {
        // OVERLAP-1 (15:00 to 16:30) crosses OVERLAP-2 (15:30 to 16:00) and OVERLAP-3 (16:00 to
        // 17:00), while OVERLAP-2 and OVERLAP-3 only meet at 16:00; the overlap test expects three
        // columns from this.
        insertTask(QStringLiteral("OVERLAP-1"), utc(2026, 3, 2, 15), utc(2026, 3, 2, 16, 30),
            { { QStringLiteral("name"), QStringLiteral("Quarterly review") } });
        insertTask(QStringLiteral("OVERLAP-2"), utc(2026, 3, 2, 15, 30), utc(2026, 3, 2, 16),
            { { QStringLiteral("name"), QStringLiteral("Call with the supplier") },
                { QStringLiteral("markerUid"), marker } });
        insertTask(QStringLiteral("OVERLAP-3"), utc(2026, 3, 2, 16), utc(2026, 3, 2, 17),
            { { QStringLiteral("name"), QStringLiteral("Plan the release") } });
        insertTask(QStringLiteral("ALLDAY-1"), utc(2026, 3, 2, 0), utc(2026, 3, 2, 23, 59, 59),
            { { QStringLiteral("name"), QStringLiteral("Conference in Lisbon") } });
        // Runs from the day before to the day after, so it covers the shown Monday as a second
        // all-day row.
        insertTask(QStringLiteral("ALLDAY-2"), utc(2026, 3, 1, 0), utc(2026, 3, 3, 23, 59, 59),
            { { QStringLiteral("name"), QStringLiteral("Office move") } });
    }

    // A planner over the fixture, laid out and filled, at the picture's size.
    std::unique_ptr<SDDiaryMVC> makePlanner(const std::function<void(SDDiaryMVC &)> &state = {})
    {
        // A copy of the services, so the locale set here stays with this planner.
        DiaryLogic::Services s = services();
        // The picture's language (the tests run without the settings that remember it).
        s.localeName = SDLoc::STR_LANGUAGE();
        auto planner = std::make_unique<SDDiaryMVC>(s);
        // Keeps the planner off the screen while show() still lays it out and makes isVisible()
        // true for the checks.
        planner->setAttribute(Qt::WA_DontShowOnScreen);
        planner->resize(kSize);
        planner->show();
        // Waits first for the day's data, then for every block widget to be made, so the checks
        // see a finished grid; EXPECT rather than ASSERT because this function returns a value.
        EXPECT_TRUE(waitForDay(planner->logic()));
        EXPECT_TRUE(waitUntil([&] { return !planner->blocksPending(); }));
        // Flushes queued layout and paint events before the optional state callback clicks or
        // drags on the placed widgets.
        drainEvents();
        // An empty function is skipped, leaving the planner as built.
        if (state)
            state(*planner);
        return planner;
    }

    // The grid's point in the planner's coordinates.
    static QPoint inPlanner(SDDiaryMVC &planner, QPointF gridPoint)
    {
        // Rounds the point to whole pixels and maps it from the grid into the planner, whose
        // coordinates the rendered image uses.
        return planner.gridView()->mapTo(&planner, gridPoint.toPoint());
    }

    // The seeded account's marker uid, filled in SetUp.
    QString marker;
};

TEST_F(DiaryPictures, TheWorkingDayWithTheCurrentTimeLine)
{
    // Loads the cache before any planner is made, so each planner reads the inserted and seeded
    // tasks.
    loadCache();
    // The factory returns a new planner on each call and hands ownership over as a plain QWidget.
    const Screenshots shots = writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"),
        QStringLiteral("working-hours"), kSize, [this] {
            std::unique_ptr<SDDiaryMVC> planner = makePlanner();
            return std::unique_ptr<QWidget>(std::move(planner));
        });
    ASSERT_FALSE(shots.en.isNull());

    // A separate planner from those made for the pictures: the geometry and pixel checks run on
    // this one.
    std::unique_ptr<SDDiaryMVC> planner = makePlanner();
    const QImage image = renderWidget(*planner, kSize);
    // 09:00 to 21:00, 60 points an hour.
    EXPECT_EQ(planner->logic().geometry().height(), 720);
    // The line at 12:45, orange, across the grid.
    ASSERT_TRUE(planner->currentTimerLineView()->isVisible());
    const QRect line = planner->currentTimerLineView()->geometry();
    // 12:45 is 3.75 hours after 09:00, and 3.75 × 60 = 225, so the line's top is at 224, one point
    // above the 225 mark.
    EXPECT_EQ(line.top(), int(3.75 * 60) - 1);
    EXPECT_EQ(line.height(), 1);
    // A point 20 from the grid's left on the line's row, mapped into the rendered image.
    const QPoint onLine = inPlanner(*planner, QPointF(20, line.top()));
    EXPECT_TRUE(near(pixelAt(image, onLine), DiaryConstants::currentTimeColor()))
        << rgb(pixelAt(image, onLine));
    // Pins the current-time colour itself, so a changed constant fails here rather than passing
    // both sides of the pixel check.
    EXPECT_EQ(DiaryConstants::currentTimeColor().rgb(), QColor(245, 180, 73).rgb());
    // Every block of the day sits right of the time column, 30 points high at least.
    for (SDDiaryCell *cell : planner->cellViews()) {
        // 42 is the first x right of the time column; the next check keeps each block's right edge
        // 10 points inside the grid's width.
        EXPECT_GE(cell->x(), 42) << cell->name.toStdString();
        EXPECT_GE(cell->blockHeight(), 30);
        EXPECT_LE(cell->geometry().right(), planner->gridView()->width() - 10);
    }
}

TEST_F(DiaryPictures, OverlappingBlocksAndAllDayTasks)
{
    addBusyAfternoon();
    loadCache();
    // Clicks OVERLAP-1 at (10, 10) inside its block to make it active; with no such block it does
    // nothing.
    auto activate = [](SDDiaryMVC &planner) {
        if (SDDiaryCell *cell = planner.cellView(QStringLiteral("OVERLAP-1")))
            QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, 10));
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"),
        QStringLiteral("overlapping-blocks"), kSize, [&] {
            std::unique_ptr<SDDiaryMVC> planner = makePlanner(activate);
            return std::unique_ptr<QWidget>(std::move(planner));
        });
    // This test checks the Russian picture exists; the other tests check the English one.
    ASSERT_FALSE(shots.ru.isNull());

    std::unique_ptr<SDDiaryMVC> planner = makePlanner(activate);
    const QImage image = renderWidget(*planner, kSize);
    SDDiaryCell *review = planner->cellView(QStringLiteral("OVERLAP-1"));
    SDDiaryCell *call = planner->cellView(QStringLiteral("OVERLAP-2"));
    SDDiaryCell *plan = planner->cellView(QStringLiteral("OVERLAP-3"));
    ASSERT_TRUE(review && call && plan);
    // The review crosses both others, which only touch each other: three columns.
    const double w = planner->gridView()->width() - 52;
    EXPECT_EQ(review->x(), 42);
    EXPECT_NEAR(review->width(), w / 3 - 6, 1);
    EXPECT_NEAR(call->x(), 42 + w / 3 - 4, 1);
    EXPECT_NEAR(plan->x(), 42 + 2 * (w / 3 - 4), 1);
    // 15:00 is six hours after 09:00: 360, plus one; 90 minutes give 89, one point short of the
    // hour rows.
    EXPECT_EQ(review->geometry().top(), 6 * 60 + 1);
    EXPECT_EQ(review->geometry().height(), 89);

    // The default fill, the marker's fill, and the active block's orange border and dots.
    const QPoint reviewInside = inPlanner(*planner, review->geometry().center());
    // 30 points below the block's centre, a pixel of its fill.
    EXPECT_TRUE(near(pixelAt(image, reviewInside + QPoint(0, 30)), Palette::backgroundDiaryCell()))
        << rgb(pixelAt(image, reviewInside + QPoint(0, 30)));
    // One point inside the active block's left edge, on its border.
    const QPoint border = inPlanner(*planner, QPointF(review->x() + 1, review->geometry().center().y()));
    EXPECT_TRUE(near(pixelAt(image, border), DiaryConstants::currentTimeColor(), 40))
        << rgb(pixelAt(image, border));
    // The top handle's centre; it shows because activate made the block active.
    const QPoint dot = inPlanner(*planner, review->upImage()->geometry().center());
    EXPECT_TRUE(near(pixelAt(image, dot), DiaryConstants::currentTimeColor()))
        << rgb(pixelAt(image, dot));
    // The marked call block's fill must differ from the default cell fill.
    const QPoint callFill = inPlanner(*planner, call->geometry().center() + QPoint(0, 8));
    EXPECT_FALSE(near(pixelAt(image, callFill), Palette::backgroundDiaryCell()))
        << "the marker's colour: " << rgb(pixelAt(image, callFill));

    // Two all-day rows at least, on their 34-point pitch, and the strip sized to them.
    const QList<SDDiaryCell *> rows = planner->fullDayViews();
    ASSERT_GE(rows.size(), 2);
    const int stripWidth = planner->fullDayScrollView()->viewport()->width();
    // The first row sits 4 from the top, 10 in from each side and 29 high; the next row starts 34
    // lower, at 38.
    EXPECT_EQ(rows.at(0)->geometry(), QRect(10, 4, stripWidth - 20, 29));
    EXPECT_EQ(rows.at(1)->y(), 38);
    // With two rows: 2 × 34 + 4 = 72, capped at the all-day maximum.
    EXPECT_EQ(planner->fullDayScrollHeight(),
        int(std::min(rows.size() * 34.0 + 4, DiaryConstants::allDayMaximumHeight)));
}

TEST_F(DiaryPictures, AShortWorkingDayWhileABlockIsStretched)
{
    // Sets the working hours before the planner is built, so the grid is laid out for this shorter
    // day.
    settings->setValue(QStringLiteral("11:00-16:00"), SETTINGS_KEY::cal_work_time);
    addBusyAfternoon();
    loadCache();
    auto stretch = [](SDDiaryMVC &planner) {
        SDDiaryCell *cell = planner.cellView(QStringLiteral("OVERLAP-3"));
        if (!cell)
            return;
        // The click activates the block so its handles show; the press and the two moves then
        // stretch the bottom handle by 30 without a release, leaving the stretch under way for the
        // picture.
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, 10));
        NSButtonWithImageSpacing *handle = cell->downImage();
        QWidget *grid = planner.gridView();
        const QPoint press = handle->geometry().center();
        // Handle positions are taken in grid coordinates and mapped into the handle, which
        // receives the press and the moves.
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFrom(grid, press));
        QTest::mouseMove(handle, handle->mapFrom(grid, press + QPoint(0, 15)));
        QTest::mouseMove(handle, handle->mapFrom(grid, press + QPoint(0, 30)));
    };
    std::unique_ptr<SDDiaryMVC> planner;
    const Screenshots shots = writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"),
        QStringLiteral("short-day-stretch"), kSize, [&] {
            std::unique_ptr<SDDiaryMVC> made = makePlanner(stretch);
            return std::unique_ptr<QWidget>(std::move(made));
        });
    ASSERT_FALSE(shots.en.isNull());
    planner = makePlanner(stretch);
    // Six hours at 60 points each: 360.
    EXPECT_EQ(planner->logic().geometry().height(), 6 * 60);
    // 16:00 to 17:00 runs past the 11:00-17:00 grid's bottom: cut there, and stretched by 30.
    EXPECT_TRUE(planner->bottomTimeDragTimeView()->isVisible());
    EXPECT_FALSE(planner->bottomTimeDragTimeView()->text().isEmpty());
    // Only the end moves in a bottom stretch, so only the bottom label has text.
    EXPECT_TRUE(planner->topTimeDragTimeView()->text().isEmpty());
}

// A block stretched by its top handle: both times show beside the hour labels, each readable
// on its own ground, none over another.
TEST_F(DiaryPictures, BothDragTimesBesideTheHourLabels)
{
    addBusyAfternoon();
    loadCache();
    auto stretch = [](SDDiaryMVC &planner) {
        SDDiaryCell *cell = planner.cellView(QStringLiteral("OVERLAP-3"));
        if (!cell)
            return;
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, 10));
        NSButtonWithImageSpacing *handle = cell->upImage();
        QWidget *grid = planner.gridView();
        const QPoint press = handle->geometry().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFrom(grid, press));
        // The top handle moves up 45: OVERLAP-3's 16:00 begin becomes 15:15 and its 17:00 end
        // stays, as the labels below expect.
        QTest::mouseMove(handle, handle->mapFrom(grid, press + QPoint(0, -20)));
        QTest::mouseMove(handle, handle->mapFrom(grid, press + QPoint(0, -45)));
    };
    const Screenshots shots = writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"),
        QStringLiteral("top-stretch"), kSize, [&] {
            std::unique_ptr<SDDiaryMVC> made = makePlanner(stretch);
            return std::unique_ptr<QWidget>(std::move(made));
        });
    ASSERT_FALSE(shots.en.isNull());
    std::unique_ptr<SDDiaryMVC> planner = makePlanner(stretch);
    QLabel *top = planner->topTimeDragTimeView();
    QLabel *bottom = planner->bottomTimeDragTimeView();
    ASSERT_TRUE(top->isVisible() && bottom->isVisible());
    EXPECT_EQ(top->text(), planner->logic().timeText(utc(2026, 3, 2, 15, 15)));
    EXPECT_EQ(bottom->text(), planner->logic().timeText(utc(2026, 3, 2, 17)));
    // Each hour with its label's rectangle; neither drag label may cross any of them.
    for (const auto &[hour, label] : planner->gridView()->hourLabels()) {
        EXPECT_FALSE(QRectF(top->geometry()).intersects(label)) << hour;
        EXPECT_FALSE(QRectF(bottom->geometry()).intersects(label)) << hour;
    }
    // On the card's colour, the orange time over whatever it passes.
    const QImage picture = shots.en;
    // One point inside the top label's corner in the English picture must show the planner's Base
    // colour.
    const QPoint ground = inPlanner(*planner, QPointF(top->x() + 1, top->y() + 1));
    EXPECT_TRUE(near(picture.pixelColor(ground), planner->palette().color(QPalette::Base)))
        << rgb(picture.pixelColor(ground));
}

// An hour holding more blocks than the width shows: the grid scrolls sideways to the rest.
TEST_F(DiaryPictures, ACrowdedHourScrollsSideways)
{
    // Forty tasks in the same hour all overlap, giving more columns than the width holds.
    for (int i = 0; i < 40; ++i)
        insertTask(QStringLiteral("CROWD-%1").arg(i), utc(2026, 3, 2, 14), utc(2026, 3, 2, 15),
            { { QStringLiteral("name"), QStringLiteral("Interview %1").arg(i + 1) } });
    loadCache();
    const Screenshots shots = writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"),
        QStringLiteral("crowded-hour"), kSize, [this] {
            std::unique_ptr<SDDiaryMVC> planner = makePlanner();
            return std::unique_ptr<QWidget>(std::move(planner));
        });
    ASSERT_FALSE(shots.en.isNull());
    std::unique_ptr<SDDiaryMVC> planner = makePlanner();
    EXPECT_TRUE(planner->scrollView()->horizontalScrollBar()->isVisible());
    // The grid is widened at least to the rightmost block's right edge, so the scroll bar reaches
    // every block.
    EXPECT_GE(planner->gridView()->width(), planner->logic().blocksRight());
}

// A title in a block: wrapped between words while the words fit, else one elided line, never a
// letter per line.
TEST(DiaryBlockTitle, WrapsWordsOrElidesOneLine)
{
    // The default font; every area below is derived from its metrics, so the cases hold whatever
    // font the platform gives.
    const QFont font;
    const QFontMetricsF metrics(font);
    const double line = metrics.lineSpacing();
    struct Row
    {
        const char *name;
        QString title;
        QSizeF area;
        int lines;
    };
    // The first area is as wide as "Draft the meeting agenda" plus 2 and three lines high,
    // expecting two lines; each other case expects one line despite its height.
    const Row rows[] {
        { "wide and tall: wrapped between words", QStringLiteral("Draft the meeting agenda for "
            "the new office"), QSizeF(metrics.horizontalAdvance(QStringLiteral("Draft the meeting "
            "agenda")) + 2, 3 * line), 2 },
        { "a sliver of a busy hour: one line", QStringLiteral("Fix the team offsite"),
            QSizeF(metrics.horizontalAdvance(QStringLiteral("Fi")), 6 * line), 1 },
        { "a word wider than the block: one line", QStringLiteral("Reconciliation"),
            QSizeF(metrics.horizontalAdvance(QStringLiteral("Reconcil")), 4 * line), 1 },
        { "half an hour high: one line", QStringLiteral("Call the bank about the loan"),
            QSizeF(300, 17), 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList lines = SDDiaryCell::titleLines(row.title, font, row.area);
        ASSERT_EQ(lines.size(), row.lines) << lines.join(QLatin1Char('|')).toStdString();
        for (const QString &text : lines)
            EXPECT_LE(metrics.horizontalAdvance(text), row.area.width() + 0.5)
                << text.toStdString();
        // A single non-empty line is either the title's own beginning or an elided line ending in
        // the ellipsis character U+2026.
        if (row.lines == 1 && !lines.first().isEmpty()) {
            EXPECT_TRUE(row.title.startsWith(lines.first())
                || lines.first().endsWith(QChar(0x2026)))
                << lines.first().toStdString();
        }
    }
}

// A busy morning of the demo's kind: a dozen tasks over two hours, their blocks narrow, each
// title on one line.
TEST_F(DiaryPictures, ABusyMorning)
{
    const char *titles[] = { "Check the release notes", "Finish the backup policy",
        "Fix the team offsite", "Test the training schedule", "Order the customer survey",
        "Choose the new office furniture", "Order the client proposal", "Book the office move",
        "Review the budget", "Call the supplier", "Plan the sprint", "Update the onboarding" };
    // Begins fall at 10:00, 10:15, 10:30 or 10:45 and ends at 11:15, 11:30 or 11:45, so all twelve
    // share 10:45 to 11:15.
    for (int i = 0; i < 12; ++i)
        insertTask(QStringLiteral("MORNING-%1").arg(i), utc(2026, 3, 2, 10, (i % 4) * 15),
            utc(2026, 3, 2, 11, 15 + (i % 3) * 15),
            { { QStringLiteral("name"), QString::fromLatin1(titles[i]) } });
    loadCache();
    const Screenshots shots = writeScreenshots(QStringLiteral("diary"), QStringLiteral("planner"),
        QStringLiteral("busy-morning"), kSize, [this] {
            std::unique_ptr<SDDiaryMVC> planner = makePlanner();
            return std::unique_ptr<QWidget>(std::move(planner));
        });
    ASSERT_FALSE(shots.en.isNull());

    std::unique_ptr<SDDiaryMVC> planner = makePlanner();
    for (int i = 0; i < 12; ++i) {
        SDDiaryCell *cell = planner->cellView(QStringLiteral("MORNING-%1").arg(i));
        ASSERT_TRUE(cell);
        // Twelve, counting the block itself, since every task crosses the 10:45 to 11:15 span.
        EXPECT_EQ(cell->crossingCount, 12);
        // The text area is the block's size less 10 across and 12 down.
        const QSizeF text = QSizeF(cell->size()) - QSizeF(10, 12);
        EXPECT_EQ(SDDiaryCell::titleLines(cell->name, cell->font(), text).size(), 1)
            << cell->name.toStdString();
    }
}

} // namespace
} // namespace velmora::test
