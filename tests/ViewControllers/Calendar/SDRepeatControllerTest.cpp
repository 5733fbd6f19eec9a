/*
 * Tests the repeat-rule editor by driving its controls with simulated clicks, typing, wheel turns,
 * arrow keys and list choices, then pressing OK or Cancel and comparing the editor's seriesDto
 * with a rule built directly through the SDSeriesDTO setters. Every test opens editors through the
 * fixture's open helper, which places each one on the shared popover and counts onSelect calls, so
 * a test can check both the written rule and whether confirming closed the popover. The FakeClock
 * fixes the date that date-dependent content such as February's length is drawn from. Most tests
 * are tables of rows run under SCOPED_TRACE, so a failure names its case.
 */
#include "ViewControllers/RepaetController/SDRepeatController.h"
#include "ViewControllers/RepaetController/SDSeriesCollectionItem.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Task/Task.h"
#include "support/FakeClock.h"
#include "support/ScreenshotHarness.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora;
using velmora::test::FakeClock;

namespace {

class RepeatEditorTest : public ::testing::Test
{
protected:
    // Seeds seriesDto before setup so the controls open on that rule, and shows the popover so a
    // test can tell from its visibility whether OK or Cancel closed it; the caller owns the
    // returned editor, while popover and counter are shared by every editor opened in one test.
    std::unique_ptr<SDRepeatController> open(const SDSeriesDTO &rule)
    {
        auto editor = std::make_unique<SDRepeatController>(QStringLiteral("en"), clock);
        editor->seriesDto = rule;
        editor->popover = &popover;
        // Each confirmed rule adds one here; tests that compare the count reset it to 0 first.
        editor->onSelect = [this](SDRepeatController &) { ++selects; };
        editor->setup();
        popover.show();
        return editor;
    }
    static void chooseKind(SDRepeatController &editor, int kind)
    {
        QTest::mouseClick(editor.segmentButton(kind), Qt::LeftButton);
    }
    static void clickCell(SDRepeatController &editor, int position)
    {
        // Positions are zero-based indices into gridCells, so cell 19 is the 20th day and cell 9
        // the tenth month.
        QTest::mouseClick(editor.gridCells().at(std::size_t(position)), Qt::LeftButton);
    }
    static void confirm(SDRepeatController &editor)
    {
        QTest::mouseClick(editor.okButton(), Qt::LeftButton);
    }
    // `stored` with the count of its weekly or monthly form set to `count`, as OK writes it.
    static SDSeriesDTO withCount(const SDSeriesDTO &stored, int count)
    {
        SDSeriesDTO series = stored;
        // Any type but Weekly gets the monthly n-th weekday form, keeping the stored week type and
        // weekday; the count tests pass only these two kinds.
        if (stored.type == VLTaskSeriesType::Weekly)
            series.setWeekCount(count, stored.daysOfWeek);
        else
            series.setMonthCount(count, stored.monthWeekType, stored.monthDayOfWeek);
        return series;
    }

    // 2024 is a leap year, so a yearly February grid has 29 cells unless a test moves the clock.
    FakeClock clock {QDateTime(QDate(2024, 6, 1), QTime(12, 0), QTimeZone::utc())};
    QWidget popover;
    int selects = 0;
};

// Segment indices 0 to 4 are none, daily, weekly, monthly and yearly; each row starts from an
// empty rule, and success means the exact rule, one select and a hidden popover.
TEST_F(RepeatEditorTest, WritesEachKindFromTheControls)
{
    struct Row
    {
        const char *name;
        std::function<void(SDRepeatController &)> edit;
        std::function<void(SDSeriesDTO &)> expected;
    };
    const std::vector<Row> rows {
        {"no repetition resets",
            [](SDRepeatController &e) { chooseKind(e, 0); },
            [](SDSeriesDTO &d) { d.reset(); }},
        {"daily, 3 weeks",
            [](SDRepeatController &e) {
                chooseKind(e, 1);
                // Count entries sit at index count minus one, so index 2 is 3; index 1 in the
                // second box picks weeks as the unit.
                e.comboBox365Day()->setCurrentIndex(2);
                e.comboBoxSourceHorizontalPickerDay()->setCurrentIndex(1);
            },
            [](SDSeriesDTO &d) { d.setAfterCount(3, VLTaskSeriesAfterType::EveryWeek); }},
        {"weekly, 2, Monday and Friday",
            [](SDRepeatController &e) {
                chooseKind(e, 2);
                e.comboBox365Week()->setCurrentIndex(1);
                // Cells 0 and 4 carry weekday bits 1 and 16, which together make the expected mask
                // 17.
                clickCell(e, 0);
                clickCell(e, 4);
            },
            [](SDSeriesDTO &d) { d.setWeekCount(2, VLTaskSeriesWeek(17)); }},
        {"monthly, every 5 months on the 20th",
            [](SDRepeatController &e) {
                chooseKind(e, 3);
                // Index 4 is every 5 months, and cell 19 is day 20.
                e.comboBox365Month()->setCurrentIndex(4);
                clickCell(e, 19);
            },
            [](SDSeriesDTO &d) { d.setMonthCount(5, 20); }},
        {"monthly, second Tuesday every 3 months",
            [](SDRepeatController &e) {
                chooseKind(e, 3);
                // Index 0 of this box is the day-of-month form; index 2 switches to the n-th
                // weekday form with the second week, and comboBox365Month then lists weekday
                // names, where index 1 is Tuesday.
                e.comboBoxMonth()->setCurrentIndex(2);
                e.comboBox365Month()->setCurrentIndex(1);
                e.comboBoxMonthCount()->setCurrentIndex(2);
            },
            [](SDSeriesDTO &d) {
                d.setMonthCount(3, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);
            }},
        {"yearly, 29 February",
            [](SDRepeatController &e) {
                chooseKind(e, 4);
                // Index 1 picks February; cell 28 is day 29, which exists only because the clock
                // stands in 2024.
                e.comboBoxYear()->setCurrentIndex(1);
                clickCell(e, 28);
            },
            [](SDSeriesDTO &d) { d.setYearMonth(VLTaskSeriesMonth::Feb, 29); }},
        {"yearly, last Sunday of October",
            [](SDRepeatController &e) {
                chooseKind(e, 4);
                // A nonzero index here switches to the n-th weekday form, 5 giving WeekLast;
                // comboBoxYear then chooses the weekday (6 for Sunday), and the grid lists months,
                // so cell 9 is October.
                e.comboBox365Year()->setCurrentIndex(5);
                e.comboBoxYear()->setCurrentIndex(6);
                clickCell(e, 9);
            },
            [](SDSeriesDTO &d) {
                d.setYearMonth(VLTaskSeriesMonth::Oct, VLTaskSeriesWeekType::WeekLast,
                    VLTaskSeriesWeekDay::Sun);
            }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture outlives the rows, so the counter must restart for each row's check of
        // exactly one select.
        selects = 0;
        auto editor = open(SDSeriesDTO());
        row.edit(*editor);
        confirm(*editor);
        SDSeriesDTO expected;
        row.expected(expected);
        EXPECT_EQ(editor->seriesDto, expected);
        EXPECT_EQ(selects, 1);
        // open shows the popover again for every row, so a hidden popover here comes from this
        // row's OK.
        EXPECT_FALSE(popover.isVisible());
    }
}

// Each rule must open on the segment whose index equals its type's value and, confirmed untouched,
// write back an equal rule.
TEST_F(RepeatEditorTest, OpensOnTheStoredRuleAndWritesItBackUnchanged)
{
    SDSeriesDTO daily, weekly, monthly, nth, yearly, yearlyNth;
    daily.setAfterCount(3, VLTaskSeriesAfterType::EveryMonth);
    weekly.setWeekCount(4, VLTaskSeriesWeek(1 | 4 | 64));
    monthly.setMonthCount(2, 15);
    nth.setMonthCount(3, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);
    yearly.setYearMonth(VLTaskSeriesMonth::Mar, 8);
    yearlyNth.setYearMonth(
        VLTaskSeriesMonth::Nov, VLTaskSeriesWeekType::Week4, VLTaskSeriesWeekDay::Thu);
    for (const SDSeriesDTO &rule : {daily, weekly, monthly, nth, yearly, yearlyNth}) {
        SCOPED_TRACE(int(rule.type));
        auto editor = open(rule);
        EXPECT_EQ(editor->selectedSegment(), int(rule.type));
        confirm(*editor);
        EXPECT_EQ(editor->seriesDto, rule);
    }
    // The n-th weekday form as it opens.
    auto editor = open(nth);
    EXPECT_FALSE(editor->monthIsEvery());
    EXPECT_EQ(editor->comboBoxMonth()->currentIndex(), 2);
    EXPECT_EQ(editor->comboBox365Month()->currentText(), Task::dayOfWeekNames().at(1));
    EXPECT_EQ(editor->comboBoxMonthCount()->currentIndex(), 2);
    // Only the popover is shown, so visibility is checked relative to the editor rather than on
    // screen.
    EXPECT_TRUE(editor->comboBoxMonthCount()->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->grid()->isVisibleTo(editor.get()));
    // Back to the day-of-month form: the day grid, no count of the other form.
    editor->comboBoxMonth()->setCurrentIndex(0);
    EXPECT_TRUE(editor->monthIsEvery());
    EXPECT_TRUE(editor->grid()->isVisibleTo(editor.get()));
    EXPECT_FALSE(editor->comboBoxMonthCount()->isVisibleTo(editor.get()));
}

// Typing may choose among the 365 entries but must never add one; text that is no valid count
// keeps the stored choice.
TEST_F(RepeatEditorTest, TypedCountsChooseAnEntryAndNeverAddOne)
{
    SDSeriesDTO weekly, nth;
    weekly.setWeekCount(2, VLTaskSeriesWeek(1));
    nth.setMonthCount(3, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);
    struct Row
    {
        const char *name;
        const SDSeriesDTO &stored;
        const char *typed;
        bool pressReturn;
        int expectedCount;
    };
    const Row rows[] = {
        {"a count above the range is refused as it is typed", weekly, "366", true, 36},
        {"a count typed and confirmed by Return", weekly, "12", true, 12},
        {"a count typed and left unconfirmed is what OK writes", weekly, "12", false, 12},
        {"an entry's own text", weekly, "7 week(s)", true, 7},
        {"text that is no count leaves the choice", weekly, "abc", true, 2},
        {"zero is no count", weekly, "0", false, 2},
        {"the monthly count with its leading word", nth, "every 7", true, 7},
        {"the monthly count alone, unconfirmed", nth, "5", false, 5},
        {"the monthly count past the range", nth, "400", false, 40},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto editor = open(row.stored);
        // The editor itself is shown here, unlike in the earlier tests, which show only the
        // popover.
        editor->show();
        const bool isWeekly = row.stored.type == VLTaskSeriesType::Weekly;
        QComboBox *box = isWeekly ? editor->comboBox365Week() : editor->comboBoxMonthCount();
        ASSERT_TRUE(box && box->lineEdit());
        // Selecting first makes the typed text replace the current entry's text instead of joining
        // it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QString::fromUtf8(row.typed));
        if (row.pressReturn) {
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            // What the box shows is an entry, and the one it has chosen.
            EXPECT_EQ(box->currentText(), box->itemText(box->currentIndex()));
        }
        // Entries run from 1 to 365, so a count n is at index n minus one, as checked after OK.
        EXPECT_EQ(box->count(), 365);
        confirm(*editor);
        EXPECT_EQ(box->count(), 365);
        EXPECT_EQ(editor->seriesDto, withCount(row.stored, row.expectedCount));
        EXPECT_EQ(box->currentText(), box->itemText(row.expectedCount - 1));
    }
}

// A count typed into a box and then replaced by a choice of the wheel, the arrow keys or the
// list is not what OK writes: the choice is, as the box shows it, also when it is the entry the
// box showed before the typing.
TEST_F(RepeatEditorTest, AChoiceAfterTypingIsWhatOkWrites)
{
    SDSeriesDTO weekly, nth;
    weekly.setWeekCount(2, VLTaskSeriesWeek(1));
    nth.setMonthCount(3, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);
    enum class Way { Wheel, ArrowKeys, List };
    struct Row
    {
        const char *name;
        const SDSeriesDTO &stored;
        Way way;
        int steps; // wheel notches or key presses: > 0 down the list, < 0 up; the list: the count
        int expectedCount;
    };
    const Row rows[] = {
        {"weeks: the wheel down twice", weekly, Way::Wheel, 2, 4},
        {"weeks: the wheel up", weekly, Way::Wheel, -1, 1},
        {"weeks: the down arrow", weekly, Way::ArrowKeys, 1, 3},
        {"weeks: the up arrow", weekly, Way::ArrowKeys, -1, 1},
        {"weeks: another entry from the list", weekly, Way::List, 5, 5},
        {"months: the wheel down", nth, Way::Wheel, 1, 4},
        {"months: the down arrow twice", nth, Way::ArrowKeys, 2, 5},
        {"months: the entry chosen before, from the list", nth, Way::List, 3, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto editor = open(row.stored);
        editor->show();
        // Arrow keys go to QApplication::focusWidget, which is only the box inside an active
        // window.
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        const bool isWeekly = row.stored.type == VLTaskSeriesType::Weekly;
        QComboBox *box = isWeekly ? editor->comboBox365Week() : editor->comboBoxMonthCount();
        ASSERT_TRUE(box && box->lineEdit());
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("7"));
        // This confirms the typed 7 is really in the field, so the choice that follows truly
        // replaces a typed count.
        ASSERT_TRUE(box->lineEdit()->text().startsWith(QLatin1Char('7')));
        switch (row.way) {
        case Way::Wheel:
            // Steps count from the entry chosen before typing, not from the typed 7: the weekly
            // rule stored 2, so two notches down give 4.
            for (int i = 0; i < std::abs(row.steps); ++i) {
                // To the box: the window system's wheel over its text goes on from the text
                // field to the box (one sent by a test would stop at the field).
                const QPointF at = QRectF(box->rect()).center();
                // A y delta of -120 is one notch toward the user, which moves down the list; +120
                // moves up.
                QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(),
                    QPoint(0, row.steps > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
                QApplication::sendEvent(box, &wheel);
                // Acceptance shows the box handled the notch itself instead of ignoring it.
                ASSERT_TRUE(wheel.isAccepted());
            }
            break;
        case Way::ArrowKeys:
            for (int i = 0; i < std::abs(row.steps); ++i)
                QTest::keyClick(QApplication::focusWidget(), row.steps > 0 ? Qt::Key_Down : Qt::Key_Up);
            break;
        case Way::List: {
            box->showPopup();
            QAbstractItemView *list = box->view();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
            // Row steps minus one is the entry for that count; the months row picks 3, the entry
            // chosen before typing, to check it still wins over the typed 7.
            const QModelIndex entry = box->model()->index(row.steps - 1, box->modelColumn());
            list->scrollTo(entry);
            list->setCurrentIndex(entry);
            QTest::keyClick(list, Qt::Key_Return);
            break;
        }
        }
        // What the box shows after the choice, and what OK then writes.
        EXPECT_EQ(box->currentText(), box->itemText(row.expectedCount - 1));
        confirm(*editor);
        EXPECT_EQ(editor->seriesDto, withCount(row.stored, row.expectedCount));
        EXPECT_EQ(box->currentText(), box->itemText(row.expectedCount - 1));
    }
}

// OK on an incomplete rule must write nothing, call no select and leave the popover open.
TEST_F(RepeatEditorTest, AnIncompleteRuleKeepsTheEditorOpen)
{
    struct Row
    {
        const char *name;
        std::function<void(SDRepeatController &)> edit;
    };
    // A rule without repetition opens the monthly and yearly rows with no day marked.
    const SDSeriesDTO stored;
    const std::vector<Row> rows {
        {"weekly without a weekday",
            [](SDRepeatController &e) {
                chooseKind(e, 2);
                // Marks toggle, so clicking every cell the weekly row opened with unmarks them
                // all.
                for (int p : e.markedPositions())
                    clickCell(e, p);
            }},
        {"monthly day of month without a day", [](SDRepeatController &e) { chooseKind(e, 3); }},
        {"yearly day of month without a day", [](SDRepeatController &e) { chooseKind(e, 4); }},
        {"yearly n-th weekday without a month",
            [](SDRepeatController &e) {
                chooseKind(e, 4);
                // In the n-th weekday form the grid picks the month, and none has been clicked.
                e.comboBox365Year()->setCurrentIndex(1);
            }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        selects = 0;
        auto editor = open(stored);
        row.edit(*editor);
        EXPECT_TRUE(editor->markedPositions().empty());
        confirm(*editor);
        EXPECT_EQ(editor->seriesDto, stored);
        EXPECT_EQ(selects, 0);
        EXPECT_TRUE(popover.isVisible());
    }
}

// Weekday cells toggle as a multiple choice; monthly day cells allow one mark at a time.
TEST_F(RepeatEditorTest, GridMarksFollowTheChoiceRules)
{
    SDSeriesDTO weekly;
    weekly.setWeekCount(1, VLTaskSeriesWeek(2)); // Tuesday
    auto editor = open(weekly);
    EXPECT_EQ(editor->markedPositions(), std::vector<int> {1});
    // Two clicks on cell 0 mark and unmark it, so only the stored Tuesday and the clicked cell 2
    // remain.
    clickCell(*editor, 0);
    clickCell(*editor, 0);
    clickCell(*editor, 2);
    EXPECT_EQ(editor->markedPositions(), (std::vector<int> {1, 2}));
    // Another kind and back: the stored weekdays again, not the clicked ones.
    chooseKind(*editor, 3);
    chooseKind(*editor, 2);
    EXPECT_EQ(editor->markedPositions(), std::vector<int> {1});

    // Single choice: one mark at a time, also after a form switch dropped the selection.
    chooseKind(*editor, 3);
    clickCell(*editor, 2);
    clickCell(*editor, 6);
    EXPECT_EQ(editor->markedPositions(), std::vector<int> {6});
    // Leaving the day-of-month form and returning drops its selection; the next click must still
    // leave a single mark.
    editor->comboBoxMonth()->setCurrentIndex(1);
    editor->comboBoxMonth()->setCurrentIndex(0);
    clickCell(*editor, 3);
    EXPECT_EQ(editor->markedPositions(), std::vector<int> {3});

    // February's cells follow the current year; another month clears the mark.
    for (const auto &[year, days] : {std::pair {2024, 29}, std::pair {2026, 28}}) {
        SCOPED_TRACE(year);
        // open reads the clock, so each editor built after this shows that year's February: 29
        // cells in 2024, 28 in 2026.
        clock.setNow(QDateTime(QDate(year, 6, 1), QTime(12, 0), QTimeZone::utc()));
        auto yearly = open(SDSeriesDTO());
        chooseKind(*yearly, 4);
        // The day marked in the first month is cleared once another month is chosen.
        clickCell(*yearly, 4);
        yearly->comboBoxYear()->setCurrentIndex(1);
        EXPECT_EQ(yearly->gridCells().size(), std::size_t(days));
        EXPECT_TRUE(yearly->markedPositions().empty());
    }
}

// Cancel hides the popover but writes no edit and calls no select, even after a day cell was
// clicked.
TEST_F(RepeatEditorTest, CancelLeavesTheRule)
{
    SDSeriesDTO stored;
    stored.setMonthCount(2, 15);
    auto editor = open(stored);
    clickCell(*editor, 3);
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(editor->seriesDto, stored);
    EXPECT_EQ(selects, 0);
    EXPECT_FALSE(popover.isVisible());
}

// Each state is drawn at the editor's content size in the current language, built without a
// popover, and must yield four files.
TEST_F(RepeatEditorTest, Pictures)
{
    SDSeriesDTO none, daily, weekly, monthly, monthlyNth, yearly, yearlyNth;
    daily.setAfterCount(3, VLTaskSeriesAfterType::EveryWeek);
    weekly.setWeekCount(2, VLTaskSeriesWeek(17));
    monthly.setMonthCount(2, 15);
    monthlyNth.setMonthCount(3, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);
    yearly.setYearMonth(VLTaskSeriesMonth::Feb, 14);
    yearlyNth.setYearMonth(
        VLTaskSeriesMonth::Nov, VLTaskSeriesWeekType::Week4, VLTaskSeriesWeekDay::Thu);
    const std::vector<std::pair<const char *, SDSeriesDTO>> kinds {{"none", none},
        {"daily", daily}, {"weekly", weekly}, {"monthly", monthly},
        {"monthly-weekday", monthlyNth}, {"yearly", yearly}, {"yearly-weekday", yearlyNth}};
    for (const auto &[state, rule] : kinds) {
        SCOPED_TRACE(state);
        // The factory captures by reference, so each row's rule is copied into a local it can
        // read.
        const SDSeriesDTO shown = rule;
        const auto shots = velmora::test::writeScreenshots(QStringLiteral("calendar"),
            QStringLiteral("repeat"), QString::fromLatin1(state),
            QSize(SDRepeatController::contentWidth, SDRepeatController::contentHeight), [&] {
                auto editor = std::make_unique<SDRepeatController>(
                    SDLocalization::currentLanguage(), clock);
                editor->seriesDto = shown;
                editor->setup();
                return std::unique_ptr<QWidget>(std::move(editor));
            });
        EXPECT_EQ(shots.files.size(), 4);
    }
    // The February rule shows February's 29 days of 2024 and nothing of the month before.
    auto editor = open(yearly);
    int shownCells = 0;
    // The grid can hold more item children than it shows, so only cells visible relative to the
    // editor count; February 2024 on the fixture clock gives 29.
    for (QObject *child : editor->grid()->children()) {
        auto *cell = qobject_cast<SDSeriesCollectionItem *>(child);
        if (cell && cell->isVisibleTo(editor.get()))
            ++shownCells;
    }
    EXPECT_EQ(shownCells, 29);
}

} // namespace
