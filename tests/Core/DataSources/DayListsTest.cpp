// Day lists: the bounds of the local day under several time zones (daylight-saving days and
// zones far from UTC), which tasks a day selects, overdue tasks and the setting that keeps them
// out, the planner's statement, and the Overdue list and Today list following the date.

#include "DataSourcesFixture.h"

#include "Core/DataSources/SDDataSourceFromTerm.h"
#include "Core/DataSources/SDDataSourceFromTermForDiary.h"
#include "Core/DataSources/SDDataSourceOverdue.h"
#include "Core/DataSources/TodayListProvider.h"
#include "Core/Reminders/DayChangeWatcher.h"
#include "Core/Task/Task.h"
#include "Core/Utils/DateUtils.h"

namespace velmora::test {
namespace {

// One zone scenario, with the local date the test takes as today; each case puts now within an
// hour of local midnight, so a wrong offset lands on the wrong date.
struct ZoneCase
{
    const char *name;
    const char *zone;
    QDateTime now; // the real moment
    QDate localDate; // the user's date at that moment
};

// GoogleTest calls this to print a parameter, so a failing case is reported by its name.
void PrintTo(const ZoneCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each ZoneCase runs on a fresh fixture: its own database, settings and clock.
class DayListZones : public DataSourcesFixture, public ::testing::WithParamInterface<ZoneCase>
{
};

TEST_P(DayListZones, TodayIsTheLocalDateFromMidnightToMidnight)
{
    const ZoneCase &c = GetParam();
    clock.setTimeZone(QTimeZone(c.zone));
    // An unknown zone id gives an invalid QTimeZone, and every bound below would then be
    // meaningless, so the case stops here.
    ASSERT_TRUE(clock.timeZone().isValid());
    clock.setNow(c.now);
    const QDate day = c.localDate;
    // Bounds are compared as the local date's digits labelled UTC, not as the real instants of
    // local midnight: in Kiritimati at 10:30 UTC on 5 March the local date is 6 March, so
    // dateBegin must be 2024-03-06 00:00:00 UTC.
    const auto at = [](const QDate &d, int h, int m = 0, int s = 0) {
        return QDateTime(d, QTime(h, m, s), QTimeZone::utc());
    };

    SDDataSourceFromTerm today(*context);
    EXPECT_EQ(today.dateBegin(), at(day, 0));
    EXPECT_EQ(today.dateEnd(), at(day, 23, 59, 59));
    // The flag is a string; today's list includes overdue tasks by default.
    EXPECT_EQ(today.showOverdueTasks(), QStringLiteral("1"));
    // The cache, the list and the provider must agree on where today starts, or a task could sit
    // in one and not the others.
    EXPECT_EQ(cache->startOfToday(), today.dateBegin());
    TodayListProvider provider(*context);
    EXPECT_EQ(provider.startOfToday(), today.dateBegin());

    // Inserts an own task with the given term; status 1 marks it done, which is why yesterday's
    // done task is left out below.
    const auto term
        = [this](const char *uid, const QDateTime &b, const QDateTime &e, int status = 0) {
              insertTask(QString::fromLatin1(uid),
                  { { QStringLiteral("termBegin"), b }, { QStringLiteral("termEnd"), e },
                      { QStringLiteral("status"), status } });
          };
    // Terms on the day's first and last moments and in between, then yesterday open and done, then
    // tomorrow.
    term("whole-day", at(day, 0), at(day, 23, 59, 59));
    term("late-evening", at(day, 23, 30), at(day, 23, 59, 59));
    term("early-morning", at(day, 0, 30), at(day, 1, 0));
    term("yesterday-open", at(day.addDays(-1), 10), at(day.addDays(-1), 23, 59, 59));
    term("yesterday-done", at(day.addDays(-1), 10), at(day.addDays(-1), 11), 1);
    term("tomorrow", at(day.addDays(1), 0), at(day.addDays(1), 1));

    // The day's three tasks plus yesterday's open one, which is overdue; the done task and
    // tomorrow's are not selected.
    EXPECT_EQ(setText(selected(today)),
        setText({ "whole-day", "late-evening", "early-morning", "yesterday-open" }));

    // The navigator shows its own Overdue section: overdue tasks leave the day list.
    setSetting(SETTINGS_KEY::showOverdueInNavigator, true);
    EXPECT_EQ(setText(selected(today)), setText({ "whole-day", "late-evening", "early-morning" }));

    // Tomorrow lists no overdue tasks, whatever the setting.
    setSetting(SETTINGS_KEY::showOverdueInNavigator, false);
    // Built from 15:00 on the next date; only the date of that moment counts.
    SDDataSourceFromTerm tomorrow(at(day.addDays(1), 15), *context);
    EXPECT_EQ(tomorrow.showOverdueTasks(), QStringLiteral("0"));
    EXPECT_EQ(setText(selected(tomorrow)), setText({ "tomorrow" }));
}

// Berlin is UTC+1 in winter and UTC+2 in summer, so 23:30 UTC on 30 March is 00:30 local on 31
// March, and 21:30 UTC on 31 March is 23:30 local. Kiritimati is UTC+14, Pago Pago UTC-11, and St
// John's UTC-3:30 in early March, so 03:15 UTC there is 23:45 on 4 March and 03:45 UTC is 00:15 on
// 5 March.
INSTANTIATE_TEST_SUITE_P(Zones, DayListZones,
    ::testing::Values(
        ZoneCase { "Berlin spring forward, just after midnight", "Europe/Berlin",
            QDateTime(QDate(2024, 3, 30), QTime(23, 30), QTimeZone::utc()), QDate(2024, 3, 31) },
        ZoneCase { "Berlin spring forward, late evening", "Europe/Berlin",
            QDateTime(QDate(2024, 3, 31), QTime(21, 30), QTimeZone::utc()), QDate(2024, 3, 31) },
        ZoneCase { "Berlin fall back, just after midnight", "Europe/Berlin",
            QDateTime(QDate(2024, 10, 26), QTime(22, 30), QTimeZone::utc()), QDate(2024, 10, 27) },
        ZoneCase { "Berlin fall back, late evening", "Europe/Berlin",
            QDateTime(QDate(2024, 10, 27), QTime(22, 30), QTimeZone::utc()), QDate(2024, 10, 27) },
        ZoneCase { "Kiritimati is a day ahead of UTC", "Pacific/Kiritimati",
            QDateTime(QDate(2024, 3, 5), QTime(10, 30), QTimeZone::utc()), QDate(2024, 3, 6) },
        ZoneCase { "Pago Pago is a day behind UTC", "Pacific/Pago_Pago",
            QDateTime(QDate(2024, 3, 5), QTime(10, 30), QTimeZone::utc()), QDate(2024, 3, 4) },
        ZoneCase { "St John's half hour, before its midnight", "America/St_Johns",
            QDateTime(QDate(2024, 3, 5), QTime(3, 15), QTimeZone::utc()), QDate(2024, 3, 4) },
        ZoneCase { "St John's half hour, after its midnight", "America/St_Johns",
            QDateTime(QDate(2024, 3, 5), QTime(3, 45), QTimeZone::utc()), QDate(2024, 3, 5) }));

class DayListsTest : public DataSourcesFixture
{
};

TEST_F(DayListsTest, WhoseTermsADaySelects)
{
    const QString me = QString::fromLatin1(kLogin);
    // The stored bounds of 5 March, the fixture clock's date.
    const QDateTime b = utc(2024, 3, 5), e = utc(2024, 3, 5, 23, 59, 59);
    // A task Bob authors and performs; the entries below overlay it.
    const QVariantMap forBob { { QStringLiteral("customerEmail"), QStringLiteral("bob@x.test") },
        { QStringLiteral("customerIsCurrentUser"), 0 },
        { QStringLiteral("performerEmail"), QStringLiteral("bob@x.test") },
        { QStringLiteral("performerIsCurrentUser"), 0 } };
    // Takes the base map by value, so forBob and authorTerm stay unchanged; keys in `more` win.
    const auto with = [](QVariantMap m, const QVariantMap &more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    // The author's term, 09:00 to 10:00 on the day.
    const QVariantMap authorTerm { { QStringLiteral("customerTermBegin"), b.addSecs(9 * 3600) },
        { QStringLiteral("customerTermEnd"), b.addSecs(10 * 3600) } };
    // Has no performer term of its own, yet is selected because the user performs it and the
    // author's term falls on the day.
    insertTask(QStringLiteral("performed-for-bob"),
        with(with(forBob, authorTerm),
            { { QStringLiteral("performerIsCurrentUser"), 1 },
                { QStringLiteral("performerEmail"), me },
                { QStringLiteral("existPerformer"), 1 } }));
    // The user's login is the last entry of the shared list, after another login and a two-dot
    // separator.
    insertTask(QStringLiteral("shared-with-me"),
        with(with(forBob, authorTerm),
            { { QStringLiteral("sharedAccess"), QStringLiteral("ann@x.test..") + me } }));
    // The login appears only as the tail of a longer one ("jim" followed by it), which must not
    // count as shared; the task is not selected.
    insertTask(QStringLiteral("shared-with-jimme"),
        with(with(forBob, authorTerm),
            { { QStringLiteral("sharedAccess"), QStringLiteral("jim") + me } }));
    // The user authors it but Bob performs it, so its own term on the day does not bring it into
    // the user's list.
    insertTask(QStringLiteral("handed-over"),
        { { QStringLiteral("performerEmail"), QStringLiteral("bob@x.test") },
            { QStringLiteral("existPerformer"), 1 },
            { QStringLiteral("performerIsCurrentUser"), 0 },
            { QStringLiteral("termBegin"), b.addSecs(3600) },
            { QStringLiteral("termEnd"), b.addSecs(7200) } });
    // From 10:00 on 4 March to 09:59:59 on 6 March, touching three dates.
    insertTask(QStringLiteral("three-days"),
        { { QStringLiteral("termBegin"), b.addSecs(-14 * 3600) },
            { QStringLiteral("termEnd"), e.addSecs(10 * 3600) } });
    // The author's term ends exactly at the day's first second; that end still counts, so the task
    // is selected.
    insertTask(QStringLiteral("author-overdue-at-start"),
        with(forBob,
            { { QStringLiteral("performerIsCurrentUser"), 1 },
                { QStringLiteral("existPerformer"), 1 }, { QStringLiteral("performerEmail"), me },
                { QStringLiteral("customerTermBegin"), b.addDays(-1) },
                { QStringLiteral("customerTermEnd"), b } }));

    SDDataSourceFromTerm today(*context);
    EXPECT_EQ(setText(selected(today)),
        setText(
            { "performed-for-bob", "shared-with-me", "three-days", "author-overdue-at-start" }));

    // Without a login nothing counts as shared with the user.
    settings->setLogin(std::nullopt);
    EXPECT_EQ(setText(selected(today)),
        setText({ "performed-for-bob", "three-days", "author-overdue-at-start" }));
    settings->setLogin(me);

    // A term across several days belongs to each; the membership test looks at its start only,
    // so a later day's test takes it only while overdue tasks are shown.
    loadCache();
    SDDataSourceFromTerm tomorrow(utc(2024, 3, 6, 8), *context);
    // The SQL takes the task on 6 March because its term reaches into that day.
    EXPECT_TRUE(selected(tomorrow).contains(QStringLiteral("three-days")));
    EXPECT_TRUE(today.taskEnteredInDataSource(QStringLiteral("three-days")));
    EXPECT_FALSE(tomorrow.taskEnteredInDataSource(QStringLiteral("three-days")));
    EXPECT_TRUE(today.taskEnteredInDataSource(QStringLiteral("performed-for-bob")));
    EXPECT_FALSE(today.taskEnteredInDataSource(QStringLiteral("not-cached")));
}

TEST_F(DayListsTest, PlannersStatementEqualityAndDefaults)
{
    insertTask(QStringLiteral("open"),
        { { QStringLiteral("termBegin"), utc(2024, 3, 5, 9) },
            { QStringLiteral("termEnd"), utc(2024, 3, 5, 10) } });
    insertTask(QStringLiteral("done"),
        { { QStringLiteral("termBegin"), utc(2024, 3, 5, 9) },
            { QStringLiteral("termEnd"), utc(2024, 3, 5, 10) }, { QStringLiteral("status"), 1 } });
    // Built at 17:00 on 5 March; its day is the whole of 5 March.
    SDDataSourceFromTermForDiary diary(utc(2024, 3, 5, 17), *context);
    // With the hide flag the done task drops, leaving one row; the planner's statement returns
    // exactly these eight columns.
    const Rows planner = rows(diary.sql(true, std::nullopt, false, false));
    ASSERT_EQ(planner.size(), 1u);
    EXPECT_EQ(planner[0].columns(),
        QStringList({ "id", "uid", "name", "markerUid", "termBegin", "termEnd", "customerTermBegin",
            "customerTermEnd" }));
    EXPECT_EQ(rows(diary.sql(false, std::nullopt, false, false)).size(), 2u);

    SDDataSourceFromTerm day(utc(2024, 3, 5, 1), *context);
    SDDataSourceFromTerm otherDay(utc(2024, 3, 6, 1), *context);
    // Equality compares the day bounds across both classes: a list made at 01:00 and the planner
    // made at 17:00 on the same date are equal, in either direction.
    EXPECT_TRUE(day.isEqual(diary));
    EXPECT_TRUE(diary.isEqual(day));
    EXPECT_FALSE(day.isEqual(otherDay));
    // The class name, then both bounds formatted with their offset.
    EXPECT_EQ(day.itentity(),
        QStringLiteral("SDDataSourceFromTerm_2024-03-05 00:00:00 +0000_2024-03-05 23:59:59 +0000"));
    EXPECT_EQ(day.getDataSourceIcon().name, QStringLiteral("clock_32"));
    EXPECT_FALSE(day.title().isEmpty());
    EXPECT_TRUE(day.canAddTasks());
    EXPECT_FALSE(day.canAddTasksChildren());

    Task task(QStringLiteral("new"), QStringLiteral("New"), QString::fromLatin1(kLogin));
    // A new task added to the 6 March list gets that whole day as its term.
    otherDay.setDefaultValues(task);
    EXPECT_EQ(task.termBegin(), utc(2024, 3, 6));
    EXPECT_EQ(task.termEnd(), utc(2024, 3, 6, 23, 59, 59));
}

TEST_F(DayListsTest, OverdueListFollowsTheDayChange)
{
    // Ends at 10:00 on 5 March, before the clock's noon but on the same date, so it is not overdue
    // yet.
    insertTask(QStringLiteral("ends-today"),
        { { QStringLiteral("termBegin"), utc(2024, 3, 5, 9) },
            { QStringLiteral("termEnd"), utc(2024, 3, 5, 10) } });
    SDDataSourceOverdue overdue(*context);
    EXPECT_TRUE(selected(overdue).isEmpty());

    // The watcher compares the clock's date with the date it saw at start and posts the change to
    // the centre.
    DayChangeWatcher watcher(clock, center);
    watcher.start();
    clock.advance(DateUtils::oneDayTI);
    // The overdue list keeps its start until the day change is posted; the clock moving alone does
    // not move it.
    EXPECT_TRUE(selected(overdue).isEmpty()) << "the start moves when the day change is posted";
    // Returns true because the date differs from the one seen at start; posting it moves the
    // overdue list's start to 6 March.
    EXPECT_TRUE(watcher.check());
    EXPECT_EQ(overdue.dateBegin(), utc(2024, 3, 6));
    EXPECT_EQ(selected(overdue), QStringList { QStringLiteral("ends-today") });
}

TEST_F(DayListsTest, TodayListIsReplacedOnTheNextDay)
{
    TodayListProvider provider(*context);
    const auto first = provider.dataSource();
    // On the same day the provider hands back the same list object.
    EXPECT_EQ(provider.dataSource(), first);
    clock.advance(DateUtils::oneDayTI);
    const auto next = provider.dataSource();
    // After the date changes, a new list is built for the new day rather than the old one being
    // changed.
    EXPECT_NE(next, first);
    EXPECT_EQ(next->dateBegin(), utc(2024, 3, 6));
    EXPECT_EQ(first->dateBegin(), utc(2024, 3, 5)) << "a day list describes one fixed day";
}

} // namespace
} // namespace velmora::test
