/*
 * Checks the text helpers for recurring tasks: the month and weekday name tables taken from a
 * passed QLocale, the localized unit and week-ordinal tables, and the one-line description that
 * seriesString builds from a TaskSeriesColumns rule. Expected lines are put together from the same
 * localization keys through T, so they hold under whatever string table is loaded. Only the
 * locale-dependent month and day names are spelled out literally. Rule columns come either from
 * SDSeriesDTO setters or from raw column values written directly, the latter reaching values such
 * as month 13 or unit 0.
 */
#include "Core/Task/TaskSeriesText.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/TaskSeriesColumns.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velmora;

namespace {

// The interface-language text of a key, whatever table (if any) is loaded.
QString T(const char *key)
{
    return SDLocalization::localizedStringForKey(QLatin1String(key));
}

// Starts from default TaskSeriesColumns and applies one edit, for rows whose columns are written
// field by field rather than through SDSeriesDTO.
template <typename Change> TaskSeriesColumns rule(Change change)
{
    TaskSeriesColumns columns;
    change(columns);
    return columns;
}

// Fixed locales keep the month and weekday names independent of the machine's system locale.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale russian(QLocale::Russian, QLocale::Russia);

} // namespace

TEST(TaskSeriesText, NameTablesFollowThePassedLocaleMondayFirst)
{
    EXPECT_EQ(TaskSeriesText::monthNames(english).first(), QStringLiteral("January"));
    EXPECT_EQ(TaskSeriesText::monthNames(english).size(), 12);
    // Weekday tables are Monday-first: checking both the first and the last entry pins that order.
    EXPECT_EQ(TaskSeriesText::dayOfWeekNames(english).first(), QStringLiteral("Monday"));
    EXPECT_EQ(TaskSeriesText::dayOfWeekNames(english).last(), QStringLiteral("Sunday"));
    EXPECT_EQ(TaskSeriesText::shortDayOfWeekNames(english).first(), QStringLiteral("Mon"));
    EXPECT_EQ(TaskSeriesText::shortDayOfWeekNames(english).last(), QStringLiteral("Sun"));

    // Stand-alone forms: the nominative month, not the genitive of a written date.
    EXPECT_EQ(TaskSeriesText::monthNames(russian).at(2), QStringLiteral("март"));
    EXPECT_EQ(TaskSeriesText::dayOfWeekNames(russian).last(), QStringLiteral("воскресенье"));
    // Short names are the locale's own abbreviations, here two lowercase letters for Russian.
    EXPECT_EQ(TaskSeriesText::shortDayOfWeekNames(russian).first(), QStringLiteral("пн"));

    // Unit names come in the order day, week, month, year, from localization keys; no locale is
    // passed.
    EXPECT_EQ(TaskSeriesText::afterTypeNames(),
        QStringList({ T("STR_TASK_SERIES_DAY"), T("STR_TASK_SERIES_WEEK"),
            T("STR_TASK_SERIES_MONTH"), T("STR_TASK_SERIES_YEAR") }));
    // Five week ordinals, and the last one is the "last week" entry.
    EXPECT_EQ(TaskSeriesText::weekCountNames().size(), 5);
    EXPECT_EQ(TaskSeriesText::weekCountNames().last(), T("STR_TASK_RECURRENCE_WEEK_LAST"));
}

TEST(TaskSeriesText, LinePerRule)
{
    // expected is nullopt where seriesString must give no line at all.
    struct Row
    {
        const char *name;
        TaskSeriesColumns columns;
        QLocale locale;
        std::optional<QString> expected;
    };
    // The one dto is captured by reference and never reset between calls, so each columnsOf fill
    // starts from the state the previous fill left.
    SDSeriesDTO dto;
    const auto columnsOf = [&](auto fill) {
        fill(dto);
        return dto.toColumns();
    };
    // Kinds 1 to 4 give daily, weekly, monthly and yearly lines, while default columns and kind 5
    // give none. Out-of-range parts are printed rather than rejected: unit 0 and month 13 leave an
    // empty name, and day 30 of February stays as stored.
    const std::vector<Row> rows = {
        { "no rule", TaskSeriesColumns(), english, std::nullopt },
        { "stored kind 5", rule([](auto &c) { c.seriesType = 5; }), english, std::nullopt },
        { "daily every 3 weeks",
            columnsOf([](auto &d) { d.setAfterCount(3, VLTaskSeriesAfterType::EveryWeek); }),
            english,
            T("STR_TASK_RECURRENCE_DAILY") + ": " + T("STR_TASK_RECURRENCE_IN") + " 3 "
                + T("STR_TASK_SERIES_WEEK") },
        { "daily with unit 0 ends with an empty name",
            rule([](auto &c) { c.seriesType = 1, c.seriesAfterType = 0, c.seriesAfterCount = 2; }),
            english, T("STR_TASK_RECURRENCE_DAILY") + ": " + T("STR_TASK_RECURRENCE_IN") + " 2 " },
        { "weekly Monday and Friday, English", columnsOf([](auto &d) {
             // The flags are combined Friday first, yet the line lists Monday first: weekdays come
             // out in table order, not in the order given.
             d.setWeekCount(2, VLTaskSeriesWeek::Fri | VLTaskSeriesWeek::Mon);
         }),
            english,
            T("STR_TASK_RECURRENCE_WEEKLY") + ": " + T("STR_TASK_RECURRENCE_EVERY_W") + " 2 "
                + T("STR_TASK_RECURRENCE_W_EVERY") + ": Monday, Friday" },
        { "weekly Tuesday and Sunday, Russian", columnsOf([](auto &d) {
             // Sunday comes after Tuesday here too, because the Russian table is also
             // Monday-first.
             d.setWeekCount(1, VLTaskSeriesWeek::Sun | VLTaskSeriesWeek::Tue);
         }),
            russian,
            T("STR_TASK_RECURRENCE_WEEKLY") + ": " + T("STR_TASK_RECURRENCE_EVERY_W") + " 1 "
                + T("STR_TASK_RECURRENCE_W_EVERY") + QStringLiteral(": вторник, воскресенье") },
        { "weekly without a weekday ends after the last colon",
            rule([](auto &c) { c.seriesType = 2, c.seriesWeekMon = false; }), english,
            T("STR_TASK_RECURRENCE_WEEKLY") + ": " + T("STR_TASK_RECURRENCE_EVERY_W") + " 1 "
                + T("STR_TASK_RECURRENCE_W_EVERY") + ": " },
        { "monthly on day 15 every 2 months", columnsOf([](auto &d) { d.setMonthCount(2, 15); }),
            english,
            T("STR_TASK_RECURRENCE_MONTHLY") + ": " + T("STR_TASK_RECURRENCE_EVERY_M") + " 2 "
                + T("STR_TASK_RECURRENCE_M_EVERY") + " 15 " + T("STR_TASK_RECURRENCE_M_EVERY_D") },
        { "monthly on the last Friday every 3 months, Russian", columnsOf([](auto &d) {
             // In the weekday form the ordinal and the stand-alone weekday name come before the
             // interval, unlike the day-of-month form.
             d.setMonthCount(3, VLTaskSeriesWeekType::WeekLast, VLTaskSeriesWeekDay::Fri);
         }),
            russian,
            T("STR_TASK_RECURRENCE_MONTHLY") + ": " + T("STR_TASK_RECURRENCE_WEEK_LAST")
                + QStringLiteral(" пятница ") + T("STR_TASK_RECURRENCE_EVERY_M") + " 3 "
                + T("STR_TASK_RECURRENCE_M_EVERY") },
        { "monthly with week type None has an empty ordinal", rule([](auto &c) {
             // Month type 2 picks the weekday form. Week type 0 has no ordinal, which leaves two
             // spaces after the colon in the expected text.
             c.seriesType = 3, c.seriesMonthType = 2, c.seriesMonthWeekType = 0,
             c.seriesMonthDayOfWeek = 2;
         }),
            english,
            T("STR_TASK_RECURRENCE_MONTHLY") + ":  Tuesday " + T("STR_TASK_RECURRENCE_EVERY_M")
                + " 1 " + T("STR_TASK_RECURRENCE_M_EVERY") },
        { "yearly on 30 February is shown unclamped, Russian",
            columnsOf([](auto &d) { d.setYearMonth(VLTaskSeriesMonth::Feb, 30); }), russian,
            T("STR_TASK_RECURRENCE_YEARLY") + ": " + T("STR_TASK_RECURRENCE_YEARLY_Y")
                + QStringLiteral(" 30 февраль") },
        { "yearly on the second Tuesday of March", columnsOf([](auto &d) {
             // The yearly weekday form puts the month name first, then the ordinal, then the
             // weekday.
             d.setYearMonth(
                 VLTaskSeriesMonth::Mar, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);
         }),
            english,
            T("STR_TASK_RECURRENCE_YEARLY") + ": " + T("STR_TASK_RECURRENCE_YEARLY_Y") + " March "
                + T("STR_TASK_RECURRENCE_WEEK2") + " Tuesday" },
        { "yearly in month 13 has an empty month name", rule([](auto &c) {
             // Month 13 is past the twelve-entry name table, so the line ends after the day number
             // and a trailing space.
             c.seriesType = 4, c.seriesYearMonth = 13, c.seriesYearMonthDay = 4;
         }),
            english,
            T("STR_TASK_RECURRENCE_YEARLY") + ": " + T("STR_TASK_RECURRENCE_YEARLY_Y") + " 4 " },
    };
    // SCOPED_TRACE labels any failure with its row name, and EXPECT_EQ lets the remaining rows run
    // after a mismatch.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TaskSeriesText::seriesString(row.columns, row.locale), row.expected);
    }
}
