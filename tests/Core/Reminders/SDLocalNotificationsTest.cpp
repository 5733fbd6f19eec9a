/*
 * Drives SDLocalNotifications against a fake notification centre and a real migrated database from
 * ReminderFixture, checking which tasks get a reminder, when it fires and how a rebuild edits the
 * pending set. Each test inserts Tasks rows, sets the alarm settings and the clock, then calls
 * rebuild(), which starts updateLocalNotifications and waits for rebuildFinished and its success
 * flag. Results are read back from the fake centre: pending requests, every add and every removal
 * call, so a test can tell an untouched reminder from one removed and added again. Triggers are
 * compared as wall-clock date components, and the zone decides only which terms already lie in the
 * past.
 */
#include "Core/Reminders/SDAlarms.h"
#include "Core/Reminders/SDLocalNotifications.h"

#include "Platform/LocalNotifications/UserNotificationCenterDelegate.h"

#include "ReminderFixture.h"
#include "support/EventLoop.h"
#include "support/FakeUserNotificationCenter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::test;

namespace {

// Every own task is placed on this date, the date of the fixture clock's start at noon UTC.
const QDate kToday(2024, 3, 5);

NotificationDateComponents at(const QDate &date, const QTime &time)
{
    // Built from UTC fields, so the components equal the stored wall-clock reading with no zone
    // shift.
    return NotificationDateComponents::fromDateTime(QDateTime(date, time, Qt::UTC));
}

// Presents each notification as an alert and records clicked requests, calling completion at once.
class RecordingDelegate final : public UserNotificationCenterDelegate
{
public:
    NotificationOptions willPresent(const NotificationRequest &) override
    {
        return NotificationOption::Alert;
    }
    void didReceive(const NotificationRequest &request, std::function<void()> completion) override
    {
        clicked.append(request);
        completion();
    }
    QList<NotificationRequest> clicked;
};

class SDLocalNotificationsTest : public ReminderFixture
{
protected:
    void SetUp() override
    {
        ReminderFixture::SetUp();
        // A 30-minute lead with zero custom minutes: a task beginning at 15:00 is expected to fire
        // at 14:30.
        settings.setValue(SDAlarms::enabled30Minutes, SETTINGS_KEY::alarmsEnabled);
        settings.setValue(0, SETTINGS_KEY::remindersN);
        // Built after the settings are written. center is declared before reminders, so it is
        // destroyed after it.
        reminders = std::make_unique<SDLocalNotifications>(center, *queue, clock, settings);
    }

    // Runs one rebuild to its end; its result.
    bool rebuild()
    {
        // The spy is attached before the call, so a finish signalled quickly is not missed.
        QSignalSpy finished(reminders.get(), &SDLocalNotifications::rebuildFinished);
        reminders->updateLocalNotifications();
        // A 10000 ms bound, so a rebuild that never finishes fails the test instead of hanging it.
        if (!finished.wait(10000)) {
            ADD_FAILURE() << "rebuild did not finish";
            return false;
        }
        // The first argument of the first emission is the success flag; a failed query gives
        // false.
        return finished.first().first().toBool();
    }

    std::optional<NotificationRequest> pending(const QString &identifier) const
    {
        for (const NotificationRequest &request : center.pendingRequests()) {
            if (request.identifier == identifier)
                return request;
        }
        return std::nullopt;
    }

    QStringList pendingIds() const
    {
        // Sorted, so comparisons do not depend on the centre's order.
        QStringList ids = center.pendingRequestIdentifiers();
        ids.sort();
        return ids;
    }

    // A task the user both created and performs (TaskRow defaults), with only the author's term
    // set on kToday; the end defaults to 23:00, so it is never a whole-day term.
    void addOwnTask(const QString &uid, const QTime &begin, const QTime &end = QTime(23, 0))
    {
        TaskRow row;
        row.uid = uid;
        row.name = QStringLiteral("Task ") + uid;
        row.customerTermBegin = stored(kToday, begin);
        row.customerTermEnd = stored(kToday, end);
        addTask(row);
    }

    // A request no rebuild created, with a distant trigger, used to see which identifiers a
    // rebuild removes.
    static NotificationRequest foreign(const QString &identifier)
    {
        NotificationRequest request;
        request.identifier = identifier;
        request.body = QStringLiteral("kept or not");
        request.trigger = at(QDate(2030, 1, 1), QTime(9, 0));
        return request;
    }

    FakeUserNotificationCenter center;
    std::unique_ptr<SDLocalNotifications> reminders;
};

} // namespace

TEST_F(SDLocalNotificationsTest, RemovesTheOldRemindersBeforeAddingAndKeepsSpecialOnes)
{
    // gone-task has no row in Tasks, while Special-offer is expected to survive the rebuild.
    center.add(foreign(QStringLiteral("gone-task")));
    center.add(foreign(QStringLiteral("Special-offer")));
    center.add(foreign(QStringLiteral("A"))); // the same task, scheduled by an earlier rebuild
    // Lets the fake centre finish these adds before the task row is written and the rebuild runs.
    drainEvents();
    addOwnTask(QStringLiteral("A"), QTime(15, 0));

    ASSERT_TRUE(rebuild());

    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("A"), QStringLiteral("Special-offer") }));
    // A removal issued after the add would have taken the new request of A with it.
    const std::optional<NotificationRequest> a = pending(QStringLiteral("A"));
    ASSERT_TRUE(a);
    // 15:00 minus the 30-minute lead set in SetUp.
    EXPECT_EQ(a->trigger, at(kToday, QTime(14, 30)));
    QStringList removed;
    // removals() keeps one list per removal call; flattened, it shows A and gone-task removed and
    // Special-offer never named.
    for (const QStringList &call : center.removals())
        removed += call;
    removed.sort();
    EXPECT_EQ(removed, QStringList({ QStringLiteral("A"), QStringLiteral("gone-task") }));
}

// Every sync run ends in a rebuild on the GUI thread: what is already pending as it would be
// scheduled again is not touched, and only what changed is replaced.
TEST_F(SDLocalNotificationsTest, ARebuildTouchesOnlyTheRemindersThatChanged)
{
    addOwnTask(QStringLiteral("A"), QTime(15, 0));
    addOwnTask(QStringLiteral("B"), QTime(16, 0));
    addOwnTask(QStringLiteral("C"), QTime(17, 0));
    ASSERT_TRUE(rebuild());
    ASSERT_EQ(pendingIds(), QStringList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
    // Counts taken after the first rebuild; a second rebuild over unchanged rows must neither add
    // nor remove.
    const qsizetype addsBefore = center.addedRequests().size();
    const qsizetype removalsBefore = center.removals().size();

    ASSERT_TRUE(rebuild());
    EXPECT_EQ(center.addedRequests().size(), addsBefore);
    EXPECT_EQ(center.removals().size(), removalsBefore);

    // B moves, C loses its term: B is scheduled anew, C removed, A untouched.
    queue->sync([](Database &db) {
        ASSERT_TRUE(db.execute(QStringLiteral("UPDATE tasks SET customerTermBegin = ? WHERE uid = 'B'"),
                               { stored(kToday, QTime(18, 0)) }).ok());
        ASSERT_TRUE(db.execute(QStringLiteral("UPDATE tasks SET customerTermBegin = NULL, "
                                              "customerTermEnd = NULL WHERE uid = 'C'")).ok());
    });
    ASSERT_TRUE(rebuild());
    // Exactly one new add, for B; C gets only a removal.
    ASSERT_EQ(center.addedRequests().size(), addsBefore + 1);
    EXPECT_EQ(center.addedRequests().last().identifier, QStringLiteral("B"));
    QStringList removed;
    for (qsizetype i = removalsBefore; i < center.removals().size(); ++i)
        removed += center.removals()[i];
    removed.sort();
    // B shows up among the removals as well as the adds, because its old request had a different
    // trigger.
    EXPECT_EQ(removed, QStringList({ QStringLiteral("B"), QStringLiteral("C") }));
    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
    // B's new start of 18:00 minus the 30-minute lead.
    EXPECT_EQ(pending(QStringLiteral("B"))->trigger, at(kToday, QTime(17, 30)));
}

// Thousands of new reminders (a first sign-in) are handed over a few at a time between events;
// the rebuild is finished once the last is pending, and a wipe meanwhile stops the rest.
TEST_F(SDLocalNotificationsTest, ALargeRebuildIsHandedOverBetweenEventsAndAWipeStopsIt)
{
    // A slice of zero makes each hand-over carry a single request, so the test can look at the
    // rebuild between turns.
    reminders->setHandOverSliceForTesting(0);
    for (const char *uid : { "A", "B", "C" })
        addOwnTask(QString::fromLatin1(uid), QTime(15, 0));
    QSignalSpy finished(reminders.get(), &SDLocalNotifications::rebuildFinished);
    reminders->updateLocalNotifications();
    ASSERT_TRUE(waitUntil([&] { return !center.addedRequests().isEmpty(); }));
    // One per turn: the first is in, the rest are still to come, and the rebuild is not over.
    EXPECT_EQ(center.addedRequests().size(), 1);
    EXPECT_TRUE(finished.isEmpty());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));

    // The same again, wiped after the first hand-over.
    reminders->removeAllReminders();
    // Adds so far are counted so that the second round is measured on its own.
    const qsizetype before = center.addedRequests().size();
    finished.clear();
    reminders->updateLocalNotifications();
    ASSERT_TRUE(waitUntil([&] { return center.addedRequests().size() > before; }));
    // The wipe comes after exactly one new add; drainEvents then runs whatever turns would have
    // carried the rest.
    reminders->removeAllReminders();
    drainEvents();
    // Only that one add happened, the wipe took it away again, and the stopped rebuild never
    // reports finishing.
    EXPECT_EQ(center.addedRequests().size(), before + 1);
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(SDLocalNotificationsTest, LeadTimeOfEverySettingMovesTheFireMoment)
{
    struct Row
    {
        const char *name;
        int alarmsEnabled;
        QVariant remindersN;
        std::optional<QTime> fireAt; // none: no reminder
    };
    // The task starts at 15:00 wall-clock; now is 12:00.
    const Row rows[] = {
        { "disabled", 0, 0, std::nullopt },
        { "at the start", 1, 0, QTime(15, 0) },
        { "5 minutes", 2, 0, QTime(14, 55) },
        { "10 minutes", 3, 0, QTime(14, 50) },
        { "15 minutes", 4, 0, QTime(14, 45) },
        { "30 minutes", 5, 0, QTime(14, 30) },
        { "60 minutes", 6, 0, QTime(14, 0) },
        { "custom 45", 7, 45, QTime(14, 15) },
        { "custom 2.5", 7, 2.5, QTime(14, 57, 30) },
        { "custom unset", 7, QVariant(), QTime(15, 0) },
        { "custom beyond now: too late", 7, 181, std::nullopt },
    };
    // One task at 15:00 serves every row; each rebuild applies that row's settings, so the trigger
    // is 15:00 minus the lead, e.g. 2.5 minutes is 150 s, giving 14:57:30.
    addOwnTask(QStringLiteral("T"), QTime(15, 0));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setValue(row.alarmsEnabled, SETTINGS_KEY::alarmsEnabled);
        settings.setValue(row.remindersN, SETTINGS_KEY::remindersN);
        // In the 181-minute row the fire moment would be 11:59, before now at 12:00, so no
        // reminder is expected.
        ASSERT_TRUE(rebuild());
        const std::optional<NotificationRequest> request = pending(QStringLiteral("T"));
        ASSERT_EQ(request.has_value(), row.fireAt.has_value());
        if (row.fireAt) {
            EXPECT_EQ(request->trigger, at(kToday, *row.fireAt));
        }
    }
}

TEST_F(SDLocalNotificationsTest, ThresholdIsWallClockNowPlusLeadUnderEveryZone)
{
    struct Row
    {
        const char *zone;
    };
    const Row rows[] = { { "UTC" }, { "Europe/Berlin" }, { "Pacific/Kiritimati" },
        { "America/St_Johns" }, { "Pacific/Pago_Pago" } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.zone);
        const QTimeZone zone(row.zone);
        // Stops at once on a platform without this zone's data.
        ASSERT_TRUE(zone.isValid());
        clock.setTimeZone(zone);
        // Tasks are cleared for each zone, so a rebuild sees only that zone's four rows.
        exec(QStringLiteral("DELETE FROM Tasks"));
        // Stored terms are wall-clock readings: the threshold is the wall clock now + 30 min.
        const QDateTime threshold = clock.wallClockNow().addSecs(1800);
        const auto addAt = [&](const QString &uid, const QDateTime &begin) {
            TaskRow t;
            t.uid = uid;
            t.customerTermBegin = stored(begin.date(), begin.time());
            t.customerTermEnd = stored(begin.date(), begin.time().addSecs(3600));
            addTask(t);
        };
        // A start exactly at the threshold is reminded, one second earlier is not, a day later is,
        // and two hours earlier is long past.
        addAt(QStringLiteral("at-threshold"), threshold);
        addAt(QStringLiteral("second-before"), threshold.addSecs(-1));
        addAt(QStringLiteral("day-later"), threshold.addDays(1));
        addAt(QStringLiteral("past"), threshold.addSecs(-7200));

        ASSERT_TRUE(rebuild());
        EXPECT_EQ(pendingIds(),
            QStringList({ QStringLiteral("at-threshold"), QStringLiteral("day-later") }));
        const std::optional<NotificationRequest> first = pending(QStringLiteral("at-threshold"));
        ASSERT_TRUE(first);
        // With the 30-minute lead, the task at the threshold fires at the wall-clock now itself.
        EXPECT_EQ(first->trigger, NotificationDateComponents::fromDateTime(clock.wallClockNow()));
    }
}

TEST_F(SDLocalNotificationsTest, WholeDayTermsGetNoReminder)
{
    struct Row
    {
        const char *uid;
        QTime begin;
        std::optional<QTime> end; // none: NULL, which reads as now (12:00)
        bool reminded;
    };
    // Tomorrow, so that even a midnight start minus 30 minutes (23:30 today) lies after now at
    // 12:00.
    const QDate tomorrow = kToday.addDays(1);
    // Only 00:00:00 through 23:59:59 of one day counts as whole-day; one second less at either
    // end, or a NULL end, gets a reminder.
    const Row rows[] = {
        { "whole-day", QTime(0, 0), QTime(23, 59, 59), false },
        { "ends-a-second-early", QTime(0, 0), QTime(23, 59, 58), true },
        { "starts-later", QTime(0, 0, 1), QTime(23, 59, 59), true },
        { "null-end", QTime(0, 0), std::nullopt, true },
    };
    for (const Row &row : rows) {
        TaskRow t;
        t.uid = QString::fromLatin1(row.uid);
        t.customerTermBegin = stored(tomorrow, row.begin);
        if (row.end)
            t.customerTermEnd = stored(tomorrow, *row.end);
        addTask(t);
    }
    ASSERT_TRUE(rebuild());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.uid);
        const std::optional<NotificationRequest> request = pending(QString::fromLatin1(row.uid));
        ASSERT_EQ(request.has_value(), row.reminded);
        if (request) {
            // Midnight minus the lead time: the evening before.
            EXPECT_EQ(request->trigger,
                NotificationDateComponents::fromDateTime(
                    QDateTime(tomorrow, row.begin, Qt::UTC).addSecs(-1800)));
        }
    }
}

TEST_F(SDLocalNotificationsTest, StatusesAndRolesDecideWhichTasksAreReminded)
{
    enum class Term { Author, Performer, Both };
    struct Row
    {
        const char *uid;
        bool author;
        bool performer;
        bool existPerformer;
        int status;
        Term term;
        std::optional<QTime> fireAt;
    };
    // Author's term starts at 16:00, performer's at 18:00.
    const Row rows[] = {
        { "own-open", true, true, false, 0, Term::Author, QTime(15, 30) },
        { "own-no-performer", true, false, false, 4, Term::Author, QTime(15, 30) },
        { "own-completed", true, true, false, 1, Term::Author, std::nullopt },
        { "own-cancelled", true, true, false, 7, Term::Author, std::nullopt },
        { "own-ready", true, true, false, 5, Term::Author, QTime(15, 30) },
        { "own-rejected", true, true, false, 8, Term::Author, QTime(15, 30) },
        { "own-for-another", true, false, true, 0, Term::Author, std::nullopt },
        { "performed-with-term", false, true, true, 0, Term::Both, QTime(17, 30) },
        { "performed-author-term", false, true, true, 4, Term::Author, QTime(15, 30) },
        { "performed-completed", false, true, true, 1, Term::Performer, std::nullopt },
        { "performed-cancelled", false, true, true, 7, Term::Performer, std::nullopt },
        { "performed-ready", false, true, true, 5, Term::Performer, std::nullopt },
        { "performed-rejected", false, true, true, 8, Term::Author, std::nullopt },
        { "performed-paused", false, true, true, 6, Term::Performer, QTime(17, 30) },
        { "neither", false, false, true, 0, Term::Both, std::nullopt },
    };
    for (const Row &row : rows) {
        TaskRow t;
        t.uid = QString::fromLatin1(row.uid);
        t.customerIsCurrentUser = row.author;
        t.performerIsCurrentUser = row.performer;
        t.existPerformer = row.existPerformer;
        t.status = row.status;
        // Term picks the columns: anything but Performer fills the author's term (16:00–17:00),
        // anything but Author fills the performer's (18:00–19:00).
        if (row.term != Term::Performer) {
            t.customerTermBegin = stored(kToday, QTime(16, 0));
            t.customerTermEnd = stored(kToday, QTime(17, 0));
        }
        if (row.term != Term::Author) {
            t.termBegin = stored(kToday, QTime(18, 0));
            t.termEnd = stored(kToday, QTime(19, 0));
        }
        addTask(t);
    }
    // The performer's term, once present, rules even when it has passed and the author's
    // has not.
    TaskRow passed;
    // The performer's term at 9:00 is already before noon, while the author's at 16:00 still lies
    // ahead.
    passed.uid = QStringLiteral("performed-term-passed");
    passed.customerIsCurrentUser = false;
    passed.existPerformer = true;
    passed.termBegin = stored(kToday, QTime(9, 0));
    passed.termEnd = stored(kToday, QTime(10, 0));
    passed.customerTermBegin = stored(kToday, QTime(16, 0));
    passed.customerTermEnd = stored(kToday, QTime(17, 0));
    addTask(passed);

    ASSERT_TRUE(rebuild());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.uid);
        const std::optional<NotificationRequest> request = pending(QString::fromLatin1(row.uid));
        ASSERT_EQ(request.has_value(), row.fireAt.has_value());
        if (request) {
            EXPECT_EQ(request->trigger, at(kToday, *row.fireAt));
        }
    }
    // No reminder: the passed performer's term is used, not the author's later one.
    EXPECT_FALSE(pending(QStringLiteral("performed-term-passed")));
}

TEST_F(SDLocalNotificationsTest, DaylightSavingNightsHandOverTheWallClockComponents)
{
    const QTimeZone berlin("Europe/Berlin");
    clock.setTimeZone(berlin);
    // Now lies before both daylight-saving nights, so no row is in the past.
    clock.setNow(QDateTime(QDate(2024, 3, 20), QTime(12, 0), Qt::UTC));
    // With this setting every trigger is expected to equal the stored start itself.
    settings.setValue(SDAlarms::enabledInTime, SETTINGS_KEY::alarmsEnabled);
    struct Row
    {
        const char *uid;
        QDate date;
        QTime begin;
        QDateTime firesAt; // the instant Berlin's clock shows it (the centre's reading)
    };
    const Row rows[] = {
        // 02:30 does not exist on the spring-forward night: the first valid time after the gap.
        { "gap", QDate(2024, 3, 31), QTime(2, 30),
            QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC) },
        // 02:30 happens twice on the fall-back night: the first one, still in summer time.
        { "overlap", QDate(2024, 10, 27), QTime(2, 30),
            QDateTime(QDate(2024, 10, 27), QTime(0, 30), Qt::UTC) },
        { "after-gap", QDate(2024, 3, 31), QTime(9, 0),
            QDateTime(QDate(2024, 3, 31), QTime(7, 0), Qt::UTC) },
    };
    for (const Row &row : rows) {
        TaskRow t;
        t.uid = QString::fromLatin1(row.uid);
        t.customerTermBegin = stored(row.date, row.begin);
        t.customerTermEnd = stored(row.date, row.begin.addSecs(3600));
        addTask(t);
    }
    ASSERT_TRUE(rebuild());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.uid);
        const std::optional<NotificationRequest> request = pending(QString::fromLatin1(row.uid));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->trigger, at(row.date, row.begin));
        // nextInstant resolves the components in Berlin after now; for after-gap, 09:00 at UTC+2
        // is 07:00 UTC.
        EXPECT_EQ(request->trigger.nextInstant(berlin, clock.now()), row.firesAt);
    }
}

TEST_F(SDLocalNotificationsTest, ZoneChangeKeepsWallClockComponentsAndMovesTheThreshold)
{
    // Now is 16:00 UTC. The task starts at 18:00 on the wall clock.
    clock.setNow(QDateTime(kToday, QTime(16, 0), Qt::UTC));
    addOwnTask(QStringLiteral("T"), QTime(18, 0));

    struct Row
    {
        const char *zone;
        bool reminded; // the wall clock there has not passed 17:30 yet
    };
    const Row rows[] = {
        { "Europe/Berlin", true }, // 17:00 local
        { "America/New_York", true }, // 11:00 local
        { "Asia/Tokyo", false }, // 01:00 the next day
        { "Europe/Berlin", true },
    };
    // Only the zone changes, never the instant: the trigger stays 17:30 wall-clock, and the zone
    // decides only whether 17:30 today has passed. The last Berlin row shows the reminder coming
    // back after Tokyo dropped it.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.zone);
        clock.setTimeZone(QTimeZone(row.zone));
        ASSERT_TRUE(rebuild());
        const std::optional<NotificationRequest> request = pending(QStringLiteral("T"));
        ASSERT_EQ(request.has_value(), row.reminded);
        if (request) {
            EXPECT_EQ(request->trigger, at(kToday, QTime(17, 30)));
        }
    }
}

TEST_F(SDLocalNotificationsTest, ClickCarriesTheTaskUid)
{
    RecordingDelegate delegate;
    // The delegate is a local, so it is detached at the end of the test before it goes out of
    // scope.
    center.setDelegate(&delegate);
    addOwnTask(QStringLiteral("6F1C2A90-1111-4D2B-9C3E-ABCDEF012345"), QTime(15, 0));
    ASSERT_TRUE(rebuild());

    ASSERT_TRUE(center.click(QStringLiteral("6F1C2A90-1111-4D2B-9C3E-ABCDEF012345")));
    ASSERT_EQ(delegate.clicked.size(), 1);
    const NotificationRequest &clicked = delegate.clicked.first();
    // The click's request carries only the uid in userInfo, the name from addOwnTask as body, an
    // empty title and sound on.
    EXPECT_EQ(clicked.userInfo,
        QVariantMap(
            { { QStringLiteral("uid"), QStringLiteral("6F1C2A90-1111-4D2B-9C3E-ABCDEF012345") } }));
    EXPECT_EQ(clicked.body, QStringLiteral("Task 6F1C2A90-1111-4D2B-9C3E-ABCDEF012345"));
    EXPECT_TRUE(clicked.title.isEmpty());
    EXPECT_TRUE(clicked.sound);
    center.setDelegate(nullptr);
}

TEST_F(SDLocalNotificationsTest, FailedQueryKeepsTheScheduledReminders)
{
    addOwnTask(QStringLiteral("A"), QTime(15, 0));
    ASSERT_TRUE(rebuild());
    const int removalsBefore = static_cast<int>(center.removals().size());
    const int addsBefore = static_cast<int>(center.addedRequests().size());

    // Renaming the table makes the rebuild's query fail while the database itself stays usable.
    exec(QStringLiteral("ALTER TABLE Tasks RENAME TO TasksElsewhere"));
    EXPECT_FALSE(rebuild());

    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("A") }));
    // A failed rebuild leaves the earlier reminder pending and makes no removal or add call.
    EXPECT_EQ(center.removals().size(), removalsBefore);
    EXPECT_EQ(center.addedRequests().size(), addsBefore);
}

TEST_F(SDLocalNotificationsTest, DisabledRemovesRemindersAndAddsNone)
{
    center.add(foreign(QStringLiteral("Special")));
    addOwnTask(QStringLiteral("A"), QTime(15, 0));
    ASSERT_TRUE(rebuild());
    ASSERT_EQ(pendingIds(), QStringList({ QStringLiteral("A"), QStringLiteral("Special") }));

    // Disabling removes the task's reminder and keeps Special, as the first test keeps
    // Special-offer.
    settings.setValue(SDAlarms::disabled, SETTINGS_KEY::alarmsEnabled);
    const int addsBefore = static_cast<int>(center.addedRequests().size());
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("Special") }));
    EXPECT_EQ(center.addedRequests().size(), addsBefore);
}

TEST_F(SDLocalNotificationsTest, WipeRemovesRemindersAndDropsARebuildUnderWay)
{
    center.add(foreign(QStringLiteral("xSpecialx")));
    addOwnTask(QStringLiteral("A"), QTime(15, 0));
    addOwnTask(QStringLiteral("B"), QTime(16, 0));
    ASSERT_TRUE(rebuild());
    ASSERT_EQ(pendingIds().size(), 3);

    reminders->removeAllReminders();
    // Checked without waiting, so the wipe's removals are expected to take effect at once.
    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("xSpecialx") }));

    // A rebuild asked for before the wipe must not bring the old account's reminders back.
    QSignalSpy finished(reminders.get(), &SDLocalNotifications::rebuildFinished);
    reminders->updateLocalNotifications();
    reminders->removeAllReminders();
    exec(QStringLiteral("DELETE FROM Tasks"));
    reminders->updateLocalNotifications();
    ASSERT_TRUE(finished.wait(10000));
    drainEvents();
    // The rebuild requested before the wipe never reports; only the later one finishes, with no
    // tasks left to add.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("xSpecialx") }));
}

TEST_F(SDLocalNotificationsTest, RefusedRequestsLeaveTheOthersScheduled)
{
    addOwnTask(QStringLiteral("A"), QTime(15, 0));
    addOwnTask(QStringLiteral("B"), QTime(16, 0));
    ASSERT_TRUE(rebuild());
    // From here on the fake centre refuses every add with this error.
    center.setAddError(Error::invalid(QStringLiteral("not authorised")));
    addOwnTask(QStringLiteral("C"), QTime(17, 0));
    // Every add is refused now: the rebuild still ends, and nothing crashes or retries. A and B,
    // pending as they would be scheduled again, are not handed over again, so they stay.
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(pendingIds(), QStringList({ QStringLiteral("A"), QStringLiteral("B") }));
    // C was handed over and recorded as an add, yet it is not pending because the add was refused.
    EXPECT_EQ(center.addedRequests().last().identifier, QStringLiteral("C"));
    center.setAddError(std::nullopt);
    // With adds accepted again, C, still not pending, is handed over and joins A and B.
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(pendingIds(),
        QStringList({ QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
}
