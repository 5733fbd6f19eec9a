#include "ViewControllers/Calendar/SDCalendarViewCell.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Core/Task/Task.h"
#include "ViewControllers/Calendar/SDCalendarViewCellNavigator.h"
#include "ViewControllers/Base/BaseMWC.h"
#include "support/FakeClock.h"
#include "support/ScreenshotHarness.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace velmora;
using velmora::test::FakeClock;

namespace {

qint32 dayNumber(const QDate &date)
{
    return Task::calcOrigDay(QDateTime(date, QTime(0, 0), QTimeZone::utc()));
}

// Holds a window over a fixed set of days with tasks, redraws the calendar on each refill as
// the navigator does, and records what the row asks of it.
struct FakeNavigator : SDCalendarViewCellNavigator
{
    SDCalendarView *calendar = nullptr;
    std::set<qint32> taskDays;
    std::set<qint32> completedDays;
    std::optional<std::pair<qint32, qint32>> window;
    std::set<qint32> held;
    int refills = 0;
    QStringList calls;

    std::optional<std::pair<qint32, qint32>> calendarDayWindow() const override { return window; }
    void updateDaysIdForCalendar(qint32 first, qint32 last, bool hideCompleted) override
    {
        ++refills;
        window = {first, last};
        held.clear();
        for (qint32 d : taskDays) {
            if (d >= first && d <= last && !(hideCompleted && completedDays.count(d)))
                held.insert(d);
        }
        if (calendar)
            calendar->updateData();
    }
    bool hasTasksOnDay(qint32 day) const override { return held.count(day) > 0; }
    void selectTodaySection() override { calls << "today"; }
    void clearCurrentSelection() override { calls << "clear"; }
    void showTasksOfDay(const QDate &day) override { calls << "show " + day.toString(Qt::ISODate); }
    void deselectAllRows() override { calls << "deselect"; }
    void reloadRows() override { calls << "reload"; }
    bool isDraggingProject() const override { return false; }
};

class CalendarRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        row = std::make_unique<SDCalendarViewCell>(
            QStringLiteral("ru"), clock, [this] { return hideCompleted; });
        navigator.calendar = &row->calendarView();
        navigator.taskDays = {dayNumber({2026, 3, 5}), dayNumber({2026, 3, 9}),
            dayNumber({2026, 5, 20})};
        navigator.completedDays = {dayNumber({2026, 3, 9})};
        row->setNavigator(&navigator);
    }
    SDDayButton &cellOf(QDate date)
    {
        for (SDDayButton *cell : row->calendarView().dayButtons()) {
            if (cell->date() == date)
                return *cell;
        }
        ADD_FAILURE();
        return *row->calendarView().dayButtons()[0];
    }

    // 1 March 2026, 01:00 UTC: still 28 February in New York.
    FakeClock clock {QDateTime(QDate(2026, 3, 1), QTime(1, 0), QTimeZone::utc()),
        QTimeZone("America/New_York")};
    bool hideCompleted = false;
    FakeNavigator navigator;
    std::unique_ptr<SDCalendarViewCell> row;
};

TEST_F(CalendarRowTest, MarksComeFromOneWindowAroundTheFirstDayAsked)
{
    SDCalendarView &calendar = row->calendarView();
    calendar.displayedDate = QDate(2026, 3, 1);
    calendar.updateData();
    EXPECT_EQ(navigator.refills, 1) << "one query for the whole month";
    const qint32 first = calendar.dayButtons()[0]->ordinalDayInEra().value();
    EXPECT_EQ(navigator.window, std::make_pair(first - 42, first + 42));
    EXPECT_TRUE(cellOf({2026, 3, 5}).isShowPoint());
    EXPECT_TRUE(cellOf({2026, 3, 9}).isShowPoint());
    EXPECT_FALSE(cellOf({2026, 3, 6}).isShowPoint());

    // February's days all lie in the window: no query.
    calendar.previousMounthButtonDidClicked();
    EXPECT_EQ(navigator.refills, 1);
    // April's reach past it: the window moves once, around the first day beyond it.
    const qint32 beyond = navigator.window->second + 1;
    calendar.nextMounthButtonDidClicked();
    calendar.nextMounthButtonDidClicked();
    EXPECT_EQ(navigator.refills, 2);
    EXPECT_EQ(navigator.window, std::make_pair(beyond - 42, beyond + 42));
    calendar.nextMounthButtonDidClicked();
    EXPECT_EQ(navigator.refills, 3);
    EXPECT_TRUE(cellOf({2026, 5, 20}).isShowPoint());

    // The setting is read at each refill.
    hideCompleted = true;
    calendar.displayedDate = QDate(2026, 3, 1);
    calendar.updateData();
    EXPECT_FALSE(cellOf({2026, 3, 9}).isShowPoint());
    EXPECT_TRUE(cellOf({2026, 3, 5}).isShowPoint());
}

TEST_F(CalendarRowTest, ClickingADayShowsItsTasksAndTodaySelectsTheTodaySection)
{
    SDCalendarView &calendar = row->calendarView();
    calendar.displayedDate = QDate(2026, 2, 1);
    calendar.updateData();
    // Today is the local day of the injected clock: 28 February in New York.
    QTest::mouseClick(&cellOf({2026, 2, 28}), Qt::LeftButton);
    EXPECT_EQ(navigator.calls,
        (QStringList {"today", "show 2026-02-28", "deselect"}));
    navigator.calls.clear();
    QTest::mouseClick(&cellOf({2026, 2, 27}), Qt::LeftButton);
    EXPECT_EQ(navigator.calls, (QStringList {"clear", "show 2026-02-27", "deselect"}));

    // In UTC the same moment is 1 March.
    clock.setTimeZone(QTimeZone::utc());
    navigator.calls.clear();
    QTest::mouseClick(&cellOf({2026, 3, 1}), Qt::LeftButton);
    EXPECT_EQ(navigator.calls.value(0), QStringLiteral("today"));
}

TEST_F(CalendarRowTest, WithoutANavigatorNothingIsMarkedOrAsked)
{
    row->setNavigator(nullptr);
    row->calendarView().updateData();
    for (SDDayButton *cell : row->calendarView().dayButtons())
        EXPECT_FALSE(cell->isShowPoint());
    QTest::mouseClick(row->calendarView().dayButtons()[10], Qt::LeftButton);
    EXPECT_TRUE(navigator.calls.isEmpty());
}

// On the navigator's orange pane today's number reads, chosen or not, and the week numbers keep
// off the window's edge the calendar starts at.
TEST_F(CalendarRowTest, TodayAndTheWeekNumbersReadOnThePane)
{
    row->resize(254, SDCalendarViewCell::rowHeight);
    SDCalendarView &calendar = row->calendarView();
    const QDate today = calendar.today();
    const QColor pane = BaseMWC::windowColor();
    calendar.selectedDate = today;
    calendar.updateData();
    SDDayButton &cell = cellOf(today);
    EXPECT_GE(test::contrastRatio(cell.textColor(), cell.buttonColor(), pane), 4.5);
    EXPECT_GE(test::contrastRatio(cell.buttonColor(), pane), 1.8) << "the disc stands out";
    // Another chosen day shows on the pane too, its number readable.
    const QDate other = today.addDays(today.day() < 20 ? 2 : -2);
    calendar.selectedDate = other;
    calendar.updateData();
    SDDayButton &chosen = cellOf(other);
    EXPECT_GE(test::contrastRatio(chosen.buttonColor(), pane), 1.5) << "the chosen day stands out";
    EXPECT_GE(test::contrastRatio(chosen.textColor(), chosen.buttonColor(), pane), 4.5);
    calendar.selectedDate = today;
    calendar.updateData();

    // Every number's ink, two digits too (weeks 10 to 14 in March), begins a few points in from
    // the calendar's left edge.
    const QImage picture = test::renderWidget(*row, row->size());
    const int firstDay = calendar.monthView()->geometry().left() + calendar.dayButtons()[0]->geometry().left();
    for (const QLabel *week : calendar.weeksNumberLabels()) {
        SCOPED_TRACE(week->text().toStdString());
        const QRect band(0, week->geometry().top(), firstDay, week->geometry().height());
        int firstInk = -1;
        for (int x = band.left(); x <= band.right() && firstInk < 0; ++x)
            for (int y = band.top(); y <= band.bottom(); ++y)
                if (test::contrastRatio(test::pixelAt(picture, { x, y }), test::pixelAt(picture, { 0, y })) > 1.5) {
                    firstInk = x;
                    break;
                }
        EXPECT_GE(firstInk, 4);
    }
}

} // namespace
