/*
 * Tests SDDateTimeController, the term picker, by opening it on a given begin, end and timed flag
 * with a fixed clock and a stand-alone popover widget. Each test clicks day cells, types into the
 * two time edits or toggles the time check box, then presses OK, "without term" or Cancel. The
 * fixture records every onChange call into a counter and a copy of the picker's four fields. Tests
 * then check what was reported and whether the popover was hidden. A table of rows covers accepted
 * and refused terms; other tests cover range mode, per-language time text and screenshots.
 */
#include "ViewControllers/DateTimeController/SDDateTimeController.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Core/Localization/SDLocalization.h"
#include "support/FakeClock.h"
#include "support/ScreenshotHarness.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::FakeClock;

namespace {

// Hours, minutes and seconds default to zero, so utc(2026, 3, 5) is midnight, the begin a
// whole-day term is expected to report.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

class TermPickerTest : public ::testing::Test
{
protected:
    // Term the picker is opened on; dateEnabled is derived from begin, so a missing begin opens
    // with dates switched off.
    struct Opened
    {
        std::optional<QDateTime> begin;
        std::optional<QDateTime> end;
        bool timed;
    };

    // The fields are assigned before setup() runs, and the popover is shown afterwards so a test
    // can see accepting or cancelling hide it. The callback counts calls as well as copying
    // fields, so "nothing reported" is changes == 0, not an empty Reported.
    std::unique_ptr<SDDateTimeController> open(const Opened &term)
    {
        auto picker = std::make_unique<SDDateTimeController>(QStringLiteral("ru"), clock);
        picker->date = term.begin;
        picker->termEndDate = term.end;
        picker->dateEnabled = term.begin.has_value();
        picker->timeEnabled = term.timed;
        picker->popover = &popover;
        picker->onChange = [this](SDDateTimeController &p) {
            ++changes;
            reported = {p.date, p.termEndDate, p.dateEnabled, p.timeEnabled};
        };
        picker->setup();
        popover.show();
        return picker;
    }

    // Only cells of the currently displayed month grid are searched; a day not among them records
    // a test failure and clicks nothing.
    void pick(SDDateTimeController &picker, QDate day)
    {
        for (SDDayButton *cell : picker.calendarView().dayButtons()) {
            if (cell->date() == day) {
                QTest::mouseClick(cell, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no cell for " << day.toString().toStdString();
    }

    // Sets the edits directly, leaving the calendar selection as it was.
    static void setTimes(SDDateTimeController &picker, QTime begin, QTime end)
    {
        picker.timeBeginEdit()->setTime(begin);
        picker.timeEndEdit()->setTime(end);
    }

    struct Reported
    {
        std::optional<QDateTime> begin;
        std::optional<QDateTime> end;
        bool dateEnabled = false;
        bool timeEnabled = false;
    };

    // Fixed at 3 March 2026, 12:00 UTC, which is why a picker opened without a term displays
    // March.
    FakeClock clock {utc(2026, 3, 3, 12)};
    QWidget popover;
    int changes = 0;
    Reported reported;
};

TEST_F(TermPickerTest, PickingADayForATaskWithoutTermGivesTheWholeDay)
{
    auto picker = open({std::nullopt, std::nullopt, false});
    EXPECT_EQ(picker->calendarView().displayedDate.month(), 3);
    EXPECT_FALSE(picker->calendarView().selectedDate.has_value());
    EXPECT_FALSE(picker->timeCheckBox()->isEnabled());
    EXPECT_FALSE(picker->withoutTermButton()->isEnabled());
    EXPECT_FALSE(picker->okButton()->isEnabled());
    // Picking a day is what enables OK and the time check box; with time off, OK then reports
    // 00:00:00 to 23:59:59 of that day.
    pick(*picker, QDate(2026, 3, 5));
    EXPECT_TRUE(picker->okButton()->isEnabled());
    EXPECT_TRUE(picker->timeCheckBox()->isEnabled());
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    ASSERT_EQ(changes, 1);
    EXPECT_EQ(reported.begin, utc(2026, 3, 5));
    EXPECT_EQ(reported.end, utc(2026, 3, 5, 23, 59, 59));
    EXPECT_TRUE(reported.dateEnabled);
    EXPECT_FALSE(reported.timeEnabled);
    EXPECT_FALSE(popover.isVisible());
}

// Steps are applied in order: pick a day, set times, toggle time, press OK. accepted false means
// no report is expected and the popover must stay visible.
struct OkRow
{
    const char *name;
    std::optional<QDateTime> begin;
    std::optional<QDateTime> end;
    bool timed;
    std::optional<QDate> pickDay;
    std::optional<std::pair<QTime, QTime>> times;
    bool switchTime;
    bool accepted;
    std::optional<QDateTime> newBegin;
    std::optional<QDateTime> newEnd;
};

TEST_F(TermPickerTest, OkChecksAndReportsTheCombinedTerm)
{
    // Times are judged together with the dates: 18:00 to 09:00 is refused within 5 March but
    // accepted from 5 to 8 March. An end of 23:59 is reported as 23:59:59, while 09:00 to 09:00
    // stays an instant.
    const std::vector<OkRow> rows {
        {"a timed task moved keeps its times", utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true,
            QDate(2026, 3, 20), std::nullopt, false, true, utc(2026, 3, 20, 10),
            utc(2026, 3, 20, 11)},
        {"00:00 to 23:59 ends at 23:59:59", utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true,
            std::nullopt, std::pair {QTime(0, 0), QTime(23, 59)}, false, true, utc(2026, 3, 5),
            utc(2026, 3, 5, 23, 59, 59)},
        {"time switched off: the whole day", utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true,
            std::nullopt, std::nullopt, true, true, utc(2026, 3, 5), utc(2026, 3, 5, 23, 59, 59)},
        {"a range keeps each end's time", utc(2026, 3, 5, 9), utc(2026, 3, 8, 18), true,
            std::nullopt, std::pair {QTime(9, 30), QTime(17, 0)}, false, true,
            utc(2026, 3, 5, 9, 30), utc(2026, 3, 8, 17)},
        {"18:00 to 09:00 of one day is refused", utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true,
            std::nullopt, std::pair {QTime(18, 0), QTime(9, 0)}, false, false, {}, {}},
        {"09:00 to 09:00 is accepted", utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true,
            std::nullopt, std::pair {QTime(9, 0), QTime(9, 0)}, false, true, utc(2026, 3, 5, 9),
            utc(2026, 3, 5, 9)},
        {"18:00 on the 5th to 09:00 on the 8th is a valid range", utc(2026, 3, 5, 10),
            utc(2026, 3, 8, 11), true, std::nullopt, std::pair {QTime(18, 0), QTime(9, 0)}, false,
            true, utc(2026, 3, 5, 18), utc(2026, 3, 8, 9)},
    };
    for (const OkRow &row : rows) {
        SCOPED_TRACE(row.name);
        // changes and reported belong to the fixture and the popover is reused, so each row resets
        // them and open() shows the popover again.
        changes = 0;
        reported = {};
        auto picker = open({row.begin, row.end, row.timed});
        if (row.pickDay)
            pick(*picker, *row.pickDay);
        if (row.times)
            setTimes(*picker, row.times->first, row.times->second);
        if (row.switchTime)
            QTest::mouseClick(picker->timeCheckBox(), Qt::LeftButton);
        // OK stays enabled even for a refused term, so refusal shows only as no report after the
        // click.
        EXPECT_TRUE(picker->okButton()->isEnabled());
        QTest::mouseClick(picker->okButton(), Qt::LeftButton);
        if (!row.accepted) {
            EXPECT_EQ(changes, 0);
            EXPECT_TRUE(popover.isVisible()) << "stays open";
            continue;
        }
        ASSERT_EQ(changes, 1);
        EXPECT_EQ(reported.begin, row.newBegin);
        EXPECT_EQ(reported.end, row.newEnd);
        EXPECT_FALSE(popover.isVisible());
    }
}

TEST_F(TermPickerTest, RangeModeFollowsTheOpenedTerm)
{
    // Range mode is on only when the opened term ends on a later day than it begins; 5 to 8 March
    // is a range, 5 to 5 March is not, and no term is not.
    EXPECT_TRUE(open({utc(2026, 3, 5), utc(2026, 3, 8, 23, 59, 59), false})->rangeDateEnable());
    EXPECT_FALSE(open({utc(2026, 3, 5), utc(2026, 3, 5, 23, 59, 59), false})->rangeDateEnable());
    EXPECT_FALSE(open({std::nullopt, std::nullopt, false})->rangeDateEnable());
    auto range = open({utc(2026, 3, 5), utc(2026, 3, 8, 23, 59, 59), false});
    EXPECT_TRUE(range->calendarView().rangeDateModeEnable);
}

TEST_F(TermPickerTest, WithoutTermClearsAllAndCancelReportsNothing)
{
    auto picker = open({utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true});
    QTest::mouseClick(picker->withoutTermButton(), Qt::LeftButton);
    ASSERT_EQ(changes, 1);
    EXPECT_FALSE(reported.begin.has_value());
    EXPECT_FALSE(reported.end.has_value());
    EXPECT_FALSE(reported.dateEnabled);
    EXPECT_FALSE(reported.timeEnabled);
    EXPECT_FALSE(popover.isVisible());

    // The first picker's report is cleared so the cancel check counts only the second picker.
    changes = 0;
    auto again = open({utc(2026, 3, 5, 10), utc(2026, 3, 5, 11), true});
    pick(*again, QDate(2026, 3, 9));
    QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(popover.isVisible());
}

// The times read as the task list and the panel write a term's times in the interface language:
// "10:00 AM" in English, "10:00" in Russian; each field is wide enough for its longest time.
TEST_F(TermPickerTest, TimesReadAsTheInterfaceLanguageWritesThem)
{
    // Each case pairs a language with the expected begin (10:00) and end (23:30) texts, showing
    // the 12-hour form for English and the 24-hour form for Russian.
    const struct
    {
        const char *language;
        const char *begin;
        const char *end;
    } cases[] = { { "en", "10:00 AM", "11:30 PM" }, { "ru", "10:00", "23:30" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        SDDateTimeController picker(QString::fromLatin1(c.language), clock);
        picker.date = utc(2026, 3, 5, 10);
        picker.termEndDate = utc(2026, 3, 5, 23, 30);
        picker.dateEnabled = true;
        picker.timeEnabled = true;
        picker.setup();
        // Laid out at the content size the popover uses, so the width checks below hold for the
        // real layout.
        picker.resize(SDDateTimeController::contentWidth, SDDateTimeController::contentHeight);
        picker.show();
        EXPECT_EQ(picker.timeBeginEdit()->text().toStdString(), c.begin);
        EXPECT_EQ(picker.timeEndEdit()->text().toStdString(), c.end);
        // Each edit must be at least its size hint wide, so the longest time fits, and must end
        // inside the content width.
        for (QDateTimeEdit *edit : { picker.timeBeginEdit(), picker.timeEndEdit() }) {
            EXPECT_GE(edit->width(), edit->sizeHint().width());
            EXPECT_LE(edit->geometry().right(), SDDateTimeController::contentWidth - 1);
        }
    }
}

TEST_F(TermPickerTest, Pictures)
{
    const auto shots = velmora::test::writeScreenshots(QStringLiteral("calendar"),
        QStringLiteral("term-picker"), QStringLiteral("timed"),
        QSize(SDDateTimeController::contentWidth, SDDateTimeController::contentHeight), [&] {
            auto picker = std::make_unique<SDDateTimeController>(
                SDLocalization::currentLanguage(), clock);
            picker->date = utc(2026, 3, 5, 10);
            picker->termEndDate = utc(2026, 3, 5, 11, 30);
            picker->dateEnabled = true;
            picker->timeEnabled = true;
            picker->setup();
            return std::unique_ptr<QWidget>(std::move(picker));
        });
    // The harness is expected to write four files for this one shot.
    EXPECT_EQ(shots.files.size(), 4);
    // The picked day is filled with the selection colour.
    auto picker = open({utc(2026, 3, 5, 10), utc(2026, 3, 5, 11, 30), true});
    picker->resize(SDDateTimeController::contentWidth, SDDateTimeController::contentHeight);
    SDDayButton *picked = nullptr;
    for (SDDayButton *cell : picker->calendarView().dayButtons()) {
        if (cell->date() == QDate(2026, 3, 5))
            picked = cell;
    }
    ASSERT_TRUE(picked);
    EXPECT_TRUE(picked->isSelected());
    // At the content size, each day cell of the month grid measures 25 by 25 points.
    EXPECT_EQ(picked->size(), QSize(25, 25));
}

} // namespace
