/*
 * Tests how a finished occurrence of a repeating task rolls on. createNextSeriesTask moves the
 * stored task's term to the rule's next occurrence and resets it to not begun. It also stores a
 * copy without the rule that keeps the finished state, the subtasks and a copy of each downloaded
 * attachment. The fixture fixes the user's wall clock in a zone, stores a repeating task, sets a
 * finished status and calls createNextSeriesTask on the shared queue and folder, then reads the
 * results back from the database. Cases cover each rule kind, the rule's end, rules that give no
 * date, and failing writes that must leave tables, object, folders and cache untouched.
 */
#include "Core/Database/Database.h"
#include "Core/Task/SDSeriesDTO.h"
#include "Core/Task/Task.h"

#include "Core/Records/LogCapture.h"
#include "TaskTestSupport.h"

#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// Each table-driven test runs in every zone here, UTC plus one zone west and one east of it, so
// the expected terms must not depend on the user's offset.
const char *const kZones[] = { "UTC", "America/Los_Angeles", "Asia/Tokyo" };

// Builds a rule in one expression by handing a fresh SDSeriesDTO to fill, so rules can sit inside
// the brace-initialised case tables.
SDSeriesDTO dto(const std::function<void(SDSeriesDTO &)> &fill)
{
    SDSeriesDTO d;
    fill(d);
    return d;
}

class TaskNextOccurrenceTest : public TaskTest
{
protected:
    // The user's clock reads `wall` in `zone`.
    void wallClock(const QDateTime &wall, const char *zone)
    {
        // The date and time fields of wall are read again in zone, so one utc(...) figure stands
        // for the same local reading in each zone; the assertion checks that the clock then
        // reports that reading.
        const QTimeZone tz(zone);
        clock.setTimeZone(tz);
        clock.setNow(QDateTime(wall.date(), wall.time(), tz));
        installServices();
        ASSERT_EQ(clock.wallClockNow(), wall);
    }

    // A stored repeating task of the user with the rule and performer term.
    Task recurring(const QString &uid, const SDSeriesDTO &rule, const QDateTime &begin,
        const QDateTime &end, const std::optional<QDateTime> &seriesEnd = std::nullopt)
    {
        // Returns what store gives back, so callers work with the task as stored rather than the
        // local draft.
        Task t = task(uid);
        t.setPerformerEmail(kMe);
        t.setSeriesDto(rule);
        t.setSeriesEnd(seriesEnd);
        t.setTerm(begin, end);
        return store(t);
    }

    bool next(Task &t, TASK_STATUS finished = TASK_STATUS::COMPLETED)
    {
        // The status is only set on the object; the tests later read the kept copy's finished
        // status from the table, so createNextSeriesTask must write it.
        t.setStatus(finished);
        return t.createNextSeriesTask(*queue, *folder);
    }

    std::optional<Task> keptCopyOf(const QString &uid)
    {
        // Finds the kept copy by what the tests expect of it: another uid, no rule (seriesType 0),
        // the name "Task " followed by uid, and no parent; the null QVariant makes the parentUid
        // is ? test match NULL.
        return Task::fetchOne(*queue,
            QStringLiteral("select * from Tasks where uid <> ? and seriesType = 0 and "
                           "name = ? and parentUid is ?"),
            { uid, QStringLiteral("Task ") + uid, QVariant() });
    }

    // Every row of the table, for "nothing changed" checks.
    QStringList snapshot()
    {
        // Collects every row of Tasks, files and TaskFiles as cell text joined by '|', so a
        // difference between two snapshots shows a change to those tables.
        QStringList out;
        queue->sync([&](Database &db) {
            for (const char *table : { "Tasks", "files", "TaskFiles" })
                (void)db.forEach(QStringLiteral("select * from ") + QLatin1String(table), {},
                    [&](const Row &row) {
                        QStringList cells;
                        for (const QVariant &v : row.values())
                            cells << v.toString();
                        out << cells.join(QLatin1Char('|'));
                        return true;
                    });
        });
        return out;
    }
};

} // namespace

// Each case gives a rule, the finished term, the clock reading and the term expected next, checked
// on the object, the stored row and the kept copy.
TEST_F(TaskNextOccurrenceTest, EachRuleMovesTheTermToItsNextOccurrence)
{
    using W = VLTaskSeriesWeek;
    using WD = VLTaskSeriesWeekDay;
    struct Case
    {
        const char *name;
        SDSeriesDTO rule;
        QDateTime begin, end, now;
        QDateTime wantBegin, wantEnd;
    };
    // Worked cases: every 2 days from the 4th at 9:00, finished on the 5th at 12:00, gives the 6th
    // at 9:00; daily from the 2nd skips to the 6th because the 5th at 9:00 is already past; the
    // 31st clamps to a leap February's 29th and returns to the 31st in March; every month from a
    // 31st, finished in April, gives the 30th rather than a day shortened by February.
    const std::vector<Case> cases = {
        { "daily every 2 days from yesterday",
            dto([](auto &d) { d.setAfterCount(2, VLTaskSeriesAfterType::EveryDay); }),
            utc(2024, 3, 4, 9), utc(2024, 3, 4, 10), utc(2024, 3, 5, 12), utc(2024, 3, 6, 9),
            utc(2024, 3, 6, 10) },
        { "daily, overdue three days, skips to tomorrow",
            dto([](auto &d) { d.setAfterCount(1, VLTaskSeriesAfterType::EveryDay); }),
            utc(2024, 3, 2, 9), utc(2024, 3, 2, 10), utc(2024, 3, 5, 12), utc(2024, 3, 6, 9),
            utc(2024, 3, 6, 10) },
        { "weekly every 2 weeks Mon and Fri, from Monday",
            dto([](auto &d) { d.setWeekCount(2, W::Mon | W::Fri); }), utc(2024, 3, 4, 9),
            utc(2024, 3, 4, 10), utc(2024, 3, 4, 12), utc(2024, 3, 8, 9), utc(2024, 3, 8, 10) },
        { "weekly every 2 weeks Mon and Fri, from that Friday",
            dto([](auto &d) { d.setWeekCount(2, W::Mon | W::Fri); }), utc(2024, 3, 8, 9),
            utc(2024, 3, 8, 10), utc(2024, 3, 8, 12), utc(2024, 3, 18, 9), utc(2024, 3, 18, 10) },
        { "weekly on its own weekday", dto([](auto &d) { d.setWeekCount(1, W::Tue); }),
            utc(2024, 3, 5, 9), utc(2024, 3, 5, 10), utc(2024, 3, 5, 12), utc(2024, 3, 12, 9),
            utc(2024, 3, 12, 10) },
        { "every 3 weeks on its own weekday", dto([](auto &d) { d.setWeekCount(3, W::Tue); }),
            utc(2024, 3, 5, 9), utc(2024, 3, 5, 10), utc(2024, 3, 5, 12), utc(2024, 3, 26, 9),
            utc(2024, 3, 26, 10) },
        { "monthly on the 31st into February", dto([](auto &d) { d.setMonthCount(1, 31); }),
            utc(2024, 1, 31, 9), utc(2024, 1, 31, 10), utc(2024, 1, 31, 12), utc(2024, 2, 29, 9),
            utc(2024, 2, 29, 10) },
        { "monthly on the 31st back to March", dto([](auto &d) { d.setMonthCount(1, 31); }),
            utc(2023, 2, 28, 9), utc(2023, 2, 28, 10), utc(2023, 2, 28, 12), utc(2023, 3, 31, 9),
            utc(2023, 3, 31, 10) },
        { "monthly on the last Friday",
            dto([](auto &d) { d.setMonthCount(1, VLTaskSeriesWeekType::WeekLast, WD::Fri); }),
            utc(2024, 1, 26, 9), utc(2024, 1, 26, 10), utc(2024, 1, 26, 12), utc(2024, 2, 23, 9),
            utc(2024, 2, 23, 10) },
        { "monthly on the second Tuesday",
            dto([](auto &d) { d.setMonthCount(1, VLTaskSeriesWeekType::Week2, WD::Tue); }),
            utc(2024, 3, 12, 9), utc(2024, 3, 12, 10), utc(2024, 3, 12, 12), utc(2024, 4, 9, 9),
            utc(2024, 4, 9, 10) },
        { "yearly on 29 February in a common year",
            dto([](auto &d) { d.setYearMonth(VLTaskSeriesMonth::Feb, 29); }), utc(2024, 2, 29, 9),
            utc(2024, 2, 29, 10), utc(2024, 2, 29, 12), utc(2025, 2, 28, 9), utc(2025, 2, 28, 10) },
        { "yearly in March from January",
            dto([](auto &d) { d.setYearMonth(VLTaskSeriesMonth::Mar, 10); }), utc(2024, 1, 15, 9),
            utc(2024, 1, 15, 10), utc(2024, 1, 15, 12), utc(2025, 3, 10, 9), utc(2025, 3, 10, 10) },
        { "every month from 31 January completed in April does not drift",
            dto([](auto &d) { d.setAfterCount(1, VLTaskSeriesAfterType::EveryMonth); }),
            utc(2024, 1, 31, 9), utc(2024, 1, 31, 10), utc(2024, 4, 15, 12), utc(2024, 4, 30, 9),
            utc(2024, 4, 30, 10) },
    };
    // n gives every task its own uid (R1, R2, ...) across zones and cases, since the table is not
    // cleared between iterations and keptCopyOf matches by name.
    int n = 0;
    for (const char *zone : kZones) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            wallClock(c.now, zone);
            const QString uid = QStringLiteral("R%1").arg(++n);
            Task t = recurring(uid, c.rule, c.begin, c.end);
            // Afterwards the object and the stored row carry the new term and NOT_BEGIN, while the
            // kept copy holds the old begin and the COMPLETED status that next set.
            ASSERT_TRUE(next(t));
            EXPECT_EQ(t.termBegin(), c.wantBegin);
            EXPECT_EQ(t.termEnd(), c.wantEnd);
            const Task stored = load(uid);
            EXPECT_EQ(stored.termBegin(), c.wantBegin);
            EXPECT_EQ(stored.termEnd(), c.wantEnd);
            EXPECT_EQ(stored.status(), TASK_STATUS::NOT_BEGIN);
            const std::optional<Task> kept = keptCopyOf(uid);
            ASSERT_TRUE(kept.has_value());
            EXPECT_EQ(kept->termBegin(), c.begin);
            EXPECT_EQ(kept->status(), TASK_STATUS::COMPLETED);
        }
    }
}

TEST_F(TaskNextOccurrenceTest, TheFinishedOccurrenceKeepsItsStateAndTheTaskStartsAgain)
{
    // Tables and sink are emptied for each zone because this test finds the kept copy as the only
    // row that is not T or a subtask.
    for (const char *zone : kZones) {
        SCOPED_TRACE(zone);
        exec(QStringLiteral("delete from Tasks"));
        exec(QStringLiteral("delete from TaskFiles"));
        exec(QStringLiteral("delete from files"));
        sink.calls.clear();
        sink.addedTasks.clear();
        wallClock(utc(2024, 3, 5, 12), zone);

        // The third argument is orderNew; the kept copy sits one below the task in each ordering
        // field: orderNew 5 gives 4, order 6 gives 5 and customerOrder 4 gives 3.
        Task t = task(QStringLiteral("T"), QStringLiteral("PARENT"), 5.0);
        t.setPerformerEmail(kMe);
        t.setSeriesDto(dto([](auto &d) { d.setAfterCount(1, VLTaskSeriesAfterType::EveryDay); }));
        t.setTerm(utc(2024, 3, 5, 9), utc(2024, 3, 5, 10));
        // Each checklist item starts with a 1 or 0 flag; the moved task gets every flag set to 0,
        // while the kept copy keeps them as they are.
        t.setCheckList(QStringLiteral("1\none\n\n0\ntwo\n\n1\nthree"));
        t.setTime(1200);
        t.setPlan(3600);
        t.setSharedAccess(QStringLiteral("a@b..c@d"));
        t.setIsReaded(true);
        t.setCustomerOrder(4);
        t.setOrder(6);
        // Subtask counters are set to non-zero values so the moved task can be seen to reset them
        // to zero.
        t.setNotCompletedSubtasksCount(2);
        t.setExistUnreadNotCompletedSubtasks(true);
        t.setCompletedSubtasksCount(1);
        t = store(t);
        store(task(QStringLiteral("SUB1"), QStringLiteral("T")));
        store(task(QStringLiteral("SUB2"), QStringLiteral("T")));
        attach(QStringLiteral("T"), QStringLiteral("F1"), QStringLiteral("plan.pdf"));
        // Never downloaded: the kept occurrence goes without it, and says so.
        attach(QStringLiteral("T"), QStringLiteral("F2"), QStringLiteral("never.pdf"), false);
        // Caching T makes the sink report node updates; the calls are cleared afterwards so only
        // those made by createNextSeriesTask are checked.
        sink.cache(QStringLiteral("T"));
        // Any finished status starts the next occurrence; here it is CANCELLED, and the kept copy
        // must keep it.
        t.setStatus(TASK_STATUS::CANCELLED);
        sink.calls.clear();

        // leftOut receives the names of attachments the kept copy could not take; only the
        // never-downloaded one is expected.
        QStringList leftOut;
        ASSERT_TRUE(t.createNextSeriesTask(*queue, *folder, &leftOut));
        EXPECT_EQ(leftOut, QStringList { QStringLiteral("never.pdf") });
        const Task moved = load(QStringLiteral("T"));
        EXPECT_EQ(moved.termBegin(), utc(2024, 3, 6, 9));
        EXPECT_EQ(moved.customerTermBegin(), utc(2024, 3, 6, 9))
            << "the author's term follows for the author";
        // ordinalDayInEra follows the day of the new begin, as calcOrigDay computes it.
        EXPECT_EQ(moved.ordinalDayInEra(), Task::calcOrigDay(utc(2024, 3, 6)));
        EXPECT_EQ(moved.status(), TASK_STATUS::NOT_BEGIN);
        EXPECT_EQ(moved.checkList(), QStringLiteral("0\none\n\n0\ntwo\n\n0\nthree"));
        // Spent time is cleared while the plan stays; seriesType 1 is the kind this daily rule
        // stores.
        EXPECT_FALSE(moved.time().has_value());
        EXPECT_EQ(moved.plan(), 3600);
        EXPECT_EQ(moved.seriesType(), 1);
        EXPECT_EQ(moved.notCompletedSubtasksCount(), 0);
        EXPECT_FALSE(moved.existUnreadNotCompletedSubtasks());
        EXPECT_EQ(moved.completedSubtasksCount(), 0);
        // A usn of 0 is expected on every row this call writes: the moved task, the kept copy and
        // both subtasks.
        EXPECT_EQ(moved.usn(), 0);
        EXPECT_EQ(fileUidsOf(QStringLiteral("T")),
            (QStringList { QStringLiteral("F2"), QStringLiteral("F1") })) << "ordered by file name";

        // The kept copy has a new uid, so it is found as the one row that is neither T nor a
        // subtask.
        const std::optional<Task> kept = Task::fetchOne(
            *queue, QStringLiteral("select * from Tasks where uid not in ('T', 'SUB1', 'SUB2')"));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->status(), TASK_STATUS::CANCELLED);
        EXPECT_EQ(kept->seriesType(), 0);
        EXPECT_EQ(kept->termBegin(), utc(2024, 3, 5, 9));
        EXPECT_EQ(kept->termEnd(), utc(2024, 3, 5, 10));
        EXPECT_EQ(kept->checkList(), QStringLiteral("1\none\n\n0\ntwo\n\n1\nthree"));
        EXPECT_EQ(kept->time(), 1200);
        EXPECT_EQ(kept->plan(), 3600);
        EXPECT_EQ(kept->performerEmail(), kMe);
        EXPECT_EQ(kept->sharedAccess(), QStringLiteral("a@b..c@d"));
        EXPECT_TRUE(kept->isReaded());
        EXPECT_EQ(kept->parentUid(), QStringLiteral("PARENT"));
        EXPECT_EQ(kept->orderNew(), 4.0);
        EXPECT_EQ(kept->order(), 5);
        EXPECT_EQ(kept->customerOrder(), 3);
        EXPECT_EQ(kept->usn(), 0);

        for (const QString &sub : { QStringLiteral("SUB1"), QStringLiteral("SUB2") }) {
            const Task s = load(sub);
            // The subtasks move to the kept copy, so they stay with the finished occurrence, and
            // each move raises parentUidUsn.
            EXPECT_EQ(s.parentUid(), kept->uid());
            EXPECT_EQ(s.parentUidUsn(), 2) << "one for the first parent, one for the move";
            EXPECT_EQ(s.usn(), 0);
        }
        // The kept copy gets one attachment under a new uid whose bytes equal F1's; the
        // never-downloaded F2 stays only on T.
        const QStringList keptFiles = fileUidsOf(kept->uid());
        ASSERT_EQ(keptFiles.size(), 1);
        EXPECT_EQ(fileBytes(keptFiles.front(), QStringLiteral("plan.pdf")),
            fileBytes(QStringLiteral("F1"), QStringLiteral("plan.pdf")));

        // The cache hears of both only after the commit, and of nothing before it.
        EXPECT_EQ(sink.ops(), (QStringList { "addNewTask", "addNewTask" }));
        // addNewTask arrives for the moved task first, then for the kept copy.
        ASSERT_EQ(sink.addedTasks.size(), 2u);
        EXPECT_EQ(sink.addedTasks[0].uid(), QStringLiteral("T"));
        EXPECT_EQ(sink.addedTasks[1].uid(), kept->uid());
    }
}

// With the clock at the 5th 12:00 and a daily 9:00 term, the next begin is the 6th at 9:00; the
// rule's end is compared with now and with that begin, and an end equal to the begin still allows
// it.
TEST_F(TaskNextOccurrenceTest, TheRulesEndDecidesWhetherThereIsANextOccurrence)
{
    const SDSeriesDTO daily
        = dto([](auto &d) { d.setAfterCount(1, VLTaskSeriesAfterType::EveryDay); });
    struct Case
    {
        const char *name;
        QDateTime seriesEnd;
        bool made;
        bool ruleRemoved;
    };
    // An end already past drops the rule from the object (seriesType 0, seriesUsn one higher); an
    // end before the next begin keeps the rule; in neither case is anything written.
    const std::vector<Case> cases = {
        { "ended before now", utc(2024, 3, 5, 11, 59), false, true },
        { "ends before the next begin", utc(2024, 3, 6, 8, 59), false, false },
        { "ends exactly at the next begin", utc(2024, 3, 6, 9), true, false },
    };
    int n = 0;
    for (const char *zone : kZones) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            wallClock(utc(2024, 3, 5, 12), zone);
            const QString uid = QStringLiteral("E%1").arg(++n);
            Task t = recurring(uid, daily, utc(2024, 3, 5, 9), utc(2024, 3, 5, 10), c.seriesEnd);
            // The snapshot and seriesUsn are taken before the call so a refused occurrence can be
            // checked for writes and rule changes.
            const QStringList before = snapshot();
            const qint32 seriesUsn = t.seriesUsn();
            EXPECT_EQ(next(t), c.made);
            if (c.made) {
                EXPECT_EQ(load(uid).termBegin(), utc(2024, 3, 6, 9));
                continue;
            }
            EXPECT_EQ(snapshot(), before) << "nothing is written";
            EXPECT_EQ(t.seriesType(), c.ruleRemoved ? 0 : 1);
            EXPECT_EQ(t.seriesUsn(), c.ruleRemoved ? seriesUsn + 1 : seriesUsn);
            EXPECT_EQ(t.termBegin(), utc(2024, 3, 5, 9));
        }
    }
}

// A missing term or a rule that cannot give a date makes createNextSeriesTask return false without
// writing; the cases use kind 2 for weekly and 3 for monthly rules.
TEST_F(TaskNextOccurrenceTest, RulesThatGiveNoDateEndAtOnceAndChangeNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(Task &)> spoil;
    };
    const std::vector<Case> cases = {
        { "no term", [](Task &t) { t.setTerm(std::nullopt, std::nullopt); } },
        { "no rule", [](Task &t) { t.setSeriesType(0); } },
        { "a kind outside the enumeration", [](Task &t) { t.setSeriesType(5); } },
        { "a daily unit outside 1 to 4", [](Task &t) { t.setSeriesAfterType(0); } },
        { "an interval of 0", [](Task &t) { t.setSeriesAfterCount(0); } },
        { "a weekly rule without a weekday",
            [](Task &t) {
                t.setSeriesType(2);
                t.setSeriesWeekMon(false);
            } },
        { "a monthly weekday outside 1 to 7",
            [](Task &t) {
                t.setSeriesType(3);
                t.setSeriesMonthType(2);
                t.setSeriesMonthDayOfWeek(9);
            } },
    };
    // One zone is enough because no occurrence is produced.
    wallClock(utc(2024, 3, 5, 12), "Asia/Tokyo");
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Task t = task(QStringLiteral("N%1").arg(++n));
        // Each case starts from a valid daily rule on a past term and spoils one field.
        t.setSeriesDto(dto([](auto &d) { d.setAfterCount(1, VLTaskSeriesAfterType::EveryDay); }));
        t.setTerm(utc(2024, 3, 1, 9), utc(2024, 3, 1, 10));
        c.spoil(t);
        t = store(t);
        const QStringList before = snapshot();
        EXPECT_FALSE(next(t));
        EXPECT_EQ(snapshot(), before);
    }
}

// Each trigger aborts one write of createNextSeriesTask: inserting into Tasks, updating a
// parentUid, or inserting into TaskFiles. The call must then return false, leave tables, the
// object's column values, the folder's directories and the cache as they were, and log exactly one
// error.
TEST_F(TaskNextOccurrenceTest, AFailingStepRollsEverythingBack)
{
    struct Case
    {
        const char *name;
        const char *trigger;
    };
    const std::vector<Case> cases = {
        { "inserting the kept copy",
            "create trigger test_fail before insert on Tasks begin select raise(abort, 'refused by "
            "test'); end" },
        { "moving the subtasks",
            "create trigger test_fail before update of parentUid on Tasks begin select "
            "raise(abort, 'refused'); end" },
        { "linking the copied attachment",
            "create trigger test_fail before insert on TaskFiles begin select raise(abort, "
            "'refused'); end" },
    };
    for (const char *zone : { "UTC", "America/Los_Angeles" }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            // The previous case's trigger is dropped first, or it would refuse the setup writes
            // below.
            exec(QStringLiteral("drop trigger if exists test_fail"));
            // Only Tasks is emptied: the file and its TaskFiles link to uid T survive, so the
            // attachment is made once and reused as each case stores T again.
            exec(QStringLiteral("delete from Tasks"));
            wallClock(utc(2024, 3, 5, 12), zone);
            Task t = recurring(QStringLiteral("T"),
                dto([](auto &d) { d.setAfterCount(1, VLTaskSeriesAfterType::EveryDay); }),
                utc(2024, 3, 5, 9), utc(2024, 3, 5, 10));
            t.setCheckList(QStringLiteral("1\ndone"));
            t.setTime(300);
            // The checklist and time are written to the row so the kept copy would have state to
            // lose.
            Result<void> saved = queue->sync([&](Database &db) { return t.update(db); });
            ASSERT_TRUE(saved.ok());
            store(task(QStringLiteral("SUB-") + QString::fromLatin1(zone), QStringLiteral("T")));
            if (count(QStringLiteral("files")) == 0)
                attach(QStringLiteral("T"), QStringLiteral("F1"), QStringLiteral("a.txt"));
            sink.cache(QStringLiteral("T"));
            exec(QLatin1String(c.trigger));

            t.setStatus(TASK_STATUS::COMPLETED);
            sink.calls.clear();
            // The column values are captured after the status change, so a failed call must also
            // leave the in-memory task as it was, not only the tables.
            SDRecord::ColumnValues beforeObject;
            t.encode(beforeObject);
            const QStringList before = snapshot();
            // Directories under the folder root are listed so a copy made for the kept occurrence
            // and left behind would show up.
            const QStringList folders
                = QDir(folder->rootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            // LogCapture records log output from here on, to count the errors of the failed call.
            LogCapture log;

            EXPECT_FALSE(t.createNextSeriesTask(*queue, *folder));
            EXPECT_EQ(snapshot(), before);
            SDRecord::ColumnValues afterObject;
            t.encode(afterObject);
            EXPECT_EQ(afterObject.values(), beforeObject.values())
                << "the finished occurrence is not lost";
            EXPECT_EQ(
                QDir(folder->rootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders)
                << "no copied attachment stays behind";
            EXPECT_TRUE(sink.calls.empty()) << "the cache hears nothing";
            EXPECT_EQ(log.count(Log::Level::Error), 1);
        }
    }
}
