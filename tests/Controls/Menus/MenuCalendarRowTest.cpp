/*
 * Checks how a menu row hosts a calendar. setCalendarView makes the row the calendar's delegate. A
 * replaced calendar is detached, a destroyed row detaches its current calendar, and the row's
 * pointer to a destroyed calendar reads null. The fixture builds an English calendar showing March
 * 2026 at its laid-out size, on a fake clock fixed at 09:00 UTC on 12 March.
 */
#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/SDMenuCalendarRowView.h"
#include "Core/Notifications/NotificationCenter.h"
#include "support/FakeClock.h"

#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using velmora::test::FakeClock;

namespace {

class MenuCalendarRowTest : public ::testing::Test
{
protected:
    // Each call builds an independent calendar sharing the fixture's clock and centre, already
    // filled for March so its cells have dates.
    std::unique_ptr<SDCalendarView> makeCalendar()
    {
        auto view = std::make_unique<SDCalendarView>(QStringLiteral("en"), clock, nullptr, &center);
        view->resize(SDCalendarView::DEFAULT_WIDTH, view->preferredHeight());
        view->displayedDate = QDate(2026, 3, 1);
        view->updateData();
        return view;
    }

    FakeClock clock {QDateTime(QDate(2026, 3, 12), QTime(9, 0), QTimeZone::utc())};
    NotificationCenter center;
};

} // namespace

// The row takes the calendar's reports and ignores them: a day click still reaches the
// calendar's own owner callback.
TEST_F(MenuCalendarRowTest, HostsTheCalendarAsItsDelegateAndLetsClicksThrough)
{
    auto calendar = makeCalendar();
    SDMenuCalendarRowView row;
    row.setCalendarView(calendar.get());
    EXPECT_EQ(calendar->delegate(), &row);
    EXPECT_EQ(row.calendarView(), calendar.get());

    int selects = 0;
    calendar->onSelect = [&](SDCalendarView &) { ++selects; };
    SDDayButton *day = nullptr;
    for (SDDayButton *cell : calendar->dayButtons()) {
        if (cell->date() == QDate(2026, 3, 20))
            day = cell;
    }
    ASSERT_NE(day, nullptr);
    // The click goes through the calendar's own handling, so onSelect fires and the date is
    // selected even though the row, as delegate, does nothing with the reports.
    QTest::mouseClick(day, Qt::LeftButton);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(calendar->selectedDate, std::optional<QDate>(QDate(2026, 3, 20)));
}

// A calendar that outlives its row, or is replaced, no longer reports to the row.
TEST_F(MenuCalendarRowTest, LetsGoOfTheCalendarWhenReplacedOrGone)
{
    auto first = makeCalendar();
    auto second = makeCalendar();
    {
        SDMenuCalendarRowView row;
        row.setCalendarView(first.get());
        // Setting a second calendar detaches the first, so only one calendar ever reports to the
        // row.
        row.setCalendarView(second.get());
        EXPECT_EQ(first->delegate(), nullptr);
        EXPECT_EQ(second->delegate(), &row);
    }
    // Leaving the scope destroyed the row, which cleared the delegate of the calendar it still
    // held.
    EXPECT_EQ(second->delegate(), nullptr);

    SDMenuCalendarRowView row;
    row.setCalendarView(first.get());
    // Destroying the calendar first leaves the row's pointer null rather than dangling.
    first.reset();
    EXPECT_EQ(row.calendarView(), nullptr);
}
