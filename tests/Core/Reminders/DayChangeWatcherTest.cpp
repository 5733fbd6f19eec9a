/*
 * Checks that DayChangeWatcher posts updateCurrentDay exactly once when the local date changes. It
 * reads time from a FakeClock and posts through a real NotificationCenter whose observer counts
 * posts. Each test moves the fake clock or its zone, calls check() by hand, and compares the
 * returned flag, the post count, currentDate() and nextDayStart(). The watcher has to be started
 * before check() and nextDayStart() mean anything, and stop() leaves nextDayStart() invalid. The
 * table covers ordinary midnights, both daylight-saving switches, zones far from UTC, a half-hour
 * offset and a day that a zone skipped.
 */
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Reminders/DayChangeWatcher.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds an instant from UTC fields, so table rows and expectations name instants that do not
// depend on the clock's zone; seconds default to zero.
QDateTime utc(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// One midnight case: lastSecond is one second before the watcher should fire, so lastSecond plus
// one second is the expected nextDayStart().
struct MidnightRow
{
    const char *zone;
    QDateTime lastSecond; // the last second of the local day, in UTC
    QDate newDate; // the local date that begins a second later
};

// Offsets behind the rows: in Berlin's winter 22:59:59 UTC is 23:59:59 at UTC+1; at Kiritimati's
// UTC+14, 09:59:59 UTC is 23:59:59; at St_Johns' UTC-3:30, 03:29:59 UTC is 23:59:59 on the
// previous local date, so newDate equals the UTC date.
const MidnightRow kMidnightRows[] = {
    { "Europe/Berlin", utc(2024, 3, 5, 22, 59, 59), QDate(2024, 3, 6) },
    // The spring-forward day begins at 00:00 in winter time; its end comes an hour earlier.
    { "Europe/Berlin", utc(2024, 3, 30, 22, 59, 59), QDate(2024, 3, 31) },
    { "Europe/Berlin", utc(2024, 3, 31, 21, 59, 59), QDate(2024, 4, 1) },
    { "Europe/Berlin", utc(2024, 10, 27, 22, 59, 59), QDate(2024, 10, 28) },
    { "Pacific/Kiritimati", utc(2024, 3, 5, 9, 59, 59), QDate(2024, 3, 6) },
    { "America/St_Johns", utc(2024, 3, 6, 3, 29, 59), QDate(2024, 3, 6) },
};

class DayChangeWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Counts every post of updateCurrentDay, so a test can tell a single post from repeats.
        token = center.addObserver(
            QString(NotificationName::updateCurrentDay), [this](const Notification &) { ++posts; });
    }

    FakeClock clock;
    NotificationCenter center;
    NotificationCenter::Token token = 0;
    int posts = 0;
};

} // namespace

TEST_F(DayChangeWatcherTest, PostsOnceAtLocalMidnight)
{
    for (const MidnightRow &row : kMidnightRows) {
        SCOPED_TRACE(std::string(row.zone) + " " + row.newDate.toString(Qt::ISODate).toStdString());
        // Each row builds a fresh watcher but shares the fixture's center and counter, so the
        // counter is reset here.
        posts = 0;
        clock.setTimeZone(QTimeZone(row.zone));
        // Starting an hour before the last second puts the watcher inside the old day, so start()
        // aims at the coming midnight.
        clock.setNow(row.lastSecond.addSecs(-3600));
        DayChangeWatcher watcher(clock, center);
        watcher.start();
        EXPECT_EQ(watcher.nextDayStart(), row.lastSecond.addSecs(1));

        clock.setNow(row.lastSecond);
        // At the last second the date has not moved yet, so check() reports false and posts
        // nothing.
        EXPECT_FALSE(watcher.check());
        EXPECT_EQ(posts, 0);

        clock.advance(1);
        EXPECT_TRUE(watcher.check());
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(watcher.currentDate(), row.newDate);

        // A later check within the same day must not post again.
        clock.advance(30);
        EXPECT_FALSE(watcher.check());
        EXPECT_EQ(posts, 1);
        // now is lastSecond + 31 s, so the bound is lastSecond + 82800 s: the next midnight must
        // lie more than 23 hours after the old day's last second, which leaves room for a day
        // shortened by an hour.
        EXPECT_GT(watcher.nextDayStart(), clock.now().addSecs(86400 - 3600 - 31));
    }
}

TEST_F(DayChangeWatcherTest, ZoneChangeThatMovesTheDatePostsAndReaims)
{
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    clock.setNow(utc(2024, 3, 5, 20, 0)); // 21:00 on the 5th in Berlin
    DayChangeWatcher watcher(clock, center);
    watcher.start();
    // 23:00 UTC is Berlin midnight at UTC+1.
    EXPECT_EQ(watcher.nextDayStart(), utc(2024, 3, 5, 23, 0));

    clock.setTimeZone(QTimeZone("Pacific/Kiritimati")); // 10:00 on the 6th
    // Only the zone changed, not the instant, yet the local date moved forward, so check() posts.
    EXPECT_TRUE(watcher.check());
    EXPECT_EQ(posts, 1);
    // Kiritimati's next midnight, 00:00 at UTC+14, is 10:00 UTC on the same UTC date.
    EXPECT_EQ(watcher.nextDayStart(), utc(2024, 3, 6, 10, 0));

    clock.setTimeZone(QTimeZone("Asia/Tokyo")); // 05:00 on the 6th: same date, new midnight
    EXPECT_FALSE(watcher.check());
    EXPECT_EQ(posts, 1);
    // Tokyo midnight at UTC+9 is 15:00 UTC; the watcher re-aims without posting.
    EXPECT_EQ(watcher.nextDayStart(), utc(2024, 3, 6, 15, 0));
}

TEST_F(DayChangeWatcherTest, SleepAcrossSeveralDaysPostsOnce)
{
    clock.setTimeZone(QTimeZone("Europe/Berlin"));
    clock.setNow(utc(2024, 3, 5, 20, 0));
    DayChangeWatcher watcher(clock, center);
    watcher.start();
    // Three days pass with no check in between; one check posts once and jumps straight to the
    // current date.
    clock.advance(3 * 86400);
    EXPECT_TRUE(watcher.check());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(watcher.currentDate(), QDate(2024, 3, 8));
}

TEST_F(DayChangeWatcherTest, DayThatAZoneSkippedIsStepped)
{
    // Kiritimati moved from UTC-10 to UTC+14 and never had 1994-12-31.
    const QTimeZone kiritimati("Pacific/Kiritimati");
    const QDateTime evening = utc(1994, 12, 31, 8, 0); // 22:00 on the 30th, local
    // Skipped where the zone data does not put that evening at UTC-10, since every expectation
    // below depends on that offset.
    if (kiritimati.offsetFromUtc(evening) != -10 * 3600)
        GTEST_SKIP() << "time-zone data without the 1994 change";
    // The date after the evening's date never began locally, so the answer is the first instant
    // with a later local date: 10:00 UTC, which is midnight at UTC+14.
    const QDateTime next = DayChangeWatcher::nextDayStartAfter(evening, kiritimati);
    EXPECT_EQ(next, utc(1994, 12, 31, 10, 0));
    EXPECT_EQ(next.toTimeZone(kiritimati).date(), QDate(1995, 1, 1));

    clock.setTimeZone(kiritimati);
    clock.setNow(evening);
    DayChangeWatcher watcher(clock, center);
    watcher.start();
    clock.setNow(next);
    // The watcher steps over the skipped date in a single post.
    EXPECT_TRUE(watcher.check());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(watcher.currentDate(), QDate(1995, 1, 1));
}

TEST_F(DayChangeWatcherTest, StoppedWatcherIsNotArmed)
{
    DayChangeWatcher watcher(clock, center);
    watcher.start();
    EXPECT_TRUE(watcher.isActive());
    watcher.stop();
    EXPECT_FALSE(watcher.isActive());
    // Not being armed shows as an invalid nextDayStart() once stopped.
    EXPECT_FALSE(watcher.nextDayStart().isValid());
}
