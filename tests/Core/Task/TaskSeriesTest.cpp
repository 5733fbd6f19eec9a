/*
 * Exercises the task-series recurrence code: raw enum conversion and the weekday set,
 * SDSeriesDTO's conversion to and from TaskSeriesColumns, the columns' server text form, and
 * TaskSeriesCalculator::next. Every date is a wall-clock reading labelled UTC, built by wall(),
 * and rules are built through SDSeriesDTO setters, so each test sees the columns that toColumns
 * writes. The next-occurrence table runs under several process zones with a FakeClock whose wall
 * reading is fixed, so any result that depended on the process zone would differ between runs. A
 * last test compares the calculator with walkPasses, a pass-by-pass walk of each rule, over a grid
 * of rules, begins, lengths and nows.
 */
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/TaskSeries.h"
#include "Core/Task/TaskSeriesCalculator.h"
#include "Core/Task/TaskSeriesColumns.h"

#include "support/FakeClock.h"

#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

using namespace velmora;

namespace {

using Outcome = TaskSeriesCalculator::Outcome;

// Builds a wall-clock reading with a UTC label; the calculator's inputs and expected outputs all
// use this form, and the zone test checks that results keep the UTC spec.
QDateTime wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Each rule helper starts from a fresh SDSeriesDTO, calls one setter and returns its toColumns(),
// so the columns match what the DTO writes instead of being filled by hand.
TaskSeriesColumns daily(int count, VLTaskSeriesAfterType unit)
{
    SDSeriesDTO dto;
    dto.setAfterCount(count, unit);
    return dto.toColumns();
}

TaskSeriesColumns weekly(int count, VLTaskSeriesWeek days)
{
    SDSeriesDTO dto;
    dto.setWeekCount(count, days);
    return dto.toColumns();
}

TaskSeriesColumns monthlyOnDay(int count, int day)
{
    SDSeriesDTO dto;
    dto.setMonthCount(count, day);
    return dto.toColumns();
}

// The week type picks the first to fourth or the last occurrence of the weekday in the month; the
// monthly cases below give worked dates for each.
TaskSeriesColumns monthlyOnWeekday(int count, VLTaskSeriesWeekType week, VLTaskSeriesWeekDay day)
{
    SDSeriesDTO dto;
    dto.setMonthCount(count, week, day);
    return dto.toColumns();
}

TaskSeriesColumns yearlyOnDay(VLTaskSeriesMonth month, int day)
{
    SDSeriesDTO dto;
    dto.setYearMonth(month, day);
    return dto.toColumns();
}

TaskSeriesColumns yearlyOnWeekday(
    VLTaskSeriesMonth month, VLTaskSeriesWeekType week, VLTaskSeriesWeekDay day)
{
    SDSeriesDTO dto;
    dto.setYearMonth(month, week, day);
    return dto.toColumns();
}

// A copy of `value` with `change` applied.
template <typename T, typename Change> T with(T value, Change change)
{
    // The parameter is taken by value, so the caller's object is left untouched and the changed
    // copy is returned; the lambdas below use the comma operator to make several assignments in
    // one expression.
    change(value);
    return value;
}

// Runs the body with the process's local zone set as well, so any date read in local time
// instead of UTC shows up as a zone-dependent result.
class ScopedProcessZone
{
public:
    // Records whether TZ was set and its value before replacing it, so the destructor can restore
    // the exact earlier state, including the case where TZ was absent.
    explicit ScopedProcessZone(const QByteArray &zone)
    {
        m_had = qEnvironmentVariableIsSet("TZ");
        m_old = qgetenv("TZ");
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ; without it, local-time conversions in the process
        // would keep the old zone.
        tzset();
    }
    // Restores TZ, or removes it if it was unset before, then calls tzset again so later tests do
    // not inherit this zone.
    ~ScopedProcessZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // True when TZ existed at construction; an empty m_old alone cannot tell an empty variable
    // from a missing one.
    bool m_had = false;
    QByteArray m_old;
};

// The real moment at which a clock in `zone` reads `wallReading`.
QDateTime realMomentOf(const QDateTime &wallReading, const QTimeZone &zone)
{
    // Reads the wall date and time as if they were in `zone` and converts them to UTC. For
    // example, 20:00 in Pacific/Kiritimati (UTC+14) is 06:00 UTC, the realMoment used in the
    // wall-clock test below.
    return QDateTime(wallReading.date(), wallReading.time(), zone).toUTC();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Enumerations and the weekday set

TEST(TaskSeriesEnums, RawValuesBuildCasesOnlyInsideTheirRange)
{
    // Each valid raw value maps to its case and each value just past either end of the range gives
    // an empty result, so the bounds of every enumeration are pinned.
    EXPECT_EQ(vlTaskSeriesFromRaw<VLTaskSeriesType>(0), VLTaskSeriesType::None);
    EXPECT_EQ(vlTaskSeriesFromRaw<VLTaskSeriesType>(4), VLTaskSeriesType::Yearly);
    EXPECT_FALSE(vlTaskSeriesFromRaw<VLTaskSeriesType>(5));
    // VLTaskSeriesAfterType and VLTaskSeriesWeekDay start at 1, so 0 is refused for them, while
    // VLTaskSeriesWeekType accepts 0 as its None case.
    EXPECT_FALSE(vlTaskSeriesFromRaw<VLTaskSeriesAfterType>(0));
    EXPECT_EQ(vlTaskSeriesFromRaw<VLTaskSeriesWeekType>(5), VLTaskSeriesWeekType::WeekLast);
    EXPECT_FALSE(vlTaskSeriesFromRaw<VLTaskSeriesWeekType>(6));
    EXPECT_FALSE(vlTaskSeriesFromRaw<VLTaskSeriesMonthType>(3));
    EXPECT_EQ(vlTaskSeriesFromRaw<VLTaskSeriesWeekDay>(7), VLTaskSeriesWeekDay::Sun);
    EXPECT_FALSE(vlTaskSeriesFromRaw<VLTaskSeriesWeekDay>(0));
    EXPECT_EQ(vlTaskSeriesFromRaw<VLTaskSeriesMonth>(12), VLTaskSeriesMonth::Dec);
    EXPECT_FALSE(vlTaskSeriesFromRaw<VLTaskSeriesMonth>(13));
}

TEST(TaskSeriesEnums, WeekSetAlgebra)
{
    VLTaskSeriesWeek set = VLTaskSeriesWeek::Mon | VLTaskSeriesWeek::Fri;
    // The expected raw values fix the bit layout: Mon|Fri is 17, adding Sun raises it to 81 so Sun
    // contributes 64, and All is 127, all seven low bits.
    EXPECT_EQ(set.rawValue(), 17u);
    // contains accepts either a single weekday enumerator or another set.
    EXPECT_TRUE(set.contains(VLTaskSeriesWeekDay::Fri));
    EXPECT_FALSE(set.contains(VLTaskSeriesWeek::Sun));
    set.insert(VLTaskSeriesWeek::Sun);
    EXPECT_EQ(set.rawValue(), 81u);
    set.remove(VLTaskSeriesWeek::Mon);
    EXPECT_EQ(set, VLTaskSeriesWeek::Fri | VLTaskSeriesWeek::Sun);
    EXPECT_TRUE(set.isSubset(VLTaskSeriesWeek::All));
    EXPECT_TRUE(VLTaskSeriesWeek::All.isSuperset(set));
    EXPECT_TRUE(set.isDisjoint(VLTaskSeriesWeek::Mon));
    EXPECT_EQ(set.intersection(VLTaskSeriesWeek::Sun), VLTaskSeriesWeek::Sun);
    EXPECT_EQ(set.subtracting(VLTaskSeriesWeek::Sun), VLTaskSeriesWeek::Fri);
    EXPECT_TRUE(VLTaskSeriesWeek::None.isEmpty());
    EXPECT_EQ(VLTaskSeriesWeek::day(VLTaskSeriesWeekDay::Sun), VLTaskSeriesWeek::Sun);
    EXPECT_EQ(VLTaskSeriesWeek::All.rawValue(), 127u);
}

// ---------------------------------------------------------------------------------------------
// SDSeriesDTO and the task's columns

TEST(SDSeriesDTO, FreshAndResetDifferOnlyInTheWeekdays)
{
    // A default DTO has no weekday at all; reset() differs only by selecting Monday, which is what
    // the next assertions check.
    const SDSeriesDTO fresh;
    EXPECT_EQ(fresh.type, VLTaskSeriesType::None);
    EXPECT_TRUE(fresh.daysOfWeek.isEmpty());
    EXPECT_EQ(fresh.monthWeekType, VLTaskSeriesWeekType::Week1);
    EXPECT_EQ(fresh.yearMonth, VLTaskSeriesMonth::Jan);

    SDSeriesDTO reset;
    reset.setMonthCount(3, VLTaskSeriesWeekType::WeekLast, VLTaskSeriesWeekDay::Fri);
    reset.reset();
    // Clearing the weekdays after reset makes the object equal to a fresh one, proving that the
    // weekday set is the only field in which they differ.
    EXPECT_EQ(reset.daysOfWeek, VLTaskSeriesWeek::Mon);
    reset.daysOfWeek = VLTaskSeriesWeek::None;
    EXPECT_EQ(reset, fresh);
}

TEST(SDSeriesDTO, EachSetterKeepsOnlyItsOwnKind)
{
    SDSeriesDTO dto;
    dto.setWeekCount(2, VLTaskSeriesWeek::Mon | VLTaskSeriesWeek::Fri);
    // Switching to a yearly rule must drop the weekly fields set just before it, so the result
    // equals a reset object with only the yearly fields filled in.
    dto.setYearMonth(VLTaskSeriesMonth::Mar, VLTaskSeriesWeekType::Week2, VLTaskSeriesWeekDay::Tue);

    SDSeriesDTO expected;
    expected.reset();
    expected.type = VLTaskSeriesType::Yearly;
    expected.yearType = VLTaskSeriesYearType::WithWeekType;
    expected.yearMonth = VLTaskSeriesMonth::Mar;
    expected.yearWeekType = VLTaskSeriesWeekType::Week2;
    expected.yearDayOfWeek = VLTaskSeriesWeekDay::Tue;
    EXPECT_EQ(dto, expected);
    // setYearMonth puts weekCount back to 1 instead of leaving the 2 from setWeekCount.
    EXPECT_EQ(dto.weekCount, 1);

    // Switching to a daily rule clears the yearly fields again: yearType returns to Every and
    // yearMonth to January.
    dto.setAfterCount(3, VLTaskSeriesAfterType::EveryWeek);
    EXPECT_EQ(dto.type, VLTaskSeriesType::Daily);
    EXPECT_EQ(dto.afterCount, 3);
    EXPECT_EQ(dto.afterType, VLTaskSeriesAfterType::EveryWeek);
    EXPECT_EQ(dto.yearType, VLTaskSeriesYearType::Every);
    EXPECT_EQ(dto.yearMonth, VLTaskSeriesMonth::Jan);
}

TEST(SDSeriesDTO, ReadingTheResetStateGivesNoneWithMonday)
{
    // TaskSeriesColumns::resetState() holds Monday's flag, so reading it gives a None rule with
    // Monday selected rather than a fresh DTO.
    const SDSeriesDTO dto = SDSeriesDTO::fromColumns(TaskSeriesColumns::resetState());
    SDSeriesDTO expected;
    expected.daysOfWeek = VLTaskSeriesWeek::Mon;
    EXPECT_EQ(dto, expected);
}

TEST(SDSeriesDTO, StoredValuesOutsideTheEnumerationsKeepFreshValues)
{
    struct Row
    {
        const char *name;
        TaskSeriesColumns columns;
        SDSeriesDTO expected;
    };
    // Default TaskSeriesColumns read back with Monday selected, so most rows expect mondayOnly
    // plus the fields their stored values change.
    SDSeriesDTO mondayOnly;
    mondayOnly.daysOfWeek = VLTaskSeriesWeek::Mon;
    // Each row stores a value outside an enumeration, or a boundary count, and checks which DTO
    // fields take it and which keep their fresh value; only week type 0, which is the None case,
    // and the plain counts and days are taken over.
    const std::vector<Row> rows = {
        { "kind 5 reads as none", with(TaskSeriesColumns {}, [](auto &c) { c.seriesType = 5; }),
            mondayOnly },
        { "kind -1 reads as none", with(TaskSeriesColumns {}, [](auto &c) { c.seriesType = -1; }),
            mondayOnly },
        { "unit 0 keeps EveryDay",
            with(TaskSeriesColumns {},
                [](auto &c) { c.seriesType = 1, c.seriesAfterType = 0, c.seriesAfterCount = 4; }),
            with(mondayOnly, [](auto &d) { d.type = VLTaskSeriesType::Daily, d.afterCount = 4; }) },
        { "week type 6 and weekday 8 keep Week1 and Mon",
            with(TaskSeriesColumns {},
                [](auto &c) { c.seriesMonthWeekType = 6, c.seriesMonthDayOfWeek = 8; }),
            mondayOnly },
        { "week type 0 is a case",
            with(TaskSeriesColumns {},
                [](auto &c) { c.seriesMonthWeekType = 0, c.seriesYearWeekType = 0; }),
            with(mondayOnly,
                [](auto &d) {
                    d.monthWeekType = VLTaskSeriesWeekType::None;
                    d.yearWeekType = VLTaskSeriesWeekType::None;
                }) },
        { "month 13 keeps January, month type 3 keeps Every",
            with(TaskSeriesColumns {},
                [](auto &c) { c.seriesYearMonth = 13, c.seriesMonthType = 3; }),
            mondayOnly },
        { "counts and days are taken as stored",
            with(TaskSeriesColumns {},
                [](auto &c) { c.seriesMonthDay = 0, c.seriesYearMonthDay = 30; }),
            with(mondayOnly, [](auto &d) { d.monthDay = 0, d.yearMonthDay = 30; }) },
        { "no weekday flag gives the empty set",
            with(TaskSeriesColumns {}, [](auto &c) { c.seriesWeekMon = false; }), SDSeriesDTO() },
    };
    // SCOPED_TRACE labels any failure with the row name, since every row runs through the same
    // assertion.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SDSeriesDTO::fromColumns(row.columns), row.expected);
    }
}

TEST(SDSeriesDTO, ColumnsRoundTrip)
{
    struct Row
    {
        const char *name;
        SDSeriesDTO dto;
    };
    // Five default rows are made first and then filled through setters, because each DTO needs a
    // setter call rather than a brace initializer.
    std::vector<Row> rows(5);
    rows[0].name = "weekly on every day";
    rows[0].dto.setWeekCount(3, VLTaskSeriesWeek::All);
    rows[1].name = "monthly on the last Friday";
    rows[1].dto.setMonthCount(2, VLTaskSeriesWeekType::WeekLast, VLTaskSeriesWeekDay::Fri);
    rows[2].name = "yearly on 30 February is kept unclamped";
    // The DTO keeps day 30 of February as given; only the calculator lowers it to the month's
    // length, as a case in the next-occurrence table shows.
    rows[2].dto.setYearMonth(VLTaskSeriesMonth::Feb, 30);
    rows[3].name = "daily every 5 years";
    rows[3].dto.setAfterCount(5, VLTaskSeriesAfterType::EveryYear);
    rows[4].name = "weekly on Sunday alone";
    rows[4].dto.setWeekCount(1, VLTaskSeriesWeek::Sun);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SDSeriesDTO::fromColumns(row.dto.toColumns()), row.dto);
    }
    // The stored column keeps 30 as well, so the round trip above does not hide a clamp in
    // toColumns.
    EXPECT_EQ(rows[2].dto.toColumns().seriesYearMonthDay, 30);
}

TEST(SDSeriesDTO, WritingSetsEveryWeekdayFlagAndClearsTheEnd)
{
    // Writing a fresh DTO sets every one of the seven weekday flags explicitly, all to false here.
    TaskSeriesColumns fresh = SDSeriesDTO().toColumns();
    // A fresh object has no weekday, so unlike the reset state Monday is cleared too.
    for (int day = 1; day <= 7; ++day)
        EXPECT_FALSE(fresh.weekdayFlag(day)) << day;
    // Turning Monday back on makes the columns equal the reset state, so the flags are the only
    // difference between the two.
    fresh.seriesWeekMon = true;
    EXPECT_EQ(fresh, TaskSeriesColumns::resetState());

    SDSeriesDTO all;
    all.setWeekCount(1, VLTaskSeriesWeek::All);
    const TaskSeriesColumns columns = all.toColumns();
    for (int day = 1; day <= 7; ++day)
        EXPECT_TRUE(columns.weekdayFlag(day)) << day;
    EXPECT_EQ(SDSeriesDTO::fromColumns(columns).daysOfWeek.rawValue(), 127u);

    // A series end is set on the columns, read into a DTO and written back; the written columns
    // have no end, so the DTO does not carry it.
    TaskSeriesColumns ended = columns;
    ended.seriesEnd = wall(2024, 5, 1);
    EXPECT_FALSE(SDSeriesDTO::fromColumns(ended).toColumns().seriesEnd.has_value());
}

TEST(TaskSeriesColumns, ServerTextsRoundTrip)
{
    // Starts from a monthly last-Friday rule and adds a Sunday flag and a negative year day, so
    // the text form is checked for enum values, flags and a negative number at once.
    TaskSeriesColumns columns
        = monthlyOnWeekday(2, VLTaskSeriesWeekType::WeekLast, VLTaskSeriesWeekDay::Fri);
    columns.seriesWeekSun = true;
    columns.seriesYearMonthDay = -3;
    const QJsonObject texts = columns.toServerTexts();
    // Twenty-one keys are expected, one per stored column, each with its value as decimal text and
    // each flag as "1" or "0".
    EXPECT_EQ(texts.size(), 21);
    EXPECT_EQ(texts.value(QStringLiteral("SeriesType")).toString(), QStringLiteral("3"));
    EXPECT_EQ(texts.value(QStringLiteral("SeriesMonthWeekType")).toString(), QStringLiteral("5"));
    EXPECT_EQ(texts.value(QStringLiteral("SeriesMonthDayOfWeek")).toString(), QStringLiteral("5"));
    EXPECT_EQ(texts.value(QStringLiteral("SeriesWeekMon")).toString(), QStringLiteral("1"));
    EXPECT_EQ(texts.value(QStringLiteral("SeriesWeekSun")).toString(), QStringLiteral("1"));
    EXPECT_EQ(texts.value(QStringLiteral("SeriesWeekTue")).toString(), QStringLiteral("0"));
    EXPECT_EQ(texts.value(QStringLiteral("SeriesYearMonthDay")).toString(), QStringLiteral("-3"));

    // Reading the texts back must give equal columns; the error detail is printed only if the read
    // fails.
    const Result<TaskSeriesColumns> back = TaskSeriesColumns::fromServerTexts(texts);
    ASSERT_TRUE(back.ok()) << back.error().detail.toStdString();
    EXPECT_EQ(*back, columns);
}

TEST(TaskSeriesColumns, ServerTextsAreReadAsDecimalInt32Only)
{
    struct Row
    {
        const char *name;
        QJsonValue value;
        std::optional<qint32> expected; // none = the dictionary is refused
    };
    // Only strings of an optional sign and decimal digits within the int32 range are accepted. The
    // lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int. JSON numbers, null, a missing key, blanks, decimals, words and overflowing text all
    // refuse the whole dictionary.
    const std::vector<Row> rows = {
        { "plain", QStringLiteral("5"), 5 },
        { "plus sign", QStringLiteral("+5"), 5 },
        { "minus zero", QStringLiteral("-0"), 0 },
        { "leading zeros", QStringLiteral("007"), 7 },
        { "lowest", QStringLiteral("-2147483648"), -2147483647 - 1 },
        { "JSON number", QJsonValue(5), std::nullopt },
        { "null", QJsonValue(QJsonValue::Null), std::nullopt },
        { "missing", QJsonValue(QJsonValue::Undefined), std::nullopt },
        { "empty", QStringLiteral(""), std::nullopt },
        { "sign alone", QStringLiteral("-"), std::nullopt },
        { "leading space", QStringLiteral(" 5"), std::nullopt },
        { "decimal point", QStringLiteral("5.0"), std::nullopt },
        { "too large", QStringLiteral("2147483648"), std::nullopt },
        { "word", QStringLiteral("true"), std::nullopt },
        { "a megabyte of digits", QString(1 << 20, u'7'), std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the reset state's full text form and changes only SeriesMonthDay,
        // so any refusal comes from that one key.
        QJsonObject texts = TaskSeriesColumns::resetState().toServerTexts();
        // The Undefined row stands for a missing key, so the key is removed rather than given an
        // undefined value.
        if (row.value.isUndefined())
            texts.remove(QStringLiteral("SeriesMonthDay"));
        else
            texts.insert(QStringLiteral("SeriesMonthDay"), row.value);
        const Result<TaskSeriesColumns> read = TaskSeriesColumns::fromServerTexts(texts);
        if (row.expected) {
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read->seriesMonthDay, *row.expected);
        } else {
            ASSERT_FALSE(read.ok());
            // A refusal must be a Parse error whose detail names the key it failed on.
            EXPECT_EQ(read.error().kind, Error::Kind::Parse);
            EXPECT_TRUE(read.error().detail.contains(QStringLiteral("SeriesMonthDay")));
            // The message reaches the log: a hostile value is cut to an excerpt.
            EXPECT_LT(read.error().detail.size(), 200);
        }
    }
}

TEST(TaskSeriesColumns, FieldTableMatchesValueOrder)
{
    TaskSeriesColumns columns;
    // Writes 100 + i into every index, then 0 into index 5, so each field's stored value shows
    // which index it is bound to.
    for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i)
        columns.setValue(i, 100 + i);
    columns.setValue(5, 0);
    // Flags hold booleans; every other field holds its own value back.
    for (int i = 0; i < TaskSeriesColumns::kFieldCount; ++i) {
        const QString column = QLatin1String(TaskSeriesColumns::fields()[i].column);
        // seriesWeekCount shares the seriesWeek prefix but holds a count, so it is excluded from
        // the flag test.
        const bool flag = column.startsWith(QStringLiteral("seriesWeek"))
            && column != QStringLiteral("seriesWeekCount");
        // Flag fields store a boolean, so 100 + i reads back as 1; index 5 is seriesWeekTue and
        // reads back as 0 after being set to 0.
        EXPECT_EQ(columns.value(i), flag ? (i == 5 ? 0 : 1) : 100 + i) << column.toStdString();
    }
    // Spot checks by name tie indices to fields: index 0 is seriesType, index 3 is seriesWeekCount
    // and index 20 is seriesYearDayOfWeek.
    EXPECT_EQ(columns.seriesType, 100);
    EXPECT_EQ(columns.seriesWeekCount, 103);
    EXPECT_FALSE(columns.seriesWeekTue);
    EXPECT_TRUE(columns.seriesWeekSun);
    EXPECT_EQ(columns.seriesYearDayOfWeek, 120);
    EXPECT_STREQ(TaskSeriesColumns::fields()[5].column, "seriesWeekTue");
    EXPECT_STREQ(TaskSeriesColumns::fields()[20].serverKey, "SeriesYearDayOfWeek");
}

// ---------------------------------------------------------------------------------------------
// Next occurrence

namespace {

// An invalid begin or end stands for a missing term; nextBegin and nextEnd are only compared when
// the outcome is Found.
struct NextCase
{
    const char *name;
    TaskSeriesColumns rule;
    QDateTime begin;
    QDateTime end;
    QDateTime now; // wall clock
    Outcome outcome;
    QDateTime nextBegin;
    QDateTime nextEnd;
};

// Every row is a wall-clock scenario with its expected outcome; rows without their own now use
// today, and the zone test runs the whole table once per zone.
std::vector<NextCase> nextCases()
{
    using AT = VLTaskSeriesAfterType;
    using W = VLTaskSeriesWeek;
    using WT = VLTaskSeriesWeekType;
    using WD = VLTaskSeriesWeekDay;
    using M = VLTaskSeriesMonth;
    // Wednesday 13 March 2024, 12:00 on the user's clock.
    const QDateTime today = wall(2024, 3, 13, 12);
    // Worked example for the second row: a daily rule from 10 March 09:00 to 10:00 has passes
    // ending on the 11th, 12th and 13th at 10:00, all before today's 12:00, so the first pass
    // whose end is not past begins on 14 March at 09:00. The series-end rows check that an end
    // before now gives SeriesEnded, a next begin after the end gives AfterSeriesEnd, and a next
    // begin equal to the end is still made.
    return {
        { "daily every 2 days from yesterday", daily(2, AT::EveryDay), wall(2024, 3, 12, 9),
            wall(2024, 3, 12, 10), today, Outcome::Found, wall(2024, 3, 14, 9),
            wall(2024, 3, 14, 10) },
        { "daily every day from three days ago skips the missed ones", daily(1, AT::EveryDay),
            wall(2024, 3, 10, 9), wall(2024, 3, 10, 10), today, Outcome::Found,
            wall(2024, 3, 14, 9), wall(2024, 3, 14, 10) },
        { "daily every day, completed before its end, moves one day", daily(1, AT::EveryDay),
            wall(2024, 3, 13, 9), wall(2024, 3, 13, 18), today, Outcome::Found,
            wall(2024, 3, 14, 9), wall(2024, 3, 14, 18) },
        { "daily every day ten years behind", daily(1, AT::EveryDay), wall(2014, 3, 13, 9),
            wall(2014, 3, 13, 10), today, Outcome::Found, wall(2024, 3, 14, 9),
            wall(2024, 3, 14, 10) },
        { "daily every 2 weeks", daily(2, AT::EveryWeek), wall(2024, 3, 12, 9),
            wall(2024, 3, 12, 10), today, Outcome::Found, wall(2024, 3, 26, 9),
            wall(2024, 3, 26, 10) },
        { "weekly Mon+Fri every 2 weeks: Monday to Friday of the same week",
            weekly(2, W::Mon | W::Fri), wall(2024, 3, 11, 9), wall(2024, 3, 11, 10),
            wall(2024, 3, 11, 12), Outcome::Found, wall(2024, 3, 15, 9), wall(2024, 3, 15, 10) },
        { "weekly Mon+Fri every 2 weeks: Friday to the Monday two weeks after",
            weekly(2, W::Mon | W::Fri), wall(2024, 3, 15, 9), wall(2024, 3, 15, 10),
            wall(2024, 3, 15, 12), Outcome::Found, wall(2024, 3, 25, 9), wall(2024, 3, 25, 10) },
        { "weekly on its own weekday moves 7 days", weekly(1, W::Wed), wall(2024, 3, 13, 9),
            wall(2024, 3, 13, 10), today, Outcome::Found, wall(2024, 3, 20, 9),
            wall(2024, 3, 20, 10) },
        { "weekly every 3 weeks on its own weekday moves 21 days", weekly(3, W::Wed),
            wall(2024, 3, 13, 9), wall(2024, 3, 13, 10), today, Outcome::Found, wall(2024, 4, 3, 9),
            wall(2024, 4, 3, 10) },
        { "weekly Mon+Sun every 2 weeks: Sunday starts the next week", weekly(2, W::Mon | W::Sun),
            wall(2024, 3, 11, 9), wall(2024, 3, 11, 10), wall(2024, 3, 11, 12), Outcome::Found,
            wall(2024, 3, 24, 9), wall(2024, 3, 24, 10) },
        { "weekly Mon+Sun every 2 weeks: Sunday to the Monday after it", weekly(2, W::Mon | W::Sun),
            wall(2024, 3, 24, 9), wall(2024, 3, 24, 10), wall(2024, 3, 24, 12), Outcome::Found,
            wall(2024, 3, 25, 9), wall(2024, 3, 25, 10) },
        { "weekly Saturday alone", weekly(1, W::Sat), wall(2024, 3, 16, 9), wall(2024, 3, 16, 10),
            wall(2024, 3, 16, 12), Outcome::Found, wall(2024, 3, 23, 9), wall(2024, 3, 23, 10) },
        { "weekly Mon+Fri every 2 weeks a year behind", weekly(2, W::Mon | W::Fri),
            wall(2023, 3, 13, 9), wall(2023, 3, 13, 10), today, Outcome::Found,
            wall(2024, 3, 15, 9), wall(2024, 3, 15, 10) },
        { "monthly on day 31 from 31 January: 29 February in a leap year", monthlyOnDay(1, 31),
            wall(2024, 1, 31, 9), wall(2024, 1, 31, 10), wall(2024, 1, 31, 12), Outcome::Found,
            wall(2024, 2, 29, 9), wall(2024, 2, 29, 10) },
        { "monthly on day 31 from 31 January: 28 February otherwise", monthlyOnDay(1, 31),
            wall(2023, 1, 31, 9), wall(2023, 1, 31, 10), wall(2023, 1, 31, 12), Outcome::Found,
            wall(2023, 2, 28, 9), wall(2023, 2, 28, 10) },
        { "monthly on day 31 from 29 February: back to 31 March", monthlyOnDay(1, 31),
            wall(2024, 2, 29, 9), wall(2024, 2, 29, 10), wall(2024, 2, 29, 12), Outcome::Found,
            wall(2024, 3, 31, 9), wall(2024, 3, 31, 10) },
        { "monthly every 2 months across the year end", monthlyOnDay(2, 5), wall(2024, 11, 5, 9),
            wall(2024, 11, 5, 10), wall(2024, 11, 5, 12), Outcome::Found, wall(2025, 1, 5, 9),
            wall(2025, 1, 5, 10) },
        { "monthly every month from November to December", monthlyOnDay(1, 5), wall(2024, 11, 5, 9),
            wall(2024, 11, 5, 10), wall(2024, 11, 5, 12), Outcome::Found, wall(2024, 12, 5, 9),
            wall(2024, 12, 5, 10) },
        { "monthly on the last Friday of February 2024", monthlyOnWeekday(1, WT::WeekLast, WD::Fri),
            wall(2024, 1, 26, 9), wall(2024, 1, 26, 10), wall(2024, 1, 26, 12), Outcome::Found,
            wall(2024, 2, 23, 9), wall(2024, 2, 23, 10) },
        { "monthly on the last Friday of March 2024", monthlyOnWeekday(1, WT::WeekLast, WD::Fri),
            wall(2024, 2, 23, 9), wall(2024, 2, 23, 10), wall(2024, 2, 23, 12), Outcome::Found,
            wall(2024, 3, 29, 9), wall(2024, 3, 29, 10) },
        { "monthly on the second Tuesday: 13th", monthlyOnWeekday(1, WT::Week2, WD::Tue),
            wall(2024, 1, 9, 9), wall(2024, 1, 9, 10), wall(2024, 1, 9, 12), Outcome::Found,
            wall(2024, 2, 13, 9), wall(2024, 2, 13, 10) },
        { "monthly on the second Tuesday: 8th when the month starts on Tuesday",
            monthlyOnWeekday(1, WT::Week2, WD::Tue), wall(2024, 9, 10, 9), wall(2024, 9, 10, 10),
            wall(2024, 9, 10, 12), Outcome::Found, wall(2024, 10, 8, 9), wall(2024, 10, 8, 10) },
        { "monthly on the second Tuesday: 14th when the month starts on Wednesday",
            monthlyOnWeekday(1, WT::Week2, WD::Tue), wall(2024, 4, 9, 9), wall(2024, 4, 9, 10),
            wall(2024, 4, 9, 12), Outcome::Found, wall(2024, 5, 14, 9), wall(2024, 5, 14, 10) },
        { "monthly on the first Sunday", monthlyOnWeekday(1, WT::Week1, WD::Sun),
            wall(2024, 8, 4, 9), wall(2024, 8, 4, 10), wall(2024, 8, 4, 12), Outcome::Found,
            wall(2024, 9, 1, 9), wall(2024, 9, 1, 10) },
        { "monthly on the fourth Saturday every 3 months", monthlyOnWeekday(3, WT::Week4, WD::Sat),
            wall(2024, 1, 27, 9), wall(2024, 1, 27, 10), wall(2024, 1, 27, 12), Outcome::Found,
            wall(2024, 4, 27, 9), wall(2024, 4, 27, 10) },
        { "yearly on 29 February gives 28 February in a common year", yearlyOnDay(M::Feb, 29),
            wall(2024, 2, 29, 9), wall(2024, 2, 29, 10), wall(2024, 2, 29, 12), Outcome::Found,
            wall(2025, 2, 28, 9), wall(2025, 2, 28, 10) },
        { "yearly on 30 February is lowered to the month's end", yearlyOnDay(M::Feb, 30),
            wall(2023, 2, 28, 9), wall(2023, 2, 28, 10), wall(2023, 2, 28, 12), Outcome::Found,
            wall(2024, 2, 29, 9), wall(2024, 2, 29, 10) },
        { "yearly in March from January: the following year", yearlyOnDay(M::Mar, 10),
            wall(2024, 1, 15, 9), wall(2024, 1, 15, 10), wall(2024, 1, 15, 12), Outcome::Found,
            wall(2025, 3, 10, 9), wall(2025, 3, 10, 10) },
        { "yearly on the last Monday of May", yearlyOnWeekday(M::May, WT::WeekLast, WD::Mon),
            wall(2024, 5, 27, 9), wall(2024, 5, 27, 10), wall(2024, 5, 27, 12), Outcome::Found,
            wall(2025, 5, 26, 9), wall(2025, 5, 26, 10) },
        { "daily every month from 31 January completed in February", daily(1, AT::EveryMonth),
            wall(2024, 1, 31, 9), wall(2024, 1, 31, 10), wall(2024, 2, 10, 12), Outcome::Found,
            wall(2024, 2, 29, 9), wall(2024, 2, 29, 10) },
        { "daily every month from 31 January completed in April keeps the month's end",
            daily(1, AT::EveryMonth), wall(2024, 1, 31, 9), wall(2024, 1, 31, 10),
            wall(2024, 4, 15, 12), Outcome::Found, wall(2024, 4, 30, 9), wall(2024, 4, 30, 10) },
        { "daily every month from 31 January, third pass is 31 March", daily(1, AT::EveryMonth),
            wall(2024, 1, 31, 9), wall(2024, 1, 31, 10), wall(2024, 3, 1, 12), Outcome::Found,
            wall(2024, 3, 31, 9), wall(2024, 3, 31, 10) },
        { "daily every year from 1 March 2023, second pass is 1 March 2025",
            daily(1, AT::EveryYear), wall(2023, 3, 1, 9), wall(2023, 3, 1, 10),
            wall(2024, 6, 1, 12), Outcome::Found, wall(2025, 3, 1, 9), wall(2025, 3, 1, 10) },
        { "daily every 2 years from 29 February", daily(2, AT::EveryYear), wall(2024, 2, 29, 9),
            wall(2024, 2, 29, 10), wall(2024, 3, 1, 12), Outcome::Found, wall(2026, 2, 28, 9),
            wall(2026, 2, 28, 10) },
        { "series end before now removes the rule",
            with(daily(1, AT::EveryDay), [](auto &c) { c.seriesEnd = wall(2024, 3, 13, 11); }),
            wall(2024, 3, 12, 9), wall(2024, 3, 12, 10), today, Outcome::SeriesEnded, {}, {} },
        { "series end between the current and the next begin changes nothing",
            with(daily(2, AT::EveryDay), [](auto &c) { c.seriesEnd = wall(2024, 3, 14, 8); }),
            wall(2024, 3, 12, 9), wall(2024, 3, 12, 10), today, Outcome::AfterSeriesEnd, {}, {} },
        { "next begin exactly at the series end is made",
            with(daily(2, AT::EveryDay), [](auto &c) { c.seriesEnd = wall(2024, 3, 14, 9); }),
            wall(2024, 3, 12, 9), wall(2024, 3, 12, 10), today, Outcome::Found,
            wall(2024, 3, 14, 9), wall(2024, 3, 14, 10) },
        { "series end checked on the pass found, after skipped ones",
            with(daily(1, AT::EveryDay), [](auto &c) { c.seriesEnd = wall(2024, 3, 13, 12); }),
            wall(2024, 3, 1, 9), wall(2024, 3, 1, 10), today, Outcome::AfterSeriesEnd, {}, {} },
        { "no rule", TaskSeriesColumns(), wall(2024, 3, 12, 9), wall(2024, 3, 12, 10), today,
            Outcome::NoRule, {}, {} },
        { "stored kind 5 is no rule", with(TaskSeriesColumns {}, [](auto &c) { c.seriesType = 5; }),
            wall(2024, 3, 12, 9), wall(2024, 3, 12, 10), today, Outcome::NoRule, {}, {} },
        { "no term begin", daily(1, AT::EveryDay), QDateTime(), wall(2024, 3, 12, 10), today,
            Outcome::NoTerm, {}, {} },
        { "no term end", daily(1, AT::EveryDay), wall(2024, 3, 12, 9), QDateTime(), today,
            Outcome::NoTerm, {}, {} },
    };
}

// Parameterised by an IANA zone id, which names both the process zone and the FakeClock's zone.
class TaskSeriesNextInZone : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(TaskSeriesNextInZone, EdgeCases)
{
    // The id is copied before the zone is set so that both ScopedProcessZone and QTimeZone receive
    // the same bytes.
    const QByteArray zoneId(GetParam());
    // The process zone is set for the whole body and restored when the test ends.
    ScopedProcessZone processZone(zoneId);
    const QTimeZone zone(zoneId);
    // An unknown zone id would make every wall reading meaningless, so the test stops here if it
    // is not valid.
    ASSERT_TRUE(zone.isValid());
    for (const NextCase &row : nextCases()) {
        SCOPED_TRACE(row.name);
        // The clock is set to the real moment at which the zone's wall clock reads row.now, so
        // each zone sees the same wall reading at a different real instant.
        const test::FakeClock clock(realMomentOf(row.now, zone), zone);
        // Guards the setup: if the conversion did not round-trip, a failure below would blame the
        // calculator instead of the clock.
        ASSERT_EQ(clock.wallClockNow(), row.now);
        // An invalid QDateTime in the table means the term has no begin or end, which is passed to
        // next as an empty optional.
        const std::optional<QDateTime> begin
            = row.begin.isValid() ? std::optional(row.begin) : std::nullopt;
        const std::optional<QDateTime> end
            = row.end.isValid() ? std::optional(row.end) : std::nullopt;
        const TaskSeriesCalculator::Next next
            = TaskSeriesCalculator::next(row.rule, begin, end, clock);
        EXPECT_EQ(next.outcome, row.outcome);
        if (row.outcome == Outcome::Found) {
            ASSERT_TRUE(next.occurrence);
            EXPECT_EQ(next.occurrence->begin, row.nextBegin)
                << next.occurrence->begin.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(next.occurrence->end, row.nextEnd);
            // Results are expected as wall readings with the UTC label, like the inputs.
            EXPECT_EQ(next.occurrence->begin.timeSpec(), Qt::UTC);
            // shiftMSecs must equal the distance from the old begin to the new one; for example,
            // two days from 12 March 09:00 to 14 March 09:00 is 172800000 ms.
            EXPECT_EQ(next.occurrence->shiftMSecs, row.begin.msecsTo(row.nextBegin));
        } else {
            EXPECT_FALSE(next.occurrence);
        }
    }
}

// UTC, a zone west of UTC and one at UTC+14 cover both directions in which a local-time reading
// would differ from the clock's wall reading.
INSTANTIATE_TEST_SUITE_P(Zones, TaskSeriesNextInZone,
    ::testing::Values("UTC", "America/Los_Angeles", "Pacific/Kiritimati"));

// The real moment labelled UTC is not the user's clock: west of UTC it runs ahead and would skip
// an occurrence that is still to come, east of UTC it lags and would offer one already over.
TEST(TaskSeriesNext, NowIsTheUsersWallClock)
{
    struct Row
    {
        const char *name;
        const char *zone;
        QDateTime realMoment;
        QDateTime nextBegin;
    };
    // A daily rule whose current pass ran on 12 March from 09:00 to 10:00, so the next begin
    // depends only on whether 13 March 09:00 is still ahead on the user's clock.
    const TaskSeriesColumns rule = daily(1, VLTaskSeriesAfterType::EveryDay);
    const QDateTime begin = wall(2024, 3, 12, 9);
    const QDateTime end = wall(2024, 3, 12, 10);
    // Each real moment is chosen so the wall clock reads 07:00 or 20:00: 14:00 UTC is 07:00 in Los
    // Angeles (UTC-7), and 06:00 UTC is 20:00 in Kiritimati (UTC+14).
    const std::vector<Row> rows = {
        { "Los Angeles at 07:00, today's 09:00 is still ahead", "America/Los_Angeles",
            wall(2024, 3, 13, 14), wall(2024, 3, 13, 9) },
        { "Kiritimati at 20:00, today's 09:00 is over", "Pacific/Kiritimati", wall(2024, 3, 13, 6),
            wall(2024, 3, 14, 9) },
        { "UTC at 07:00", "UTC", wall(2024, 3, 13, 7), wall(2024, 3, 13, 9) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The process zone matches the clock's zone so that a result read from the process's local
        // time would also be plausible, yet only the clock's wall reading gives the expected date.
        ScopedProcessZone processZone(row.zone);
        const test::FakeClock clock(row.realMoment, QTimeZone(row.zone));
        const TaskSeriesCalculator::Next next = TaskSeriesCalculator::next(rule, begin, end, clock);
        ASSERT_EQ(next.outcome, Outcome::Found);
        EXPECT_EQ(next.occurrence->begin, row.nextBegin);
    }
}

TEST(TaskSeriesNext, RulesThatCanProduceNoDateEndAtOnce)
{
    using AT = VLTaskSeriesAfterType;
    using WT = VLTaskSeriesWeekType;
    using WD = VLTaskSeriesWeekDay;
    struct Row
    {
        const char *name;
        TaskSeriesColumns rule;
        Outcome outcome;
    };
    // Each rule has a unit, count, day, week type, weekday or month out of range, so no pass can
    // be computed and the call must return InvalidRule without an occurrence. A kind of -1 is not
    // a rule at all and gives NoRule instead.
    const std::vector<Row> rows = {
        { "daily unit 0", with(daily(1, AT::EveryDay), [](auto &c) { c.seriesAfterType = 0; }),
            Outcome::InvalidRule },
        { "daily unit 5", with(daily(1, AT::EveryDay), [](auto &c) { c.seriesAfterType = 5; }),
            Outcome::InvalidRule },
        { "daily every 0 days", daily(0, AT::EveryDay), Outcome::InvalidRule },
        { "daily every -1 months", daily(-1, AT::EveryMonth), Outcome::InvalidRule },
        { "daily every 0 years", daily(0, AT::EveryYear), Outcome::InvalidRule },
        { "weekly without a weekday", weekly(1, VLTaskSeriesWeek::None), Outcome::InvalidRule },
        { "weekly every 0 weeks", weekly(0, VLTaskSeriesWeek::Mon), Outcome::InvalidRule },
        { "monthly every 0 months", monthlyOnDay(0, 5), Outcome::InvalidRule },
        { "monthly on day 0", monthlyOnDay(1, 0), Outcome::InvalidRule },
        { "monthly on day -4", monthlyOnDay(1, -4), Outcome::InvalidRule },
        { "monthly week type None", monthlyOnWeekday(1, WT::None, WD::Mon), Outcome::InvalidRule },
        { "monthly week type -3",
            with(monthlyOnWeekday(1, WT::Week1, WD::Mon),
                [](auto &c) { c.seriesMonthWeekType = -3; }),
            Outcome::InvalidRule },
        { "monthly weekday 0",
            with(monthlyOnWeekday(1, WT::Week1, WD::Mon),
                [](auto &c) { c.seriesMonthDayOfWeek = 0; }),
            Outcome::InvalidRule },
        { "monthly weekday 8",
            with(monthlyOnWeekday(1, WT::Week1, WD::Mon),
                [](auto &c) { c.seriesMonthDayOfWeek = 8; }),
            Outcome::InvalidRule },
        { "yearly month 0",
            with(yearlyOnDay(VLTaskSeriesMonth::Jan, 1), [](auto &c) { c.seriesYearMonth = 0; }),
            Outcome::InvalidRule },
        { "yearly month 13",
            with(yearlyOnDay(VLTaskSeriesMonth::Jan, 1), [](auto &c) { c.seriesYearMonth = 13; }),
            Outcome::InvalidRule },
        { "yearly on day 0", yearlyOnDay(VLTaskSeriesMonth::Jan, 0), Outcome::InvalidRule },
        { "yearly week type None", yearlyOnWeekday(VLTaskSeriesMonth::Jan, WT::None, WD::Mon),
            Outcome::InvalidRule },
        { "yearly weekday 9",
            with(yearlyOnWeekday(VLTaskSeriesMonth::Jan, WT::Week1, WD::Mon),
                [](auto &c) { c.seriesYearDayOfWeek = 9; }),
            Outcome::InvalidRule },
        { "kind -1", with(TaskSeriesColumns {}, [](auto &c) { c.seriesType = -1; }),
            Outcome::NoRule },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // This overload takes the wall-clock now as a QDateTime instead of a clock; begin, end and
        // now are the same for every row, so only the rule differs.
        const TaskSeriesCalculator::Next next = TaskSeriesCalculator::next(
            row.rule, wall(2024, 3, 12, 9), wall(2024, 3, 12, 10), wall(2024, 3, 13, 12));
        EXPECT_EQ(next.outcome, row.outcome);
        EXPECT_FALSE(next.occurrence);
    }
}

TEST(TaskSeriesNext, OddButWorkableStoredValuesFollowTheRule)
{
    // A week type above 5 counts as the last week; a month type other than 2 counts as a day
    // number; a day number above the month's length is lowered to it.
    const QDateTime begin = wall(2024, 1, 26, 9);
    const QDateTime end = wall(2024, 1, 26, 10);
    const QDateTime now = wall(2024, 1, 26, 12);
    TaskSeriesColumns lastFriday
        = monthlyOnWeekday(1, VLTaskSeriesWeekType::Week1, VLTaskSeriesWeekDay::Fri);
    // A week type of 9 is above 5 and is treated as the last week: the last Friday of February
    // 2024 is the 23rd.
    lastFriday.seriesMonthWeekType = 9;
    EXPECT_EQ(TaskSeriesCalculator::next(lastFriday, begin, end, now).occurrence->begin,
        wall(2024, 2, 23, 9));

    TaskSeriesColumns dayForty = monthlyOnDay(1, 40);
    // Month type 7 is not 2, so the rule uses the day number; day 40 is lowered to February 2024's
    // length, 29.
    dayForty.seriesMonthType = 7;
    EXPECT_EQ(TaskSeriesCalculator::next(dayForty, begin, end, now).occurrence->begin,
        wall(2024, 2, 29, 9));
}

TEST(TaskSeriesNext, OccurrencesBeyondReachGiveNoResult)
{
    struct Row
    {
        const char *name;
        TaskSeriesColumns rule;
        QDateTime begin;
        QDateTime now;
    };
    // Each row would need a year past 9999, more than a million passes (about 2976 years of daily
    // passes), or an interval too large to add, so the calculator must give OutOfReach instead of
    // a date.
    const std::vector<Row> rows = {
        { "next year would be 10000", daily(1, VLTaskSeriesAfterType::EveryYear),
            wall(9999, 6, 1, 9), wall(9999, 6, 1, 12) },
        { "more than a million passes behind", daily(1, VLTaskSeriesAfterType::EveryDay),
            wall(2024, 1, 1, 9), wall(5000, 1, 1, 12) },
        { "a huge interval", daily(2147483647, VLTaskSeriesAfterType::EveryMonth),
            wall(2024, 1, 1, 9), wall(2024, 1, 1, 12) },
        { "a huge weekly interval", weekly(2147483647, VLTaskSeriesWeek::Mon), wall(2024, 1, 1, 9),
            wall(2024, 1, 2, 12) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TaskSeriesCalculator::Next next
            = TaskSeriesCalculator::next(row.rule, row.begin, row.begin.addSecs(3600), row.now);
        EXPECT_EQ(next.outcome, Outcome::OutOfReach);
    }
}

TEST(TaskSeriesNext, EditorRuleOverload)
{
    SDSeriesDTO dto;
    // Wednesday 13 March with a weekly Friday rule gives Friday 15 March at the same hour.
    dto.setWeekCount(1, VLTaskSeriesWeek::Fri);
    const std::optional<TaskSeriesOccurrence> next = TaskSeriesCalculator::nextOccurrence(
        dto, wall(2024, 3, 13, 9), wall(2024, 3, 13, 10), wall(2024, 3, 13, 12));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->begin, wall(2024, 3, 15, 9));
    // After reset the DTO's kind is None, so the overload returns no occurrence.
    dto.reset();
    EXPECT_FALSE(TaskSeriesCalculator::nextOccurrence(
        dto, wall(2024, 3, 13, 9), wall(2024, 3, 13, 10), wall(2024, 3, 13, 12)));
}

// ---------------------------------------------------------------------------------------------
// The jumping search against a plain pass-by-pass walk of the rule

namespace {

// One pass at a time: the step of the rule from the date the pass starts at, Sunday-based weeks,
// month days found by walking day by day. Month and year steps of a Daily rule count from the
// original begin.
std::optional<std::pair<QDateTime, QDateTime>> walkPasses(
    const TaskSeriesColumns &r, const QDateTime &begin, const QDateTime &end, const QDateTime &now)
{
    // QDate::dayOfWeek counts Monday 1 to Sunday 7, the same numbering as VLTaskSeriesWeekDay, so
    // weekday values compare directly.
    const auto weekdayMonFirst = [](const QDate &d) { return d.dayOfWeek(); };
    // Chooses the day of month y/m for a monthly or yearly rule: a plain day number lowered to the
    // month's length, the weekType-th weekday counted from the first one, or, for week types above
    // 4, the last one found by walking back from the month's end.
    const auto pickDay = [&](int y, int m, int type, int dayNumber, int weekType, int weekday) {
        const int n = QDate(y, m, 1).daysInMonth();
        if (type != 2)
            return std::min(dayNumber, n);
        if (weekType <= 4) {
            int f = 1;
            while (weekdayMonFirst(QDate(y, m, f)) != weekday)
                ++f;
            // Example: the second Tuesday of October 2024; the first Tuesday is the 1st, so (2 -
            // 1) * 7 + 1 gives the 8th.
            return (weekType - 1) * 7 + f;
        }
        int d = n;
        while (weekdayMonFirst(QDate(y, m, d)) != weekday)
            --d;
        return d;
    };
    // shift is the total distance from the original begin; each pass moves begin and end by the
    // same shift, so the term's length is kept.
    qint64 shift = 0;
    QDateTime d = begin;
    // At least one pass is always made, so an occurrence already under way is never returned; a
    // rule that finds nothing within 99999 passes gives no result.
    for (int pass = 1; pass < 100000; ++pass) {
        switch (r.seriesType) {
        case 1:
            switch (r.seriesAfterType) {
            case 1:
                // Day and week steps are fixed lengths in milliseconds, so they accumulate pass by
                // pass.
                shift += qint64(r.seriesAfterCount) * 86400000;
                break;
            case 2:
                shift += qint64(r.seriesAfterCount) * 604800000;
                break;
            case 3:
                // Month and year steps are recomputed from the original begin each pass, so a
                // begin of 31 January gives 29 February, then 31 March, rather than drifting to
                // the 29th; QDateTime::addMonths uses the last valid day when the day does not
                // exist.
                shift = begin.msecsTo(begin.addMonths(pass * r.seriesAfterCount));
                break;
            case 4:
                shift = begin.msecsTo(begin.addYears(pass * r.seriesAfterCount));
                break;
            }
            break;
        case 2: {
            // Maps Qt's Monday 1 .. Sunday 7 onto Sunday 1 .. Saturday 7, so the week used here
            // starts on Sunday.
            const int w = d.date().dayOfWeek() % 7 + 1; // Sunday 1 .. Saturday 7
            const bool flags[7] = { r.seriesWeekSun, r.seriesWeekMon, r.seriesWeekTue,
                r.seriesWeekWed, r.seriesWeekThu, r.seriesWeekFri, r.seriesWeekSat };
            // Scans forward from the day after the current one; i reaching 8 or more means the
            // scan passed Saturday into the next week.
            int i = w + 1;
            while (!flags[(i - 1) % 7])
                ++i;
            qint64 step = qint64(i - w) * 86400000;
            // Crossing into a new week adds the skipped weeks. Example: Mon+Fri every 2 weeks from
            // Friday (w = 6) finds Monday at i = 9, so the step is 3 days plus 1 week, 10 days,
            // matching 15 to 25 March.
            if (i >= 8 && r.seriesWeekCount > 1)
                step += qint64(r.seriesWeekCount - 1) * 604800000;
            shift += step;
            break;
        }
        case 3:
        case 4: {
            int y = d.date().year();
            int m = d.date().month();
            int day = 0;
            if (r.seriesType == 3) {
                // Monthly steps move the month from the current pass, not from the original begin,
                // carrying into the next year when the month passes 12.
                m += r.seriesMonthCount;
                while (m > 12)
                    m -= 12, ++y;
                day = pickDay(y, m, r.seriesMonthType, r.seriesMonthDay, r.seriesMonthWeekType,
                    r.seriesMonthDayOfWeek);
            } else {
                // Yearly rules always move to the next year and to the rule's own month, whatever
                // month the current pass is in.
                ++y;
                m = r.seriesYearMonth;
                day = pickDay(y, m, r.seriesYearType, r.seriesYearMonthDay, r.seriesYearWeekType,
                    r.seriesYearDayOfWeek);
            }
            // The new begin keeps the current pass's time of day on the chosen date, and its
            // distance from the current pass is added to the total shift.
            shift += d.msecsTo(QDateTime(QDate(y, m, day), d.time(), QTimeZone::utc()));
            break;
        }
        }
        // The next pass's begin is derived from the original begin plus the total shift, not from
        // the previous pass.
        d = begin.addMSecs(shift);
        // A pass is taken once its end is not before now, so a pass still under way at now is
        // chosen.
        if (end.addMSecs(shift) >= now)
            return std::pair(d, end.addMSecs(shift));
    }
    return std::nullopt;
}

} // namespace

TEST(TaskSeriesNext, JumpsLandWhereWalkingPassByPassLands)
{
    using AT = VLTaskSeriesAfterType;
    using W = VLTaskSeriesWeek;
    using WT = VLTaskSeriesWeekType;
    using WD = VLTaskSeriesWeekDay;
    using M = VLTaskSeriesMonth;
    // The rules cover every daily unit, weekly sets that wrap across Sunday, month days above
    // short months' lengths, each week type and yearly dates such as 29 February.
    const std::vector<TaskSeriesColumns> rules = {
        daily(1, AT::EveryDay),
        daily(3, AT::EveryDay),
        daily(2, AT::EveryWeek),
        daily(1, AT::EveryMonth),
        daily(5, AT::EveryMonth),
        daily(1, AT::EveryYear),
        weekly(1, W::Mon),
        weekly(2, W::Mon | W::Fri),
        weekly(3, W::Sun | W::Wed | W::Sat),
        weekly(1, W::All),
        weekly(4, W::Sun),
        monthlyOnDay(1, 31),
        monthlyOnDay(2, 15),
        monthlyOnDay(7, 30),
        monthlyOnWeekday(1, WT::Week1, WD::Sun),
        monthlyOnWeekday(2, WT::Week4, WD::Wed),
        monthlyOnWeekday(1, WT::WeekLast, WD::Fri),
        yearlyOnDay(M::Feb, 29),
        yearlyOnDay(M::Dec, 31),
        yearlyOnWeekday(M::Nov, WT::Week4, WD::Thu),
        yearlyOnWeekday(M::Jan, WT::WeekLast, WD::Sun),
    };
    // Begins fall on month ends, a leap day, late evening, midnight and the year's last day, where
    // clamping and day carries are most likely to differ.
    const std::vector<QDateTime> begins = {
        wall(2020, 1, 31, 9),
        wall(2021, 2, 28, 23, 30),
        wall(2022, 3, 6, 0),
        wall(2023, 8, 19, 14),
        wall(2024, 2, 29, 7, 15),
        wall(2024, 12, 31, 18),
    };
    // Lengths of zero, one hour, one second short of a day and three days test that the end moves
    // by the same shift as the begin.
    const std::vector<qint64> lengthsSecs = { 0, 3600, 86399, 3 * 86400 };
    // A negative value puts now before the current pass's end; the largest puts it about four
    // years ahead so many passes are skipped.
    const std::vector<qint64> nowAfterDays = { -2, 0, 1, 9, 45, 400, 1500 };
    for (const TaskSeriesColumns &rule : rules) {
        for (const QDateTime &begin : begins) {
            for (qint64 length : lengthsSecs) {
                for (qint64 afterDays : nowAfterDays) {
                    const QDateTime end = begin.addSecs(length);
                    // Adding 1800 seconds keeps now half an hour past a whole number of days after
                    // the end, so it never falls exactly on a pass's end.
                    const QDateTime now = end.addSecs(afterDays * 86400 + 1800);
                    // The grid makes 21 rules times 6 begins times 4 lengths times 7 nows, 3528
                    // comparisons with the calculator.
                    const auto expected = walkPasses(rule, begin, end, now);
                    const TaskSeriesCalculator::Next next
                        = TaskSeriesCalculator::next(rule, begin, end, now);
                    const QString where
                        = QStringLiteral("rule kind %1, begin %2, end %3, now %4")
                              .arg(rule.seriesType)
                              .arg(begin.toString(Qt::ISODate), end.toString(Qt::ISODate),
                                  now.toString(Qt::ISODate));
                    SCOPED_TRACE(where.toStdString());
                    // Every combination is expected to find an occurrence within walkPasses' pass
                    // limit, so an empty walk is treated as a failure of the grid.
                    ASSERT_TRUE(expected);
                    ASSERT_EQ(next.outcome, Outcome::Found);
                    EXPECT_EQ(next.occurrence->begin, expected->first);
                    EXPECT_EQ(next.occurrence->end, expected->second);
                }
            }
        }
    }
}
