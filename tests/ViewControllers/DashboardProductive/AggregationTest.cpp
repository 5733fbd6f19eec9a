/*
 * Tests for the productive dashboard: how SDProductiveLogic turns a server reply of per-employee
 * entries into table rows, how ProductiveChartData puts one row's entries onto ten chart points,
 * and how ProductiveLevel, ChartXAxisFormatter and ProductiveArtwork label and draw the results.
 * The aggregation tests build a logic over a fake clock and a settable login, fill its staff list
 * and reply, call prepareItemsWithFilter and read `items`. The chart tests skip the logic and
 * build a TableViewData with rowWith, passing the fake clock's wall-clock time to build. Each
 * table-driven test runs every case under SCOPED_TRACE, so a failure names its case.
 */
#include "Core/Utils/Utils.h"
#include "ViewControllers/DashboardProductive/ChartXAxisFormatter.h"
#include "ViewControllers/DashboardProductive/ProductiveArtwork.h"
#include "ViewControllers/DashboardProductive/ProductiveChartData.h"
#include "ViewControllers/DashboardProductive/ProductiveLevel.h"
#include "ViewControllers/DashboardProductive/SDProductiveLogic.h"
#include "support/FakeClock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Assigment = ProductiveData::Employees::Assigments;

// The zones sit on both sides of UTC and include a half-hour offset (Asia/Kolkata), so day and
// period edges are checked away from UTC midnight; the list is static and built once per run.
const QList<QTimeZone> &zones()
{
    static const QList<QTimeZone> list = { QTimeZone::utc(), QTimeZone("Europe/Moscow"),
        QTimeZone("America/Los_Angeles"), QTimeZone("Pacific/Kiritimati"),
        QTimeZone("Asia/Kolkata") };
    return list;
}

// Entry dates go through the same server format the logic parses, so a test date and a parsed date
// stand for the same instant.
QString serverText(const QDateTime &date)
{
    return Utils::serverDateString(date);
}

// The uid is made from the e-mail, so two staff rows sharing an e-mail also share a uid, as in the
// "two staff rows" case below.
ProductiveStaffRow person(const QString &email, const QString &name)
{
    ProductiveStaffRow row;
    row.uid = QStringLiteral("uid-") + email;
    row.email = email;
    row.name = name;
    return row;
}

// Aggregate initialisation follows the member order of Assigments: date text, customer, positive,
// negative.
Assigment entry(const QString &date, const QString &customer, qint64 positive, qint64 negative)
{
    return Assigment { date, customer, positive, negative };
}

// Only `employees` is set; every other field of the reply keeps its default.
ProductiveData reply(const QList<ProductiveData::Employees> &employees)
{
    ProductiveData data;
    data.employees = employees;
    return data;
}

// The aggregation over a fixed clock: the staff list ann, bob, cid.
class AggregationTest : public ::testing::Test
{
protected:
    // The login lambda reads the fixture's `login` at call time, so a change to it after makeLogic
    // still reaches the logic; staff order ann, bob, cid gives orderInt 0, 1 and 2.
    SDProductiveLogic makeLogic()
    {
        SDProductiveLogic logic(clock, [this] { return login; });
        logic.staff = { person(QStringLiteral("ann@x.com"), QStringLiteral("Ann")),
            person(QStringLiteral("bob@x.com"), QStringLiteral("Bob")),
            person(QStringLiteral("cid@x.com"), QStringLiteral("Cid")) };
        return logic;
    }

    // One fixed UTC instant; tests that need another zone call setTimeZone, which changes the wall
    // clock the logic sees.
    test::FakeClock clock { QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC) };
    // The customer that "my tasks" keeps; the cases below show the match is exact, so a different
    // letter case does not count.
    std::optional<QString> login = QStringLiteral("me@x.com");
};

TEST(ProductivePercentage, FromPositiveAndNegative)
{
    struct Row
    {
        double positive;
        double negative;
        double procent;
    };
    // The share of positives in percent: 3 and 1 give 3 / (3 + 1) = 75, and 1 and 2 give 100 / 3.
    const Row rows[] = { { 3, 1, 75 }, { 0, 4, 0 }, { 4, 0, 100 }, { 2, 2, 50 }, { 1, 3, 25 },
        { 1, 2, 100.0 / 3 } };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.positive << "/" << row.negative);
        EXPECT_DOUBLE_EQ(SDProductiveLogic::percentage(row.positive, row.negative), row.procent);
    }
}

// The period start (wall-clock now minus the look-back) is exclusive; later dates count, the
// future too, in every time zone and period.
TEST_F(AggregationTest, PeriodStartIsExclusiveAndTheFutureCounts)
{
    for (const QTimeZone &zone : zones()) {
        for (const Period period : { Period::DAYS, Period::WEEKS, Period::MONTHS }) {
            SCOPED_TRACE(zone.id().toStdString() + " " + std::to_string(lookBackSeconds(period)));
            clock.setTimeZone(zone);
            // An entry exactly at the start is dropped, one second later counts, and one 30 days
            // ahead counts too, so the row holds positive 1, negative 2 and two dated points.
            const QDateTime start = clock.wallClockNow().addSecs(-lookBackSeconds(period));
            SDProductiveLogic logic = makeLogic();
            logic.periodDate = period;
            logic.productiveDatas = reply({ { QStringLiteral("ann@x.com"),
                { entry(serverText(start), QStringLiteral("me@x.com"), 100, 0),
                    entry(serverText(start.addSecs(1)), QStringLiteral("me@x.com"), 1, 0),
                    entry(serverText(clock.wallClockNow().addDays(30)), QStringLiteral("me@x.com"),
                        0, 2) } } });
            logic.prepareItemsWithFilter();
            ASSERT_EQ(logic.items.size(), 1);
            EXPECT_EQ(logic.items[0].positive, 1);
            EXPECT_EQ(logic.items[0].negative, 2);
            EXPECT_EQ(logic.items[0].dateInfo.size(), 2);
        }
    }
}

TEST_F(AggregationTest, RowsFromTheReplyAndTheStaffList)
{
    // Both are midnight UTC a day apart, so entries on them make two separate points in the
    // default period.
    const QString today = serverText(QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));
    const QString yesterday = serverText(QDateTime(QDate(2026, 2, 28), QTime(0, 0), Qt::UTC));
    struct Expected
    {
        QString email;
        int orderInt;
        double positive;
        double negative;
        double procent;
        int points;
    };
    struct Row
    {
        const char *name;
        QList<ProductiveData::Employees> employees;
        bool allTasks;
        QList<Expected> rows;
        // Left empty, the case keeps the staff list from makeLogic.
        QList<ProductiveStaffRow> staff = {};
    };
    const QString ann = QStringLiteral("ann@x.com");
    const QString bob = QStringLiteral("bob@x.com");
    const QString me = QStringLiteral("me@x.com");
    const QString other = QStringLiteral("zed@x.com");
    // Traced examples: "only zeros on the day" adds 0/0 and 0/4 into positive 0, negative 4, 0 %
    // over two points; "my tasks" keeps only the 2/0 entry, so 100 % on one point; "listed twice"
    // merges ann's 1/0 and 2/1 into 3/1, 75 %.
    const Row rows[] = {
        { "rows follow the staff order, not the reply's",
            { { bob, { entry(today, me, 1, 1) } }, { ann, { entry(today, me, 3, 1) } } }, true,
            { { ann, 0, 3, 1, 75, 1 }, { bob, 1, 1, 1, 50, 1 } } },
        { "an e-mail outside the staff list gets no row",
            { { QStringLiteral("nobody@x.com"), { entry(today, me, 1, 0) } } }, true, {} },
        { "nothing counted, or only zeros: no row",
            { { ann, {} }, { bob, { entry(today, me, 0, 0) } } }, true, {} },
        { "only zeros on the day but more later: a row",
            { { ann, { entry(today, me, 0, 0), entry(yesterday, me, 0, 4) } } }, true,
            { { ann, 0, 0, 4, 0, 2 } } },
        { "my tasks: only the signed-in login, exactly as written",
            { { ann,
                { entry(today, me, 2, 0), entry(today, QStringLiteral("ME@x.com"), 5, 5),
                    entry(yesterday, other, 7, 7) } } },
            false, { { ann, 0, 2, 0, 100, 1 } } },
        { "all tasks count every customer",
            { { ann, { entry(today, me, 2, 0), entry(yesterday, other, 1, 1) } } }, true,
            { { ann, 0, 3, 1, 75, 2 } } },
        { "an unreadable date is skipped, not dated now",
            { { ann,
                { entry(QStringLiteral("2026-03-01 10:00"), me, 9, 0), entry(QString(), me, 9, 0),
                    entry(QStringLiteral("31.02.2026 00:00:00"), me, 9, 0),
                    entry(today, me, 1, 1) } } },
            true, { { ann, 0, 1, 1, 50, 1 } } },
        { "one e-mail listed twice is one employee with one row",
            { { ann, { entry(today, me, 1, 0) } }, { bob, { entry(today, me, 0, 1) } },
                { ann, { entry(yesterday, me, 2, 1) } } },
            true, { { ann, 0, 3, 1, 75, 2 }, { bob, 1, 0, 1, 0, 1 } } },
        { "an e-mail on two staff rows gives two rows in staff order",
            { { ann, { entry(today, me, 1, 0) } } }, true,
            { { ann, 0, 1, 0, 100, 1 }, { ann, 2, 1, 0, 100, 1 } },
            { person(ann, QStringLiteral("Ann")), person(bob, QStringLiteral("Bob")),
                person(ann, QStringLiteral("Ann (second)")) } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SDProductiveLogic logic = makeLogic();
        // Only the last case brings its own staff list, where one e-mail sits at indexes 0 and 2.
        if (!row.staff.isEmpty())
            logic.staff = row.staff;
        logic.allTasksActive = row.allTasks;
        logic.productiveDatas = reply(row.employees);
        logic.prepareItemsWithFilter();
        ASSERT_EQ(logic.items.size(), row.rows.size());
        for (qsizetype i = 0; i < row.rows.size(); ++i) {
            const TableViewData &item = logic.items[i];
            const Expected &expected = row.rows[i];
            EXPECT_EQ(item.userEmail, expected.email);
            // The name is looked up by the expected orderInt, so the second ann row must carry the
            // second staff row's name rather than the first.
            EXPECT_EQ(item.userName, logic.staff[expected.orderInt].name);
            EXPECT_EQ(item.orderInt, expected.orderInt);
            EXPECT_EQ(item.positive, expected.positive);
            EXPECT_EQ(item.negative, expected.negative);
            EXPECT_DOUBLE_EQ(item.procent, expected.procent);
            EXPECT_EQ(item.dateInfo.size(), expected.points);
            // Every freshly built row starts collapsed == false.
            EXPECT_FALSE(item.collapsed);
        }
    }
}

TEST_F(AggregationTest, OneDateIsOnePointCarryingTheLaterCustomer)
{
    // Two entries share the noon timestamp and one is earlier the same day, so the day holds two
    // points, not one.
    const QString noon = serverText(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    const QString morning = serverText(QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    SDProductiveLogic logic = makeLogic();
    logic.productiveDatas = reply({ { QStringLiteral("ann@x.com"),
        { entry(noon, QStringLiteral("a@x"), 1, 0), entry(morning, QStringLiteral("b@x"), 0, 1),
            entry(noon, QStringLiteral("c@x"), 2, 3) } } });
    logic.prepareItemsWithFilter();
    ASSERT_EQ(logic.items.size(), 1);
    const QList<TableViewData::DateInfo> &points = logic.items[0].dateInfo;
    // Points run in date order, morning first; the two noon entries merge into one point, summing
    // 1+2 positive and 0+3 negative and keeping the customer of the entry listed later.
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0].customer, QStringLiteral("b@x"));
    EXPECT_EQ(points[1].customer, QStringLiteral("c@x"));
    EXPECT_EQ(points[1].date, QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(points[1].positive, 3);
    EXPECT_EQ(points[1].negative, 3);
}

TEST_F(AggregationTest, MenuRowsCollapseAndHeights)
{
    // Menu row 0 is the header row and maps to DAYS, like row 1.
    EXPECT_EQ(SDProductiveLogic::periodForMenuRow(0), Period::DAYS); // "STR_PERIOD"
    EXPECT_EQ(SDProductiveLogic::periodForMenuRow(1), Period::DAYS);
    EXPECT_EQ(SDProductiveLogic::periodForMenuRow(2), Period::WEEKS);
    EXPECT_EQ(SDProductiveLogic::periodForMenuRow(3), Period::MONTHS);

    SDProductiveLogic logic = makeLogic();
    logic.productiveDatas = reply({ { QStringLiteral("ann@x.com"),
        { entry(serverText(clock.wallClockNow()), QStringLiteral("me@x.com"), 1, 0) } } });
    logic.prepareItemsWithFilter();
    ASSERT_EQ(logic.items.size(), 1);
    // A row is 50 high until flipped and 400 after; flipCollapsed returns false for index 1, which
    // has no row here.
    EXPECT_EQ(SDProductiveLogic::heightOfRow(logic.items[0]), 50);
    EXPECT_TRUE(logic.flipCollapsed(0));
    EXPECT_EQ(SDProductiveLogic::heightOfRow(logic.items[0]), 400);
    EXPECT_FALSE(logic.flipCollapsed(1));
    // A rebuild (period or filter) starts every row short again.
    logic.prepareItemsWithFilter();
    EXPECT_FALSE(logic.items[0].collapsed);
    // No reply kept: no rows.
    logic.productiveDatas.reset();
    logic.prepareItemsWithFilter();
    EXPECT_TRUE(logic.items.isEmpty());
}

// Every point gets the same customer; the chart tests look only at dates and counts.
TableViewData rowWith(const QList<std::tuple<QDateTime, double, double>> &points)
{
    TableViewData row;
    for (const auto &[date, positive, negative] : points)
        row.dateInfo.append({ QStringLiteral("me@x.com"), date, positive, negative });
    return row;
}

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// Which of the ten points each entry lands on: UTC days, ISO weeks (Monday first, half-open),
// calendar months; T is the user's wall-clock day.
TEST(ProductiveChart, PointsPerPeriod)
{
    // Each row fixes a UTC now and a zone, feeds entries, and expects the positive and negative
    // sums on each of the ten points plus the x-axis labels.
    struct Row
    {
        const char *name;
        Period period;
        QDateTime nowUtc;
        QTimeZone zone;
        QList<std::tuple<QDateTime, double, double>> entries;
        // Per point: positive, negative.
        std::array<std::pair<double, double>, 10> expected;
        QStringList labels;
    };
    const QLocale en(QStringLiteral("en"));
    // In the first case the ten points are the UTC days ending on the clock's day: the 10:00 and
    // 23:59:59 entries both land on the point labelled 28 (3, 0), the last second before the first
    // point is dropped, and that point's own midnight gets 0/4. In the Los Angeles case 05:00 UTC
    // is still the previous local evening, so the labels end one day earlier; in the Tokyo case
    // 23:30 UTC is already the next local morning, so a 20:00 UTC entry lands on the
    // second-to-last point.
    const Row rows[] = {
        { "days: any time of a UTC day counts on that day", Period::DAYS, utc(2026, 3, 2, 9),
            QTimeZone::utc(),
            { { utc(2026, 2, 28, 10), 2, 0 }, { utc(2026, 2, 28, 23, 59, 59), 1, 0 },
                { utc(2026, 3, 2), 0, 1 }, { utc(2026, 2, 20, 23, 59, 59), 9, 9 },
                { utc(2026, 2, 21), 0, 4 } },
            { { { 0, 4 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 3, 0 },
                { 0, 0 }, { 0, 1 } } },
            { "21", "22", "23", "24", "25", "26", "27", "28", "1", "2" } },
        { "days: west of UTC the evening is still yesterday", Period::DAYS,
            utc(2026, 3, 2, 5), QTimeZone("America/Los_Angeles"), { { utc(2026, 3, 1, 20), 1, 0 } },
            { { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
                { 0, 0 }, { 1, 0 } } },
            { "20", "21", "22", "23", "24", "25", "26", "27", "28", "1" } },
        { "days: east of UTC it is already tomorrow", Period::DAYS, utc(2026, 3, 1, 23, 30),
            QTimeZone("Asia/Tokyo"), { { utc(2026, 3, 1, 20), 1, 0 } },
            { { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
                { 1, 0 }, { 0, 0 } } },
            { "21", "22", "23", "24", "25", "26", "27", "28", "1", "2" } },
        { "weeks: Monday 00:00 opens a week, Sunday 23:59:59 closes one", Period::WEEKS,
            utc(2026, 3, 4, 9), QTimeZone::utc(),
            { { utc(2026, 3, 1, 23, 59, 59), 1, 0 }, { utc(2026, 3, 2), 0, 1 },
                { utc(2026, 3, 8, 23, 59, 59), 0, 1 }, { utc(2026, 3, 9), 5, 5 },
                { utc(2025, 12, 29), 2, 0 }, { utc(2025, 12, 28, 23), 7, 7 } },
            { { { 2, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
                { 1, 0 }, { 0, 2 } } },
            { "01", "02", "03", "04", "05", "06", "07", "08", "09", "10" } },
        { "months: calendar months, short months and all", Period::MONTHS, utc(2026, 3, 31, 9),
            QTimeZone::utc(),
            { { utc(2026, 3, 1), 1, 0 }, { utc(2026, 2, 28, 23, 59, 59), 0, 1 },
                { utc(2025, 6, 1), 3, 0 }, { utc(2025, 5, 31, 23, 59, 59), 9, 9 },
                { utc(2026, 4, 1), 9, 9 } },
            { { { 3, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
                { 0, 1 }, { 1, 0 } } },
            { "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan", "Feb", "Mar" } },
        { "months: the 1st west of UTC belongs to its own month", Period::MONTHS,
            utc(2026, 3, 1, 12), QTimeZone("America/New_York"), { { utc(2026, 3, 1), 1, 0 } },
            { { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 0 },
                { 0, 0 }, { 1, 0 } } },
            { "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan", "Feb", "Mar" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const test::FakeClock clock(row.nowUtc, row.zone);
        const ProductiveChartData chart = ProductiveChartData::build(rowWith(row.entries),
            row.period, clock.wallClockNow(), en);
        ASSERT_EQ(chart.positive.size(), 10);
        ASSERT_EQ(chart.negative.size(), 10);
        ASSERT_EQ(chart.total.size(), 10);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            // Each series' x is the matching entry of xPositions, so the three series line up
            // point for point.
            EXPECT_EQ(chart.positive[k].x(), chart.xPositions[std::size_t(k)]);
            EXPECT_EQ(chart.positive[k].y(), row.expected[std::size_t(k)].first);
            EXPECT_EQ(chart.negative[k].y(), row.expected[std::size_t(k)].second);
            EXPECT_EQ(chart.total[k].y(),
                row.expected[std::size_t(k)].first + row.expected[std::size_t(k)].second);
        }
        EXPECT_EQ(chart.xLabels, row.labels);
        // xMax is the wall-clock date's midnight read as UTC, in seconds since the epoch.
        EXPECT_EQ(chart.xMax, double(QDateTime(clock.wallClockNow().date(), QTime(0, 0), Qt::UTC)
                                         .toSecsSinceEpoch()));
        EXPECT_EQ(chart.xMin, chart.xPositions.front());
    }
}

TEST(ProductiveChart, LeftAxisFromTheLargestTotal)
{
    const QDateTime now = utc(2026, 3, 2, 9);
    struct Row
    {
        const char *name;
        QList<std::tuple<QDateTime, double, double>> entries;
        int maxY;
        int labels;
        bool points;
    };
    // In these rows maxY is two above the larger of 5 and the whole-number total: 23 gives 25, 3
    // gives 7, 6.9 is cut to 6 and gives 8, and an entry outside every point counts as 0 and gives
    // 7.
    const Row rows[] = {
        { "largest total 23", { { utc(2026, 3, 1), 20, 3 } }, 25, 10, true },
        { "largest total 3 (M never starts below 5)", { { utc(2026, 3, 1), 1, 2 } }, 7, 7, true },
        { "a total of 6.9 is cut to 6", { { utc(2026, 3, 1), 6.9, 0 } }, 8, 8, true },
        { "an entry outside every point: ten zeros", { { utc(2025, 1, 1), 40, 0 } }, 7, 7, true },
        { "no entries: no points at all", {}, 7, 7, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ProductiveChartData chart = ProductiveChartData::build(rowWith(row.entries),
            Period::DAYS, now, QLocale(QStringLiteral("en")));
        EXPECT_EQ(chart.maxY, row.maxY);
        EXPECT_EQ(chart.leftAxisLabelCount, row.labels);
        EXPECT_EQ(chart.positive.isEmpty(), !row.points);
        // The ten x labels are built even when no points are.
        EXPECT_EQ(chart.xLabels.size(), 10);
    }
}

TEST(ProductiveChart, FormatterAndFillOutline)
{
    ChartXAxisFormatter formatter;
    const double march2 = double(utc(2026, 3, 2).toSecsSinceEpoch());
    // Without a dateFormatter set, every value formats as an empty string.
    EXPECT_EQ(formatter.stringForValue(march2), QString());
    formatter.dateFormatter = ChartXAxisFormatter::DateFormatter { Period::MONTHS,
        QLocale(QStringLiteral("ru")) };
    EXPECT_EQ(formatter.stringForValue(march2),
        QLocale(QStringLiteral("ru")).standaloneMonthName(3, QLocale::ShortFormat));

    // The curve meets every point and, between two, stays within them: never below zero.
    const QList<QPointF> points
        = { { 0, 0 }, { 1, 4 }, { 2, 0 }, { 3, 0 }, { 4, 3 }, { 5, 3 }, { 6, 0 }, { 7, 5 } };
    // With 8 samples per segment, 8 points make 7 segments, so 7 × 8 + 1 = 57 curve points, and
    // sample i × 8 lies on point i.
    const QList<QPointF> curve = ProductiveChartData::smoothCurve(points, 8);
    ASSERT_EQ(curve.size(), 7 * 8 + 1);
    for (qsizetype i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(curve[i * 8].x(), points[i].x(), 1e-9);
        EXPECT_NEAR(curve[i * 8].y(), points[i].y(), 1e-9);
    }
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const double low = std::min(points[i].y(), points[i + 1].y());
        const double high = std::max(points[i].y(), points[i + 1].y());
        // No sample overshoots its two end points, so flat zero stretches never dip below the
        // axis.
        for (int s = 0; s <= 8; ++s) {
            EXPECT_GE(curve[i * 8 + s].y(), low - 1e-9) << "segment " << i;
            EXPECT_LE(curve[i * 8 + s].y(), high + 1e-9) << "segment " << i;
        }
    }
    // A single point has no segment and returns just itself.
    EXPECT_EQ(ProductiveChartData::smoothCurve({ { 1, 1 } }, 8).size(), 1);
}

TEST(ProductiveLevelTable, LevelsTextsAndColours)
{
    struct Row
    {
        double procent;
        const char *text;
        ProductiveLevel::Kind kind;
        const char *color;
    };
    // In this table the level is Bad below 40, Normal from 40 up to 60.9, and Good from 61; the
    // text drops the fraction rather than rounding, so 39.9 shows "39%" and 57.8 shows "57%".
    const Row rows[] = {
        { 0, "0%", ProductiveLevel::Kind::Bad, "#f5663c" },
        { 39.9, "39%", ProductiveLevel::Kind::Bad, "#f5663c" },
        { 40, "40%", ProductiveLevel::Kind::Normal, "#f5ac36" },
        { 57.8, "57%", ProductiveLevel::Kind::Normal, "#f5ac36" },
        { 60.9, "60%", ProductiveLevel::Kind::Normal, "#f5ac36" },
        { 61, "61%", ProductiveLevel::Kind::Good, "#77b92f" },
        { 100, "100%", ProductiveLevel::Kind::Good, "#77b92f" },
        { -5, "-5%", ProductiveLevel::Kind::Good, "#77b92f" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.procent);
        const ProductiveLevel level = ProductiveLevel::of(row.procent);
        EXPECT_EQ(level.kind, row.kind);
        EXPECT_EQ(level.color.name(), QString::fromLatin1(row.color));
        EXPECT_EQ(ProductiveLevel::procentText(row.procent), QString::fromLatin1(row.text));
    }
}

// The needle points left at 0 % and turns clockwise on screen: up at 50 % (its sides swapped),
// right at 100 %.
TEST(ProductiveGauge, NeedleTurnsClockwise)
{
    // The needle artwork at scale 1.0; its width and height set the expected coordinates below.
    const QImage needle = ProductiveArtwork::image(QStringLiteral("rainbowArrow"), 1.0);
    ASSERT_FALSE(needle.isNull());
    const int w = needle.width();
    const int h = needle.height();
    struct Row
    {
        double procent;
        QSize size;
        QPoint tip;
        QPoint empty;
    };
    // At 0 % the tip is 18 px in from the left with the right edge empty; at 50 % the image is
    // turned a quarter, so its sides swap and the tip is near the top; at 100 % the tip is near
    // the right and the left edge is empty.
    const Row rows[] = {
        { 0, QSize(w, h), QPoint(18, h / 2), QPoint(w - 4, h / 2) },
        { 50, QSize(h, w), QPoint(h / 2, 18), QPoint(h / 2, w - 4) },
        { 100, QSize(w, h), QPoint(w - 19, h / 2), QPoint(4, h / 2) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.procent);
        const QImage turned
            = ProductiveArtwork::rotated(needle, ProductiveLevel::needleAngle(row.procent));
        // Rotation may round the size by a pixel.
        EXPECT_NEAR(turned.width(), row.size.width(), 1);
        EXPECT_NEAR(turned.height(), row.size.height(), 1);
        EXPECT_GT(turned.pixelColor(row.tip).alpha(), 100);
        EXPECT_EQ(turned.pixelColor(row.empty).alpha(), 0);
        // Tinting swaps the mask for the level's colour, so the tip keeps its alpha and takes that
        // colour's hue.
        const QImage tinted = ProductiveArtwork::replaceMaskWithColor(
            turned, ProductiveLevel::of(row.procent).color);
        const QColor tip = tinted.pixelColor(row.tip);
        EXPECT_GT(tip.alpha(), 100);
        // Premultiplied edges round the hue by a degree or two.
        EXPECT_NEAR(QColor::fromRgba(tinted.pixel(row.tip)).toRgb().hue(),
            ProductiveLevel::of(row.procent).color.hue(), 3);
    }
}

} // namespace
