/*
 * Checks three conversions from a count of seconds: the short text, the split into days, hours,
 * minutes and seconds, and the period of a timer that keeps that text current. Tables of inputs
 * and expected outputs feed loops that tag each row with SCOPED_TRACE, so a failure names its row.
 * A day here is a working day of 28800 seconds (8 hours), so 86400 seconds counts as three days.
 * The text tests pass their own unit lookup so the expectations do not depend on the loaded
 * localization; one test then checks the default lookup.
 */
#include "Core/Timing/SDTiming.h"

#include "Core/Localization/SDLocalization.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {

// Short stand-ins for the unit texts; any other key shows up loudly in the result.
QString unitLookup(const QString &key)
{
    if (key == QLatin1String("STR_DAY_SHORT"))
        return QStringLiteral("d");
    if (key == QLatin1String("STR_HOURS_SHORT"))
        return QStringLiteral("h");
    if (key == QLatin1String("STR_MIN_SHORT"))
        return QStringLiteral("m");
    if (key == QLatin1String("STR_SEC_SHORT"))
        return QStringLiteral("s");
    return QStringLiteral("<") + key + QStringLiteral(">");
}

// One expected text: a row name for the trace, an input in 64-bit seconds and the exact text
// expected.
struct TextRow
{
    const char *name;
    std::int64_t sec;
    const char *text;
};

// Only the two largest units show: negatives and values under 60 stay in seconds, minutes appear
// from 60, hours with nonzero minutes from 3600, and days alone from 28800. Any text with hours or
// days ends in a space. For 9000: 9000 / 3600 = 2 h, and the 1800 left / 60 = 30 m, giving "2h 30m
// ". The int64 minimum cannot be negated without overflow, yet its text keeps every digit.
const TextRow kTextRows[] = {
    { "zero has no unit", 0, "0" },
    { "one second", 1, "1s" },
    { "seconds", 45, "45s" },
    { "last second form", 59, "59s" },
    { "negative second", -1, "-1s" },
    { "negative hour stays seconds", -3600, "-3600s" },
    { "most negative", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808s" },
    { "one minute", 60, "1m" },
    { "seconds beyond minutes dropped", 90, "1m" },
    { "last minute form never hours", 3599, "59m" },
    { "one hour no minutes part", 3600, "1h " },
    { "seconds beyond hour dropped", 3659, "1h " },
    { "hour and a minute", 3660, "1h 1m " },
    { "hours and minutes", 9000, "2h 30m " },
    { "last hour form", 28799, "7h 59m " },
    { "one working day", 28800, "1d " },
    { "hours beyond a working day dropped", 30000, "1d " },
    { "a calendar day is three working days", 86400, "3d " },
    { "days only", 100000, "3d " },
    { "largest", std::numeric_limits<std::int64_t>::max(), "320255973501901d " },
};

// One expected split of a 32-bit second count into the four SDTimingComponents fields, compared
// one field at a time.
struct ComponentsRow
{
    const char *name;
    std::int32_t sec;
    SDTimingComponents parts;
};

// Worked row: 100000 = 3 x 28800 + 13600, then 13600 = 3 x 3600 + 2800, and 2800 = 46 x 60 + 40,
// giving {3, 3, 46, 40}. Negative inputs are not split; they stay whole in the seconds field.
const ComponentsRow kComponentsRows[] = {
    { "zero", 0, { 0, 0, 0, 0 } },
    { "seconds", 59, { 0, 0, 0, 59 } },
    { "negative stays seconds", -125, { 0, 0, 0, -125 } },
    { "most negative", std::numeric_limits<std::int32_t>::min(),
        { 0, 0, 0, std::numeric_limits<std::int32_t>::min() } },
    { "one minute", 60, { 0, 0, 1, 0 } },
    { "minutes and seconds", 3599, { 0, 0, 59, 59 } },
    { "one hour", 3600, { 0, 1, 0, 0 } },
    { "just under a working day", 28799, { 0, 7, 59, 59 } },
    { "one working day", 28800, { 1, 0, 0, 0 } },
    { "a calendar day", 86400, { 3, 0, 0, 0 } },
    { "days hours minutes seconds", 100000, { 3, 3, 46, 40 } },
    { "largest", std::numeric_limits<std::int32_t>::max(), { 74565, 3, 14, 7 } },
};

struct PeriodRow
{
    const char *name;
    double fact;
    double period;
};

// Under a minute the text shows seconds, so the timer ticks every second; from a minute on the
// period runs to the next whole minute after the remainder past it is rounded: 125 leaves 5, so
// 55; 90.5 leaves 30.5, rounded to 31, so 29. For 1e12 + 7 the remainder is 47, so 13. Negative,
// NaN and infinite inputs give one second.
const PeriodRow kPeriodRows[] = {
    { "zero ticks each second", 0, 1 },
    { "negative ticks each second", -30, 1 },
    { "under a minute", 59.5, 1 },
    { "whole minute", 60, 60 },
    { "a second past", 61, 59 },
    { "two minutes", 120, 60 },
    { "five seconds past", 125, 55 },
    { "half second rounds away from zero", 90.5, 29 },
    { "just under a minute rounds down", 119.4, 1 },
    // Rounding the remainder up to 60 must not give a zero period.
    { "just under a minute rounds up", 119.6, 1 },
    { "large", 1e12 + 7, 13 },
    { "not a number", std::nan(""), 1 },
    { "infinite", std::numeric_limits<double>::infinity(), 1 },
};

} // namespace

TEST(SDTiming, LongTextAtEachBoundary)
{
    // Each row is checked with no work time and the local lookup, so the table alone fixes the
    // text.
    for (const TextRow &row : kTextRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SDTiming::longStrFromSec(row.sec, std::nullopt, unitLookup),
            QString::fromLatin1(row.text));
    }
}

// Without a lookup argument, units come from SDLocalization, so this test builds its expectations
// from the same keys rather than fixed letters.
TEST(SDTiming, LongTextTakesUnitsFromLocalization)
{
    const auto text = [](const char *key) {
        return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
    };
    EXPECT_EQ(SDTiming::longStrFromSec(0), QStringLiteral("0"));
    EXPECT_EQ(SDTiming::longStrFromSec(45), QStringLiteral("45") + text("STR_SEC_SHORT"));
    EXPECT_EQ(SDTiming::longStrFromSec(90), QStringLiteral("1") + text("STR_MIN_SHORT"));
    EXPECT_EQ(SDTiming::longStrFromSec(9000),
        QStringLiteral("2") + text("STR_HOURS_SHORT") + QStringLiteral(" 30")
            + text("STR_MIN_SHORT") + QStringLiteral(" "));
    EXPECT_EQ(SDTiming::longStrFromSec(100000),
        QStringLiteral("3") + text("STR_DAY_SHORT") + QStringLiteral(" "));
}

// The optional work-time argument, given as one instant shown in four time zones or as an invalid
// QDateTime, must give the same text as no argument for every row.
TEST(SDTiming, WorkTimeArgumentDoesNotChangeText)
{
    const QDateTime instant(QDate(2024, 3, 31), QTime(1, 30), QTimeZone::utc());
    const QTimeZone zones[] = { QTimeZone::utc(), QTimeZone("Europe/Berlin"),
        QTimeZone("America/New_York"), QTimeZone("Asia/Kolkata") };
    for (const TextRow &row : kTextRows) {
        SCOPED_TRACE(row.name);
        const QString absent = SDTiming::longStrFromSec(row.sec, std::nullopt, unitLookup);
        for (const QTimeZone &zone : zones) {
            // Adds the zone id to the trace so a failure names both the row and the zone.
            SCOPED_TRACE(zone.id().constData());
            EXPECT_EQ(
                SDTiming::longStrFromSec(row.sec, instant.toTimeZone(zone), unitLookup), absent);
        }
        EXPECT_EQ(SDTiming::longStrFromSec(row.sec, QDateTime(), unitLookup), absent);
    }
}

TEST(SDTiming, ComponentsSplitByWorkingDay)
{
    for (const ComponentsRow &row : kComponentsRows) {
        SCOPED_TRACE(row.name);
        // Fields are compared one by one, so a failure shows which unit was wrong.
        const SDTimingComponents parts = SDTiming::componentsFromSec(row.sec);
        EXPECT_EQ(parts.days, row.parts.days);
        EXPECT_EQ(parts.hours, row.parts.hours);
        EXPECT_EQ(parts.min, row.parts.min);
        EXPECT_EQ(parts.sec, row.parts.sec);
    }
}

// Sweeps the whole non-negative 32-bit range in fixed steps and checks that the parts rebuild the
// input and each part below days stays under its carry limit.
TEST(SDTiming, ComponentsAddBackUpAndStayInRange)
{
    // The counter is 64-bit so the last step past the 32-bit maximum ends the loop instead of
    // overflowing.
    for (std::int64_t sec = 0; sec <= std::numeric_limits<std::int32_t>::max(); sec += 7919) {
        const SDTimingComponents parts
            = SDTiming::componentsFromSec(static_cast<std::int32_t>(sec));
        // The total is summed in 64 bits because days x 28800 near the maximum input overflows 32
        // bits before the other parts are added.
        const std::int64_t total = std::int64_t(parts.days) * 28800
            + std::int64_t(parts.hours) * 3600 + std::int64_t(parts.min) * 60 + parts.sec;
        // ASSERT stops at the first bad value rather than reporting thousands of failures.
        ASSERT_EQ(total, sec);
        ASSERT_TRUE(parts.hours >= 0 && parts.hours < 8) << sec;
        ASSERT_TRUE(parts.min >= 0 && parts.min < 60) << sec;
        ASSERT_TRUE(parts.sec >= 0 && parts.sec < 60) << sec;
    }
}

TEST(SDTiming, TimerPeriodUntilTextChanges)
{
    for (const PeriodRow &row : kPeriodRows) {
        SCOPED_TRACE(row.name);
        // EXPECT_DOUBLE_EQ compares within a few units in the last place, so a period computed in
        // floating point still matches the whole numbers in the table.
        EXPECT_DOUBLE_EQ(SDTiming::timerPeriod(row.fact), row.period);
    }
}
