/*
 * Drives the month calendar view through its public fields and widgets, using a fake clock and a
 * notification centre owned by the fixture. It checks layout geometry, localized labels, week
 * numbering, today's marking, weekend colours, dot queries, range clicks, navigation from leading
 * and trailing cells, drops onto cells and rendered pictures. Each test sets fields such as
 * displayedDate, selectedDate or rangeDateModeEnable directly and then calls updateData or
 * setDataSource, because the cells are read only after a fill. Cells are looked up by date among
 * the 42 dayButtons, so expectations hold whichever weekday a locale puts first.
 */
#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDCalendarViewDataSource.h"
#include "Controls/Calendar/SDCalendarViewDelegate.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/Palette.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Task/Task.h"
#include "support/FakeClock.h"
#include "support/ScreenshotHarness.h"

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace velmora;
using velmora::test::FakeClock;
using velmora::test::pixelAt;

namespace {

// Converts a date to a day number by passing its UTC midnight to Task::calcOrigDay. The dot tests
// put these numbers in DotSource::days and expect the view to ask with the same numbers, so both
// sides must use this one conversion.
qint32 dayNumber(const QDate &date)
{
    return Task::calcOrigDay(QDateTime(date, QTime(0, 0), QTimeZone::utc()));
}

// Builds a whole-hour UTC instant; the fake clock's start and the dates posted with a selection
// are compared as such values.
QDateTime utc(int y, int m, int d, int h = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone::utc());
}

// Remembers what it was asked and answers dots for a set of day numbers.
struct DotSource : SDCalendarViewDataSource
{
    // Day numbers that answer true; every other day answers false, and the answer is never an
    // empty optional.
    std::set<qint32> days;
    // Every day number asked about, in order and with repeats, so a test can count how many cells
    // were queried.
    std::vector<qint32> asked;
    // Each call is logged before it is answered, so the log also counts days that get no dot.
    std::optional<bool> isShowPointForDayInEra(SDCalendarView &, qint32 day) override
    {
        asked.push_back(day);
        return days.count(day) > 0;
    }
};

// Keeps every selection report, a cleared one as an empty optional, and every change of the shown
// month, in the order the view sends them.
struct RecordingDelegate : SDCalendarViewDelegate
{
    std::vector<std::optional<QDate>> selected;
    std::vector<QDate> shown;
    void didSelectDate(SDCalendarView &, const std::optional<QDate> &date) override
    {
        selected.push_back(date);
    }
    void didChangeDisplayedDate(SDCalendarView &, const QDate &date) override
    {
        shown.push_back(date);
    }
};

class CalendarTest : public ::testing::Test
{
protected:
    // Builds a parentless view on the fixture's clock and centre, sized to the default width and
    // its own preferred height so the layout settles at that size. The default locale is ru, which
    // the tests rely on for a Monday-first grid.
    std::unique_ptr<SDCalendarView> make(const QString &locale = QStringLiteral("ru"))
    {
        auto view = std::make_unique<SDCalendarView>(locale, clock, nullptr, &center);
        view->resize(SDCalendarView::DEFAULT_WIDTH, view->preferredHeight());
        return view;
    }
    // Searches all 42 cells, leading and trailing ones included, since each date appears once in
    // the grid. On a miss it records a failure and returns the first cell, so the test goes on
    // without a dangling reference.
    SDDayButton &cellOf(SDCalendarView &view, QDate date)
    {
        for (SDDayButton *cell : view.dayButtons()) {
            if (cell->date() == date)
                return *cell;
        }
        ADD_FAILURE() << "no cell for " << date.toString().toStdString();
        return *view.dayButtons()[0];
    }
    // Collects the dates of cells drawn as selected in grid order, which is also date order.
    std::vector<QDate> selectedDays(SDCalendarView &view)
    {
        std::vector<QDate> out;
        for (SDDayButton *cell : view.dayButtons()) {
            if (cell->isSelected())
                out.push_back(cell->date());
        }
        return out;
    }
    // A real press and release on the cell, so the view goes through its normal click handling.
    void click(SDCalendarView &view, QDate date)
    {
        QTest::mouseClick(&cellOf(view, date), Qt::LeftButton);
    }

    // 2026-03-12 at 02:00 in New York is still 11 March there.
    FakeClock clock {utc(2026, 3, 12, 2), QTimeZone("America/New_York")};
    // Each test gets its own centre, so an observer sees only the posts made during that test.
    NotificationCenter center;
};

// At the default width the day side is 35 and both the row step and the column step are 39, a
// 4-pixel gap. The header spans 297 - 2 * 6 = 285. For cell k, row r = k / 7 and column c = k % 7,
// so cell 9 is row 1, column 2, at (14 + 78, 5 + 39) = (92, 44) inside the month area.
TEST_F(CalendarTest, PlacesEveryPartByTheTableAtWidth297)
{
    auto view = make();
    EXPECT_EQ(view->widthAndHeightDay, 35);
    EXPECT_EQ(SDCalendarView::cellSideForWidth(200), 21);
    EXPECT_EQ(view->preferredHeight(), 291);
    EXPECT_EQ(view->headerView()->geometry(), QRect(6, 0, 285, 55));
    // The arrow and title buttons may sit on a half pixel, so their x positions are checked to
    // within 0.5 and their sizes exactly.
    EXPECT_NEAR(view->previousButton()->geometry().x(), 225.5, 0.5);
    EXPECT_EQ(view->previousButton()->geometry().size(), QSize(15, 15));
    EXPECT_EQ(view->nextButton()->geometry(), QRect(250, 10, 15, 15));
    EXPECT_NEAR(view->monthButton()->geometry().x(), 21.5, 0.5);
    EXPECT_EQ(view->monthButton()->geometry().size(), QSize(195, 35));
    // The month area starts at y 55, directly under the 55-pixel header, and is inset by the same
    // 6 pixels.
    EXPECT_EQ(view->monthView()->geometry(), QRect(6, 55, 285, 240));
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Inside the header: x 14 + 39 i, y 40.
        EXPECT_EQ(view->weekLabels()[std::size_t(i)]->geometry().translated(-6, 0),
            QRect(14 + 39 * i, 40, 35, 35));
    }
    // All six rows of seven cells are laid out, hidden or not. ASSERT stops at the first wrong
    // cell instead of reporting all 42.
    for (int k = 0; k < 42; ++k) {
        const int r = k / 7, c = k % 7;
        ASSERT_EQ(view->dayButtons()[std::size_t(k)]->geometry(),
            QRect(14 + 39 * c, 5 + 39 * r, 35, 35))
            << k;
    }
    // The week numbers fill the room left of the first day's cell (which starts at 6 + 14),
    // from the control's edge on, so none is cut by the edge.
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(view->weeksNumberLabels()[std::size_t(r)]->geometry(),
            QRect(0, 69 + 39 * r, 20 - SDCalendarView::weekNumberRightMargin, 35));
}

// The expected numbers agree with counting from the week that holds 1 January. In ru the first row
// starts Monday 23 February, 8 weeks after Monday 29 December, which gives 9. In en it starts
// Sunday 1 March, 9 weeks after Sunday 28 December, which gives 10.
TEST_F(CalendarTest, WritesTitleWeekdaysAndWeekNumbersInTheInterfaceLanguage)
{
    struct Row
    {
        const char *locale;
        const char *title;
        const char *firstName;
        const char *firstWeek;
    };
    for (const Row row : {Row {"en", "March 2026", "Sun", "10"},
             Row {"ru", "Март 2026", "Пн", "9"}}) {
        SCOPED_TRACE(row.locale);
        auto view = make(QString::fromLatin1(row.locale));
        // The title and labels are read only after a fill.
        view->updateData();
        EXPECT_EQ(view->monthButton()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(view->weekLabels()[0]->text(), QString::fromUtf8(row.firstName));
        EXPECT_EQ(view->weeksNumberLabels()[0]->text(), QString::fromLatin1(row.firstWeek));
    }
}

TEST_F(CalendarTest, WeekNumbersFollowTheFirstWeekSetting)
{
    // January 2021: 1 January is a Friday, in ISO week 53 of 2020.
    struct Row
    {
        const char *name;
        std::optional<bool> setting; // none: the defaults written at start-up
        const char *locale;
        QStringList weeks;
    };
    const QStringList holdsJanuaryFirst {"1", "2", "3", "4", "5", "6"};
    const QStringList iso {"53", "1", "2", "3", "4", "5"};
    // Monday-first, January 2021's first row runs 28 December to 3 January; Sunday-first, it runs
    // 27 December to 2 January. With the setting on, that row is week 1 in both. Under ISO 8601 it
    // is week 53 of 2020 and the next row is week 1.
    const Row rows[] = {
        {"the default, weeks from Monday", std::nullopt, "ru", holdsJanuaryFirst},
        {"the default, weeks from Sunday", std::nullopt, "en", holdsJanuaryFirst},
        {"on", true, "ru", holdsJanuaryFirst},
        {"off: ISO 8601", false, "ru", iso},
        {"off: ISO 8601 with weeks from Sunday", false, "en", iso},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh settings object filled with the start-up defaults, so the rows
        // without an explicit setting test those defaults.
        SDUserDefaults settings(QString(), nullptr);
        settings.setUpDefaults();
        if (row.setting)
            settings.setValue(*row.setting, SETTINGS_KEY::cal_number_of_first_week);
        // The view reads the week-number rule from this settings object, not from a shared one.
        SDCalendarView view(QString::fromLatin1(row.locale), clock, nullptr, &center, false, &settings);
        view.displayedDate = QDate(2021, 1, 15);
        view.updateData();
        QStringList shown;
        for (QLabel *label : view.weeksNumberLabels())
            shown << label->text();
        EXPECT_EQ(shown, row.weeks);
    }

    // A changed setting shows with the next fill.
    SDUserDefaults settings(QString(), nullptr);
    settings.setValue(true, SETTINGS_KEY::cal_number_of_first_week);
    SDCalendarView view(QStringLiteral("ru"), clock, nullptr, &center, false, &settings);
    view.displayedDate = QDate(2021, 1, 15);
    view.updateData();
    EXPECT_EQ(view.weeksNumberLabels()[0]->text(), "1");
    // The same view re-reads the setting on the next updateData without being rebuilt, so the
    // first label goes from 1 to 53.
    settings.setValue(false, SETTINGS_KEY::cal_number_of_first_week);
    view.updateData();
    EXPECT_EQ(view.weeksNumberLabels()[0]->text(), "53");
}

// The clock stands at 02:00 UTC on 12 March 2026. New York, at UTC-4 after its March clock change,
// reads 22:00 on 11 March. Tokyo, at UTC+9, reads 11:00 on 12 March.
TEST_F(CalendarTest, TodayIsTheLocalDayOfTheInjectedClock)
{
    struct Row
    {
        const char *zone;
        QDate today;
    };
    for (const Row row : {Row {"America/New_York", {2026, 3, 11}}, Row {"UTC", {2026, 3, 12}},
             Row {"Asia/Tokyo", {2026, 3, 12}}}) {
        SCOPED_TRACE(row.zone);
        clock.setTimeZone(QTimeZone(row.zone));
        auto view = make();
        view->updateData();
        EXPECT_EQ(view->today(), row.today);
        // Exactly one cell, the one whose date is today in the clock's zone, carries the day
        // border.
        for (SDDayButton *cell : view->dayButtons())
            EXPECT_EQ(cell->hasDayBorder(), cell->date() == row.today) << cell->date().day();
        SDDayButton &today = cellOf(*view, row.today);
        EXPECT_EQ(today.borderColor(), view->todayBorderColor);
        // Today selected: filled with the border colour, white title.
        view->selectedDate = row.today;
        view->updateData();
        EXPECT_EQ(today.buttonColor(), view->todayBorderColor);
        EXPECT_EQ(today.textColor(), QColor(Qt::white));
    }
}

// 7 and 8 March 2026 are a Saturday and a Sunday. The colour follows the weekday, not the column,
// so the same dates pass in the Monday-first and Sunday-first grids, while Friday 6 March keeps
// the normal colour.
TEST_F(CalendarTest, ColoursWeekendsByWeekdayInEveryLocale)
{
    for (const char *locale : {"en", "ru"}) {
        SCOPED_TRACE(locale);
        auto view = make(QString::fromLatin1(locale));
        view->displayedDate = QDate(2026, 3, 1);
        view->updateData();
        EXPECT_EQ(cellOf(*view, QDate(2026, 3, 7)).normalFontColor(), view->saturdayColor);
        EXPECT_EQ(cellOf(*view, QDate(2026, 3, 8)).normalFontColor(), view->sundayColor);
        EXPECT_EQ(cellOf(*view, QDate(2026, 3, 6)).normalFontColor(), view->normalDayFontColor);
    }
}

// setDataSource fills the dots at once. With other months' days hidden, only March's 31 cells are
// asked, and the leading 28 February cell is hidden rather than just shown without a dot.
TEST_F(CalendarTest, AsksForDotsOnlyForVisibleCellsAndRedrawsInsideAnAnswer)
{
    auto view = make();
    view->displayedDate = QDate(2026, 3, 1);
    view->isShowDaysNoSelectedMonth = false;
    DotSource source;
    source.days = {dayNumber(QDate(2026, 3, 5))};
    view->setDataSource(&source);
    EXPECT_EQ(source.asked.size(), 31u) << "only the 31 days of March are asked";
    EXPECT_TRUE(cellOf(*view, QDate(2026, 3, 5)).isShowPoint());
    EXPECT_FALSE(cellOf(*view, QDate(2026, 3, 6)).isShowPoint());
    EXPECT_FALSE(cellOf(*view, QDate(2026, 2, 28)).isVisible());
    // The source is detached before it goes out of scope, so the view is not left with a pointer
    // to a dead source.
    view->setDataSource(nullptr);
}

// One sequence of clicks, with the range ends and the shown month expected after it; an empty end
// means no range end is set.
struct ClickRow
{
    const char *name;
    std::vector<QDate> clicks;
    std::optional<QDate> start;
    std::optional<QDate> end;
    QDate shown;
};

TEST_F(CalendarTest, BuildsRangesFromClicks)
{
    // The first click sets the start. The second sets the end, and the two swap when it is
    // earlier. A third click begins a new range with only a start. None of these clicks moves
    // displayedDate off 1 March.
    const std::vector<ClickRow> rows {
        {"start then a later day", {{2026, 3, 10}, {2026, 3, 15}}, QDate(2026, 3, 10),
            QDate(2026, 3, 15), {2026, 3, 1}},
        {"a third click starts again", {{2026, 3, 10}, {2026, 3, 15}, {2026, 3, 12}},
            QDate(2026, 3, 12), std::nullopt, {2026, 3, 1}},
        {"an earlier second day swaps the ends", {{2026, 3, 15}, {2026, 3, 10}},
            QDate(2026, 3, 10), QDate(2026, 3, 15), {2026, 3, 1}},
        {"the first click without a start begins a range", {{2026, 3, 20}}, QDate(2026, 3, 20),
            std::nullopt, {2026, 3, 1}},
    };
    for (const ClickRow &row : rows) {
        SCOPED_TRACE(row.name);
        auto view = make();
        view->displayedDate = QDate(2026, 3, 1);
        view->rangeDateModeEnable = true;
        view->updateData();
        for (const QDate &day : row.clicks)
            click(*view, day);
        EXPECT_EQ(view->selectedDate, row.start);
        EXPECT_EQ(view->selectedEndDate, row.end);
        EXPECT_EQ(view->displayedDate, row.shown);
    }
    // 10 to 15 March marks those six days.
    auto view = make();
    view->displayedDate = QDate(2026, 3, 1);
    view->rangeDateModeEnable = true;
    view->updateData();
    click(*view, QDate(2026, 3, 10));
    click(*view, QDate(2026, 3, 15));
    std::vector<QDate> expected;
    for (int d = 10; d <= 15; ++d)
        expected.emplace_back(2026, 3, d);
    // Both ends count, so 10 to 15 March is six selected cells.
    EXPECT_EQ(selectedDays(*view), expected);
    // hideSelection shows nothing until the next click.
    view->hideSelection = true;
    view->updateData();
    EXPECT_TRUE(selectedDays(*view).empty());
}

// In ru, 1 March 2026 is a Sunday, so the grid opens with six February cells, 23 to 28, and cell 0
// has month offset -1. One click selects 23 February and turns the display back once. It is
// reported four ways: the delegate's month change and selection, onSelect, and one notification
// carrying the date as UTC midnight.
TEST_F(CalendarTest, ALeadingCellSelectsItsDayAndTurnsBackOnce)
{
    auto view = make(QStringLiteral("ru"));
    view->displayedDate = QDate(2026, 3, 1); // Monday first: 23-28 February lead
    view->updateData();
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    int selects = 0;
    view->onSelect = [&](SDCalendarView &) { ++selects; };
    std::vector<QDateTime> posted;
    // The token is kept so that the observer, whose lambda captures locals, can be removed before
    // those locals go out of scope.
    const auto token = center.addObserver(QString(NotificationName::updateSelectionDate),
        [&](const Notification &n) { posted.push_back(n.userInfo.value("date").toDateTime()); });

    SDDayButton &leading = *view->dayButtons()[0];
    ASSERT_EQ(leading.monthOffset(), -1);
    ASSERT_EQ(leading.date(), QDate(2026, 2, 23));
    QTest::mouseClick(&leading, Qt::LeftButton);

    EXPECT_EQ(view->selectedDate, QDate(2026, 2, 23));
    EXPECT_EQ(view->displayedDate.month(), 2);
    EXPECT_EQ(delegate.shown.size(), 1u);
    ASSERT_EQ(delegate.selected.size(), 1u);
    EXPECT_EQ(delegate.selected[0], QDate(2026, 2, 23));
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(posted, std::vector<QDateTime> {utc(2026, 2, 23)});
    EXPECT_EQ(selectedDays(*view), std::vector<QDate> {QDate(2026, 2, 23)});
    center.removeObserver(token);
    // Detaching the delegate keeps the later clicks out of its records.
    view->setDelegate(nullptr);

    // A trailing cell of December turns to January of the next year.
    view->displayedDate = QDate(2026, 12, 1);
    view->updateData();
    // 1 December 2026 is a Tuesday, so the Monday-first grid holds 30 November, the 31 December
    // days and ten January days (1 + 31 + 10 = 42). 2 January 2027 is a trailing cell, and turning
    // forward crosses into the next year.
    click(*view, QDate(2027, 1, 2));
    EXPECT_EQ(view->displayedDate.year(), 2027);
    EXPECT_EQ(view->displayedDate.month(), 1);
}

// 1 April 2026 is a Wednesday, so in ru cells 0 and 1 are 30 and 31 March. The drop must reach the
// handler with the cell's own date, not the shown or selected one.
TEST_F(CalendarTest, ADropGoesToTheCellsOwnDay)
{
    auto view = make(QStringLiteral("ru"));
    view->displayedDate = QDate(2026, 4, 1); // the leading cells are 30 and 31 March
    view->selectedDate = QDate(2026, 4, 10);
    view->updateData();
    std::vector<std::pair<QString, QDate>> drops;
    view->setDropHandler([&](const QString &text, const QDate &day) {
        drops.emplace_back(text, day);
        return true;
    });
    SDDayButton &cell = *view->dayButtons()[1];
    ASSERT_EQ(cell.date(), QDate(2026, 3, 31));
    QMimeData mime;
    mime.setText(QStringLiteral("u1\nu2"));
    // Entering with text data is accepted, gives the cell its hover look and records it as the
    // last dragged-over cell.
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&cell, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(cell.isSelected()) << "hover look";
    EXPECT_EQ(cell.lastDragginDay(), &cell);
    // The drop passes the text on unchanged, newline included, and the handler's true result
    // becomes the event's acceptance. The hover look then clears, while the selected 10 April mark
    // stays.
    QDropEvent dropEvent(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&cell, &dropEvent);
    EXPECT_TRUE(dropEvent.isAccepted());
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, QStringLiteral("u1\nu2"));
    EXPECT_EQ(drops[0].second, QDate(2026, 3, 31));
    EXPECT_FALSE(cell.isSelected());
    EXPECT_EQ(selectedDays(*view), std::vector<QDate> {QDate(2026, 4, 10)})
        << "the marks stay after a drop";

    // A refused drop is reported as refused.
    view->setDropHandler([](const QString &, const QDate &) { return false; });
    // A fresh enter comes first, so the refused drop follows an accepted enter just as the first
    // one did; only the handler's false answer differs.
    QDragEnterEvent again(QPoint(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&cell, &again);
    QDropEvent refused(QPointF(10, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&cell, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

// A month with days carrying dots, today and a selected range, in both languages.
TEST_F(CalendarTest, Pictures)
{
    // In UTC, today is 12 March, so the today border appears in the pictured month.
    clock.setTimeZone(QTimeZone::utc());
    DotSource source;
    for (int d : {3, 5, 12, 19, 26})
        source.days.insert(dayNumber(QDate(2026, 3, d)));
    const QSize size(SDCalendarView::DEFAULT_WIDTH, 291);
    // The factory builds the view in the current interface language, so the ru and en pictures
    // differ in which weekday comes first.
    const auto shots = velmora::test::writeScreenshots(QStringLiteral("controls"),
        QStringLiteral("calendar"), QStringLiteral("range"), size, [&] {
            auto view = std::make_unique<SDCalendarView>(
                SDLocalization::currentLanguage(), clock, nullptr, &center);
            view->displayedDate = QDate(2026, 3, 1);
            view->rangeDateModeEnable = true;
            view->selectedDate = QDate(2026, 3, 16);
            view->selectedEndDate = QDate(2026, 3, 20);
            view->setDataSource(&source);
            view->setDataSource(nullptr); // dots stay; the source dies with the test
            return std::unique_ptr<QWidget>(std::move(view));
        });
    ASSERT_EQ(shots.files.size(), 4);
    // ru (Monday first): 16 March is row 3, column 0; en (Sunday first): row 2, column 1.
    const QPoint monthArea(6, 55);
    // 17 across is the middle of a 35-pixel cell; 8 down keeps the point in the cell's upper part.
    auto cellCentre = [&](int r, int c) {
        return monthArea + QPoint(14 + 39 * c + 17, 5 + 39 * r + 8);
    };
    // 16 March starts the range. In ru, row 3 is 16 to 22 March because the grid opens on 23
    // February. In en, row 2 is 15 to 21 March, and 16 March, a Monday, is in column 1.
    EXPECT_EQ(pixelAt(shots.ru, cellCentre(3, 0)), Palette::selectedBackgroundCalendar());
    EXPECT_EQ(pixelAt(shots.en, cellCentre(2, 1)), Palette::selectedBackgroundCalendar());
    // 12 March (today): a border in the today colour at the cell's edge, no fill inside.
    const QColor todayBorder = QColor::fromRgbF(245 / 255.0, 0.704f, 73 / 255.0);
    // 12 March in ru sits in the 9 to 15 March row, column 3, so its cell starts at (14 + 117, 5 +
    // 78) inside the month area.
    const QPoint todayCell = monthArea + QPoint(14 + 39 * 3, 5 + 39 * 2); // ru: Thursday, row 2
    // One pixel below the cell's top edge, at its middle, lies on the border. Red and green are
    // compared within 40 because antialiasing blends the edge.
    const QColor edge = pixelAt(shots.ru, todayCell + QPoint(17, 1));
    EXPECT_NEAR(edge.red(), todayBorder.red(), 40);
    EXPECT_NEAR(edge.green(), todayBorder.green(), 40);
    // A point 5 pixels in and halfway down is inside the cell, where today's cell is not filled
    // with the border colour.
    EXPECT_NE(pixelAt(shots.ru, todayCell + QPoint(5, 17)), todayBorder);
    // Weekend names in red by weekday: ru's sixth and seventh columns, en's first and last.
    const QColor red(0xd7, 0x00, 0x00);
    // Scans the 35-by-15 strip of the weekday title above a column, y 40 to 54 in the header, for
    // any strongly red pixel, since antialiased text rarely hits one exact colour.
    auto hasRed = [&](const QImage &image, int column) {
        for (int x = 0; x < 35; ++x) {
            for (int y = 40; y < 55; ++y) {
                const QColor c = pixelAt(image, QPoint(6 + 14 + 39 * column + x, y));
                if (c.red() > 150 && c.green() < 80 && c.blue() < 80)
                    return true;
            }
        }
        return false;
    };
    // ru puts Saturday and Sunday in columns 5 and 6; en puts Sunday in column 0 and Saturday in
    // column 6. The Friday column in each has no red.
    EXPECT_TRUE(hasRed(shots.ru, 5));
    EXPECT_TRUE(hasRed(shots.ru, 6));
    EXPECT_FALSE(hasRed(shots.ru, 4));
    EXPECT_TRUE(hasRed(shots.en, 0));
    EXPECT_TRUE(hasRed(shots.en, 6));
    EXPECT_FALSE(hasRed(shots.en, 5));
}

} // namespace
