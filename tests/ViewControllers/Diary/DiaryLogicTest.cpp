// The planner's logic against a real database and task cache: the day it builds, the terms its
// drops and stretches write, who may write them, and the day, hours and time zone it follows.

#include "DiaryFixture.h"

#include "Core/Database/WorkerPools.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Records/KeptEdits.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/Utils/ColorUtils.h"

#include "support/HeldScreenWorker.h"

#include <QScopeGuard>

#include <future>
#include <thread>

namespace velmora::test {
namespace {

// Grid 09:00-20:00, 720 high: the time t (hours) lies at widget y (t - 9) x 60.
double yOf(double hours)
{
    return (hours - 9) * 60;
}

class DiaryLogicTest : public DiaryFixture
{
protected:
    QStringList blockUids(const DiaryLogic &l)
    {
        QStringList uids;
        for (const DiaryEntry &e : l.blocks())
            uids << e.uid;
        return uids;
    }
    QStringList allDayUids(const DiaryLogic &l)
    {
        QStringList uids;
        for (const DiaryEntry &e : l.allDayTasks())
            uids << e.uid;
        return uids;
    }
    QString term(const QString &uid)
    {
        return column(uid, "termBegin") + QStringLiteral(" - ") + column(uid, "termEnd");
    }
};

TEST_F(DiaryLogicTest, BuildsTheDayFromTheCacheSortedByBegin)
{
    insertTask(QStringLiteral("b"), utc(2026, 3, 2, 10, 30), utc(2026, 3, 2, 11, 30));
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    insertTask(QStringLiteral("day"), utc(2026, 3, 2, 0), utc(2026, 3, 2, 23, 59, 59));
    insertTask(QStringLiteral("tomorrow"), utc(2026, 3, 3, 10), utc(2026, 3, 3, 11));
    // Performed for a colleague: placed by the colleague's term.
    insertTask(QStringLiteral("theirs"), std::nullopt, std::nullopt,
        { { QStringLiteral("customerEmail"), QString::fromLatin1(kColleague) },
            { QStringLiteral("customerIsCurrentUser"), 0 },
            { QStringLiteral("customerTermBegin"), utc(2026, 3, 2, 14) },
            { QStringLiteral("customerTermEnd"), utc(2026, 3, 2, 15) } });
    loadCache();

    DiaryLogic &l = makeLogic(360);
    EXPECT_EQ(blockUids(l), (QStringList { "a", "b", "theirs" }));
    EXPECT_EQ(allDayUids(l), (QStringList { "day" }));
    // Q = 360 - 52 = 308: a and b share two columns; the colleague's task stands alone.
    EXPECT_EQ(l.block("a")->frame, QRectF(42, yOf(10) + 1, 150, 59));
    EXPECT_EQ(l.block("b")->frame, QRectF(194, yOf(10.5) + 1, 150, 59));
    EXPECT_EQ(l.block("theirs")->frame, QRectF(42, yOf(14) + 1, 306, 59));
    EXPECT_FALSE(l.block("theirs")->termBegin().has_value());
    EXPECT_EQ(l.block("a")->crossingCount, 2);
    EXPECT_EQ(l.block("b")->column, 1);
    EXPECT_EQ(l.block("theirs")->columns, 1);
    EXPECT_EQ(l.allDayTasks().front().frame, QRectF(10, 4, 340, 29));
}

TEST_F(DiaryLogicTest, ATaskMissingFromTheCacheShowsOnceTheCacheHasIt)
{
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    DiaryLogic &l = makeLogic();
    EXPECT_TRUE(l.blocks().empty());

    QSignalSpy rebuilt(&l, &DiaryLogic::dayRebuilt);
    loadCache(); // posts "updateTaskListRequest" on the fixture's centre
    ASSERT_TRUE(waitUntil([&] { return l.block(QStringLiteral("a")) != nullptr; }));
}

TEST_F(DiaryLogicTest, FollowsTheDatabase)
{
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    loadCache();
    DiaryLogic &l = makeLogic();
    ASSERT_NE(l.block("a"), nullptr);

    // Terms changed within the day, to the millisecond, the cache told nothing: the day's query
    // sees the change and the block follows. The performer's own term first, then a colleague's
    // task placed by its author's term.
    const QDateTime begin = utc(2026, 3, 2, 12).addMSecs(250);
    const QDateTime end = utc(2026, 3, 2, 13, 30).addMSecs(1);
    exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'a'"),
        { begin, end });
    cache->getUnsafeTaskData(QStringLiteral("a"))
        ->setTerm(begin, end, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return l.block("a") && l.block("a")->gridBegin() == begin; }));
    EXPECT_EQ(l.block("a")->gridEnd(), end);

    const QDateTime theirBegin = utc(2026, 3, 2, 15).addMSecs(1);
    exec(QStringLiteral("update Tasks set termBegin = null, termEnd = null, customerTermBegin = ?, "
                        "customerTermEnd = ?, customerEmail = ?, customerIsCurrentUser = 0 "
                        "where uid = 'a'"),
        { theirBegin, utc(2026, 3, 2, 16), QString::fromLatin1(kColleague) });
    cache->getUnsafeTaskData(QStringLiteral("a"))
        ->setTerm(std::nullopt, std::nullopt, theirBegin, utc(2026, 3, 2, 16), false);
    ASSERT_TRUE(
        waitUntil([&] { return l.block("a") && l.block("a")->gridBegin() == theirBegin; }));
    // Only the author's begin moves, by a millisecond.
    const QDateTime theirLaterBegin = theirBegin.addMSecs(1);
    exec(QStringLiteral("update Tasks set customerTermBegin = ? where uid = 'a'"),
        { theirLaterBegin });
    cache->getUnsafeTaskData(QStringLiteral("a"))
        ->setTerm(std::nullopt, std::nullopt, theirLaterBegin, utc(2026, 3, 2, 16), false);
    ASSERT_TRUE(waitUntil(
        [&] { return l.block("a") && l.block("a")->gridBegin() == theirLaterBegin; }));

    // A sync moving the task to another day: the planner rebuilds without it.
    exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ?, customerTermBegin = null, "
                        "customerTermEnd = null where uid = 'a'"),
        { utc(2026, 3, 4, 10), utc(2026, 3, 4, 11) });
    cache->getUnsafeTaskData(QStringLiteral("a"))
        ->setTerm(utc(2026, 3, 4, 10), utc(2026, 3, 4, 11), std::nullopt, std::nullopt, false);
    ASSERT_TRUE(waitUntil([&] { return l.blocks().empty(); }));
}

// What the day shows is built again only when what it is built from may have changed: the
// query delivering the rows of the day shown (the day queried again, the same working hours
// read again) or the markers read again with the colours they had build nothing; the cache, the
// rows or a marker's colour changing does.
TEST_F(DiaryLogicTest, TheDayIsBuiltAgainOnlyWhenItsInputChanged)
{
    struct Case
    {
        const char *name;
        std::function<void(DiaryLogic &)> action;
        bool built;
    };
    const std::vector<Case> cases {
        { "the day queried again", [](DiaryLogic &l) { l.fetchTasks(); }, false },
        { "the same working hours read again",
            [this](DiaryLogic &) { center.post(QString(NotificationName::updateDiary)); },
            false },
        { "a marker renamed, its colours as they were",
            [this](DiaryLogic &) {
                exec(QStringLiteral("update markers set name = 'Urgent' where uid = 'M1'"));
            },
            false },
        { "a marker's colour changed",
            [this](DiaryLogic &) {
                exec(QStringLiteral("update markers set backColor = '#00FF00' where uid = 'M1'"));
            },
            true },
        { "the cache reloaded", [this](DiaryLogic &) { loadCache(); }, true },
        { "a task renamed, its node told without a notice",
            [this](DiaryLogic &) {
                exec(QStringLiteral("update Tasks set name = 'Renamed' where uid = 'a'"));
                cache->getUnsafeTaskData(QStringLiteral("a"))->setName(QStringLiteral("Renamed"));
            },
            true },
    };
    exec(QStringLiteral("insert into markers (uid, name, creatorEmail, backColor) "
                        "values ('M1', 'Red', ?, '#FF0000')"),
        { QString::fromLatin1(kLogin) });
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11),
        { { QStringLiteral("markerUid"), QStringLiteral("M1") } });
    insertTask(QStringLiteral("b"), utc(2026, 3, 2, 12), utc(2026, 3, 2, 13));
    loadCache();
    // Until the workers (the markers' read among them) are done and their results handled.
    auto settle = [](DiaryLogic &l) {
        drainEvents();
        WorkerPools::shared().waitForDone();
        drainEvents();
        return waitForDay(l);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiaryLogic &l = makeLogic();
        ASSERT_TRUE(settle(l));
        const DiaryEntry *before = l.block(QStringLiteral("a"));
        ASSERT_NE(before, nullptr);
        QSignalSpy rebuilt(&l, &DiaryLogic::dayRebuilt);
        c.action(l);
        drainEvents();
        if (c.built) {
            ASSERT_TRUE(waitUntil([&] { return !rebuilt.isEmpty(); }));
        }
        ASSERT_TRUE(settle(l));
        EXPECT_EQ(rebuilt.count(), c.built ? 1 : 0);
        EXPECT_EQ(l.block(QStringLiteral("a")) == before, !c.built);
        EXPECT_EQ(blockUids(l), (QStringList { "a", "b" }));
        const DiaryEntry &a = *l.block(QStringLiteral("a"));
        EXPECT_EQ(a.name, cache->getUnsafeTaskData(QStringLiteral("a"))->getName());
        EXPECT_EQ(l.backColor(a),
            ColorUtils::colorFromHex(
                value(QStringLiteral("select backColor from markers where uid = 'M1'")).toString(),
                1.0));
        // The day holds the cache's strings, not copies of its own.
        EXPECT_EQ(a.uid.constData(),
            cache->getUnsafeTaskData(QStringLiteral("a"))->getUid().constData());
        logic.reset();
    }
}

// The query delivering while a build runs: that build read the rows before, and the day is
// built again from the rows delivered.
TEST_F(DiaryLogicTest, ADeliveryDuringABuildIsBuiltAfterIt)
{
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    insertTask(QStringLiteral("b"), utc(2026, 3, 3, 10), utc(2026, 3, 3, 11));
    loadCache();
    DiaryLogic &l = makeLogic();
    ASSERT_EQ(blockUids(l), QStringList { "a" });

    // One worker, held: the build asked for next waits until the delivery is in.
    QThreadPool *pool = &WorkerPools::shared().pool(WorkerPools::Kind::Database);
    const int threads = pool->maxThreadCount();
    std::promise<void> release;
    auto restore = qScopeGuard([&] {
        release.set_value();
        pool->setMaxThreadCount(threads);
    });
    pool->setMaxThreadCount(1);
    pool->start([held = release.get_future().share()] { held.wait(); });
    l.scheduleRebuild();
    drainEvents();
    ASSERT_TRUE(l.isBuilding());

    // b moves to the day shown, its node told without a notice.
    exec(QStringLiteral("update Tasks set termBegin = ?, termEnd = ? where uid = 'b'"),
        { utc(2026, 3, 2, 14), utc(2026, 3, 2, 15) });
    cache->getUnsafeTaskData(QStringLiteral("b"))
        ->setTerm(utc(2026, 3, 2, 14), utc(2026, 3, 2, 15), std::nullopt, std::nullopt, false);
    drainEvents();
    restore.dismiss();
    release.set_value();
    pool->setMaxThreadCount(threads);

    ASSERT_TRUE(waitUntil([&] { return l.block(QStringLiteral("b")) != nullptr; }));
    ASSERT_TRUE(waitForDay(l));
    EXPECT_EQ(blockUids(l), (QStringList { "a", "b" }));
}

// ---- drops ----

struct DropCase
{
    const char *name;
    QString text;
    bool allDay;
    double widgetY;
    std::optional<double> grabOffset;
    bool written;
    // uid -> expected term after the drop (unchanged terms for a refused drop)
    std::vector<std::pair<QString, QString>> terms;
    // What the user is told (the toast), in the interface language; none when nothing was
    // refused.
    const char *toldKey = nullptr;
};

// Each dropped task is written or refused on its own; what is refused is said.
TEST_F(DiaryLogicTest, DropsWriteOnlyTheUsersOwnExistingTasks)
{
    const QString unchangedA = QStringLiteral("2026-03-02 10:00:00 - 2026-03-02 11:00:00");
    const QString unchangedF = QStringLiteral("2026-03-02 10:00:00 - 2026-03-02 11:00:00");
    const DropCase cases[] {
        { "a task list row: half an hour above the drop point, its hour kept",
            QStringLiteral("a\n"), false, yOf(11.5), std::nullopt, true,
            { { "a", "2026-03-02 11:00:00 - 2026-03-02 12:00:00" } } },
        { "a block held 10 below its top", QStringLiteral("a"), false, yOf(13) + 10, 10.0, true,
            { { "a", "2026-03-02 13:00:00 - 2026-03-02 14:00:00" } } },
        { "a ten-minute block keeps its ten minutes", QStringLiteral("short"), false, yOf(14),
            0.0, true, { { "short", "2026-03-02 14:00:00 - 2026-03-02 14:10:00" } } },
        { "a point in time stays one", QStringLiteral("point"), false, yOf(11.5), std::nullopt,
            true, { { "point", "2026-03-02 11:00:00 - 2026-03-02 11:00:00" } } },
        { "an all-day task becomes a point in time", QStringLiteral("day"), false, yOf(16),
            std::nullopt, true, { { "day", "2026-03-02 15:30:00 - 2026-03-02 15:30:00" } } },
        { "two uids, one per line, move together", QStringLiteral("a\r\npoint\n"), false,
            yOf(12), std::nullopt, true,
            { { "a", "2026-03-02 11:30:00 - 2026-03-02 12:30:00" },
                { "point", "2026-03-02 11:30:00 - 2026-03-02 11:30:00" } } },
        { "close under the top: at least half an hour inside", QStringLiteral("a"), false, 10,
            std::nullopt, true, { { "a", "2026-03-02 09:00:00 - 2026-03-02 10:00:00" } } },
        { "a block dropped past the bottom keeps its top inside", QStringLiteral("a"), false,
            715, 0.0, true, { { "a", "2026-03-02 20:30:00 - 2026-03-02 21:30:00" } } },
        { "malformed lines are ignored", QStringLiteral("a\n../../etc/passwd\n' or 1=1 --\n"),
            false, yOf(11.5), std::nullopt, true,
            { { "a", "2026-03-02 11:00:00 - 2026-03-02 12:00:00" } } },
        { "onto the all-day strip: the whole day", QStringLiteral("a"), true, 0, std::nullopt,
            true, { { "a", "2026-03-02 00:00:00 - 2026-03-02 23:59:59" } } },
        { "a colleague's task is refused", QStringLiteral("foreign"), false, yOf(15),
            std::nullopt, false, { { "foreign", unchangedF } }, "STR_DIARY_NOT_YOURS" },
        { "with a colleague's task: the user's own moves, the colleague's is refused",
            QStringLiteral("a\nforeign"), false, yOf(15), std::nullopt, true,
            { { "a", "2026-03-02 14:30:00 - 2026-03-02 15:30:00" }, { "foreign", unchangedF } },
            "STR_DIARY_NOT_YOURS" },
        { "with a task deleted since it was listed: the others move, it is said to be gone",
            QStringLiteral("a\ngone"), false, yOf(15), std::nullopt, true,
            { { "a", "2026-03-02 14:30:00 - 2026-03-02 15:30:00" } }, "STR_EDIT_RECORD_GONE" },
        { "with the uid of something else (a board's card): the others move, nothing is said",
            QStringLiteral("a\nCARD-0001"), false, yOf(15), std::nullopt, true,
            { { "a", "2026-03-02 14:30:00 - 2026-03-02 15:30:00" } } },
        { "a board's card alone changes nothing and says nothing", QStringLiteral("CARD-0001"),
            false, yOf(15), std::nullopt, false, { { "a", unchangedA } } },
        { "a board's card onto the all-day strip changes nothing and says nothing",
            QStringLiteral("CARD-0001"), true, 0, std::nullopt, false, { { "a", unchangedA } } },
        { "text without uids changes nothing", QStringLiteral("hello world\n\n"), false,
            yOf(15), std::nullopt, false, { { "a", unchangedA } } },
        { "a foreign task onto the all-day strip is refused", QStringLiteral("foreign"), true,
            0, std::nullopt, false, { { "foreign", unchangedF } }, "STR_DIARY_NOT_YOURS" },
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("delete from Tasks"));
        insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
        insertTask(QStringLiteral("short"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 10, 10));
        insertTask(QStringLiteral("point"), utc(2026, 3, 2, 12), utc(2026, 3, 2, 12));
        insertTask(QStringLiteral("day"), utc(2026, 3, 2, 0), utc(2026, 3, 2, 23, 59, 59));
        insertForeignTask(QStringLiteral("foreign"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
        insertTask(QStringLiteral("gone"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
        loadCache();
        // Deleted while the cache still lists it, as a sync's removal does before the cache
        // hears of it.
        exec(QStringLiteral("delete from Tasks where uid = 'gone'"));
        DiaryLogic &l = makeLogic(360);
        const int syncsBefore = syncRequests;
        QStringList told;
        const auto toast = center.addObserver(QString(NotificationName::showToastNotification),
            [&](const Notification &n) { told << n.userInfo.value(kShowToastTitleKey).toString(); });

        const bool written = write(l, [&] {
            if (c.allDay)
                l.dropOnAllDay(c.text);
            else
                l.dropOnGrid(c.text, c.widgetY, c.grabOffset);
        });
        center.removeObserver(toast);
        EXPECT_EQ(written, c.written);
        if (c.toldKey) {
            EXPECT_EQ(told, QStringList { SDLocalization::localizedStringForKey(
                                QString::fromLatin1(c.toldKey)) });
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_EQ(value(QStringLiteral("select termUsn from Tasks where uid = 'foreign'")).toInt(),
            0);
        for (const auto &[uid, expected] : c.terms) {
            EXPECT_EQ(term(uid).toStdString(), expected.toStdString()) << uid.toStdString();
            if (written && uid != QStringLiteral("foreign")) {
                // Sent with the next sync, which the drop asks for.
                EXPECT_EQ(value(QStringLiteral("select usn from Tasks where uid = ?"), { uid })
                              .toInt(),
                    0);
                const auto node = cache->getUnsafeTaskData(uid);
                ASSERT_TRUE(node);
                EXPECT_EQ(node->getCellDataItem().termBegin->toString(Qt::ISODate).left(16),
                    expected.left(16).replace(' ', 'T'));
            }
        }
        EXPECT_EQ(syncRequests - syncsBefore, c.written ? 1 : 0);
        if (!c.written) {
            EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks where termUsn <> 0")).toInt(),
                0);
        }
        logic.reset();
    }
}

TEST_F(DiaryLogicTest, AMovedBlockRaisesTheTermCounterOncePerChangedField)
{
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    loadCache();
    DiaryLogic &l = makeLogic();
    ASSERT_TRUE(write(l, [&] { l.dropOnGrid(QStringLiteral("a"), yOf(10.5), 0.0); }));
    EXPECT_EQ(term(QStringLiteral("a")),
        QStringLiteral("2026-03-02 10:30:00 - 2026-03-02 11:30:00"));
    EXPECT_EQ(value(QStringLiteral("select termUsn from Tasks where uid = 'a'")).toInt(), 2);
    // The author's term follows the performer's for the user's own task.
    EXPECT_EQ(column(QStringLiteral("a"), "customerTermBegin"),
        QStringLiteral("2026-03-02 10:30:00"));
    ASSERT_TRUE(waitUntil([&] {
        const DiaryEntry *e = l.block(QStringLiteral("a"));
        return e && e->frame.top() == yOf(10.5) + 1;
    }));
}

// ---- stretches ----

TEST_F(DiaryLogicTest, StretchesWriteTheEdgesTheyMoved)
{
    struct Row
    {
        const char *name;
        const char *uid;
        double top;
        double bottom;
        bool bottomEdge;
        bool written;
        const char *term;
    };
    const Row rows[] {
        { "the top edge: begin and end from the edges", "a", yOf(9.5), yOf(11), false, true,
            "2026-03-02 09:30:00 - 2026-03-02 11:00:00" },
        { "the bottom edge keeps the stored begin", "a", yOf(9.75), yOf(11.5), true, true,
            "2026-03-02 10:00:00 - 2026-03-02 11:30:00" },
        { "the bottom edge of a block clamped at the top keeps the earlier begin", "early",
            yOf(9), yOf(10), true, true, "2026-03-02 07:00:00 - 2026-03-02 10:00:00" },
        { "the bottom edge of a task carried over from an earlier day keeps its hour, today",
            "overdue", yOf(15), yOf(16.5), true, true,
            "2026-03-02 15:00:00 - 2026-03-02 16:30:00" },
        { "the top edge keeps the stored end", "a", yOf(9.5), yOf(10.5), false, true,
            "2026-03-02 09:30:00 - 2026-03-02 11:00:00" },
        { "the top edge of a task running into tomorrow keeps its end there", "night",
            yOf(17), yOf(20), false, true, "2026-03-02 17:00:00 - 2026-03-03 02:00:00" },
        { "the top edge of a task carried over from an earlier day keeps its hour, today",
            "overdue", yOf(14.5), yOf(16.5), false, true,
            "2026-03-02 14:30:00 - 2026-03-02 16:00:00" },
        { "a block placed by the author's term takes its begin from the top edge", "theirs",
            yOf(14), yOf(15.5), true, true, "2026-03-02 14:00:00 - 2026-03-02 15:30:00" },
        { "an end before the begin is refused", "late", yOf(20.5), yOf(20.75), true, false,
            "2026-03-02 22:00:00 - 2026-03-02 23:00:00" },
        { "a colleague's task is refused", "foreign", yOf(10), yOf(12), false, false,
            "2026-03-02 10:00:00 - 2026-03-02 11:00:00" },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        exec(QStringLiteral("delete from Tasks"));
        insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
        insertTask(QStringLiteral("early"), utc(2026, 3, 2, 7), utc(2026, 3, 2, 9, 30));
        insertTask(QStringLiteral("late"), utc(2026, 3, 2, 22), utc(2026, 3, 2, 23));
        insertTask(QStringLiteral("overdue"), utc(2026, 2, 25, 15), utc(2026, 2, 25, 16));
        insertTask(QStringLiteral("night"), utc(2026, 3, 2, 18), utc(2026, 3, 3, 2));
        insertTask(QStringLiteral("theirs"), std::nullopt, std::nullopt,
            { { QStringLiteral("customerEmail"), QString::fromLatin1(kColleague) },
                { QStringLiteral("customerIsCurrentUser"), 0 },
                { QStringLiteral("customerTermBegin"), utc(2026, 3, 2, 14) },
                { QStringLiteral("customerTermEnd"), utc(2026, 3, 2, 15) } });
        insertForeignTask(QStringLiteral("foreign"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
        loadCache();
        DiaryLogic &l = makeLogic();
        const QString uid = QString::fromLatin1(row.uid);
        const bool written = write(
            l, [&] { l.endStretch(uid, row.top, row.bottom, row.bottomEdge); });
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(term(uid).toStdString(), row.term);
        logic.reset();
    }
}

// A write the database fails: nothing changes, the day shows what is stored, and the user is
// told in the interface language (here Russian).
TEST_F(DiaryLogicTest, AFailedWriteSaysSoAndShowsWhatIsStored)
{
    struct Language
    {
        const QString before = SDLocalization::currentLocale();
        ~Language() { SDLocalization::setCurrentLocale(before); }
    } language;
    SDLocalization::setCurrentLocale(QStringLiteral("ru"));
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    loadCache();
    DiaryLogic &l = makeLogic();
    exec(QStringLiteral("create trigger fail_updates before update on Tasks "
                        "begin select raise(abort, 'disk I/O error'); end"));
    exec(QStringLiteral("create trigger fail_inserts before insert on Tasks "
                        "begin select raise(abort, 'disk I/O error'); end"));
    const QString notSaved = QStringLiteral(
        "Не удалось сохранить изменение. На экране показано то, что сохранено.");
    struct Row
    {
        const char *name;
        std::function<void()> action;
    };
    const Row rows[] {
        { "a moved block", [&] { l.dropOnGrid(QStringLiteral("a"), yOf(15), 0.0); } },
        { "a stretched block", [&] { l.endStretch(QStringLiteral("a"), yOf(9), yOf(11), false); } },
        { "a new task from the click menu", [&] { l.addNewTask(QStringLiteral("Call"), yOf(12)); } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy told(&l, &DiaryLogic::writeRefused);
        EXPECT_FALSE(write(l, row.action));
        ASSERT_EQ(told.count(), 1);
        EXPECT_EQ(told.first().first().toString(), notSaved);
        EXPECT_EQ(term(QStringLiteral("a")).toStdString(), "2026-03-02 10:00:00 - 2026-03-02 11:00:00");
        ASSERT_NE(l.block(QStringLiteral("a")), nullptr);
        EXPECT_EQ(l.block(QStringLiteral("a"))->frame.top(), yOf(10) + 1);
        EXPECT_EQ(cache->getUnsafeTaskData(QStringLiteral("a"))->getCellDataItem().termBegin,
            utc(2026, 3, 2, 10));
    }
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 1);
}

// ---- the day, the hours and the time zone ----

TEST_F(DiaryLogicTest, TheChosenDayFollowsTheCalendar)
{
    insertTask(QStringLiteral("today"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    insertTask(QStringLiteral("wednesday"), utc(2026, 3, 4, 12), utc(2026, 3, 4, 13));
    loadCache();
    DiaryLogic &l = makeLogic();
    EXPECT_EQ(blockUids(l), QStringList { "today" });
    EXPECT_TRUE(l.currentTimeLine().visible);

    // Not a date, or no date: nothing.
    center.post(QString(NotificationName::updateSelectionDate), {},
        { { QStringLiteral("date"), QStringLiteral("2026-03-04") } });
    center.post(QString(NotificationName::updateSelectionDate));
    drainEvents();
    EXPECT_EQ(l.day(), QDate(2026, 3, 2));

    center.post(QString(NotificationName::updateSelectionDate), {},
        makeUserInfo({ { SDNCInfoKey::date, utc(2026, 3, 4) } }));
    ASSERT_TRUE(waitUntil([&] { return l.day() == QDate(2026, 3, 4); }));
    ASSERT_TRUE(waitForDay(l));
    EXPECT_EQ(blockUids(l), QStringList { "wednesday" });
    // Another day: the line stays where it is, unseen.
    EXPECT_FALSE(l.currentTimeLine().visible);

    // The same instant again: the day is not emptied.
    center.post(QString(NotificationName::updateSelectionDate), {},
        makeUserInfo({ { SDNCInfoKey::date, utc(2026, 3, 4) } }));
    drainEvents();
    EXPECT_TRUE(l.hasDelivered());
    EXPECT_EQ(blockUids(l), QStringList { "wednesday" });
}

// A new working day from the server reaches the planner on the sync's thread.
TEST_F(DiaryLogicTest, AWorkingDayChangeRedrawsTheGrid)
{
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    loadCache();
    DiaryLogic &l = makeLogic();
    ASSERT_EQ(l.geometry().height(), 720);
    QSignalSpy grid(&l, &DiaryLogic::gridChanged);

    settings->setValue(QStringLiteral("08:00-17:00"), SETTINGS_KEY::cal_work_time);
    std::thread poster([this] { center.post(QString(NotificationName::updateDiary)); });
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return grid.count() > 0; }));
    ASSERT_TRUE(waitForDay(l));
    EXPECT_EQ(l.geometry().startHour(), 8);
    EXPECT_EQ(l.geometry().endHour(), 17);
    EXPECT_EQ(l.geometry().height(), 600);
    // 10:00 now lies two hours below the top.
    EXPECT_EQ(l.block("a")->frame.top(), 120 + 1);
    // 09:00 on an 08:00 grid: the line an hour below the top.
    EXPECT_EQ(l.currentTimeLine().widgetY, 60);
}

struct ZoneCase
{
    const char *zone;
    QDate day; // the wall-clock date at 2 March 2026 23:30 UTC
    std::optional<double> lineY; // widget y on the 09-20 grid, none outside the hours
};

// Today, the current-time line and a new task's time follow the user's wall clock, in every zone.
TEST_F(DiaryLogicTest, TodayAndTheLineFollowTheUsersTimeZone)
{
    const ZoneCase cases[] {
        { "UTC", QDate(2026, 3, 2), std::nullopt },
        { "Europe/Moscow", QDate(2026, 3, 3), std::nullopt }, // 02:30
        { "America/Los_Angeles", QDate(2026, 3, 2), (15.5 - 9) * 60 }, // 15:30
        { "Asia/Kolkata", QDate(2026, 3, 3), std::nullopt }, // 05:00
        { "Pacific/Honolulu", QDate(2026, 3, 2), (13.5 - 9) * 60 }, // 13:30
    };
    for (const ZoneCase &c : cases) {
        SCOPED_TRACE(c.zone);
        clock.setNow(utc(2026, 3, 2, 23, 30));
        clock.setTimeZone(QTimeZone(QByteArray(c.zone)));
        DiaryLogic &l = makeLogic();
        EXPECT_EQ(l.day(), c.day);
        EXPECT_EQ(l.currentTimeLine().visible, c.lineY.has_value());
        if (c.lineY) {
            EXPECT_EQ(l.currentTimeLine().widgetY, *c.lineY);
        }

        // A task made at the 11:00 row is at 11:00 on the wall clock, whatever the zone.
        QSignalSpy created(&l, &DiaryLogic::taskCreated);
        ASSERT_TRUE(write(l, [&] { l.addNewTask(QStringLiteral("Call"), yOf(11)); }));
        ASSERT_EQ(created.count(), 1);
        const QString uid = created.first().first().toString();
        EXPECT_EQ(term(uid), QDateTime(c.day, QTime(11, 0), QTimeZone::utc())
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                + QStringLiteral(" - ")
                + QDateTime(c.day, QTime(11, 0), QTimeZone::utc())
                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        logic.reset();
        exec(QStringLiteral("delete from Tasks"));
    }
}

// The time zone changes while the program runs: "updateDiary" places the line anew.
TEST_F(DiaryLogicTest, ATimeZoneChangeMovesTheLine)
{
    clock.setNow(utc(2026, 3, 2, 12));
    DiaryLogic &l = makeLogic();
    EXPECT_EQ(l.currentTimeLine().widgetY, yOf(12));
    clock.setTimeZone(QTimeZone(QByteArray("Europe/Berlin"))); // 13:00
    center.post(QString(NotificationName::updateDiary));
    ASSERT_TRUE(waitUntil([&] { return l.currentTimeLine().widgetY == yOf(13); }));
    EXPECT_TRUE(l.currentTimeLine().visible);

    // The 20-second tick moves it with the clock; outside the hours it hides.
    clock.advance(45 * 60);
    l.updateCurrentTimeLine();
    EXPECT_EQ(l.currentTimeLine().widgetY, yOf(13.75));
    clock.advance(8 * 3600);
    l.updateCurrentTimeLine();
    EXPECT_FALSE(l.currentTimeLine().visible);
}

// ---- the click menu's new task ----

TEST_F(DiaryLogicTest, ANewTaskFromTheClickMenu)
{
    DiaryLogic &l = makeLogic();
    QSignalSpy created(&l, &DiaryLogic::taskCreated);

    // Blanks only: nothing.
    l.addNewTask(QStringLiteral("   \n"), yOf(11));
    drainEvents();
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from Tasks")).toInt(), 0);

    ASSERT_TRUE(write(l, [&] { l.addNewTask(QStringLiteral("  Call the bank "), yOf(11.25)); }));
    ASSERT_EQ(created.count(), 1);
    const QString uid = created.first().first().toString();
    EXPECT_EQ(uid, uid.toUpper());
    EXPECT_EQ(value(QStringLiteral("select name from Tasks where uid = ?"), { uid }).toString(),
        QStringLiteral("  Call the bank "));
    EXPECT_EQ(term(uid), QStringLiteral("2026-03-02 11:15:00 - 2026-03-02 11:15:00"));
    EXPECT_EQ(column(uid, "customerEmail"), QString::fromLatin1(kLogin));
    EXPECT_EQ(column(uid, "performerEmail"), QString::fromLatin1(kLogin));
    EXPECT_EQ(value(QStringLiteral("select parentUid from Tasks where uid = ?"), { uid }),
        QVariant());
    EXPECT_EQ(syncRequests, 1);
    EXPECT_EQ(events, QStringList { "add_task|multi|multi" });
    ASSERT_TRUE(cache->getUnsafeTaskData(uid));
    ASSERT_TRUE(waitUntil([&] { return l.block(uid) != nullptr; }));

    // From the all-day strip: the whole day.
    created.clear();
    ASSERT_TRUE(write(l, [&] { l.addNewTask(QStringLiteral("Holiday"), std::nullopt); }));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(term(created.first().first().toString()),
        QStringLiteral("2026-03-02 00:00:00 - 2026-03-02 23:59:59"));
}

// A new task on its way to the database when a quit looks is named as its kept edit would be
// (the quit's question names it once), not counted as a change without a name.
TEST_F(DiaryLogicTest, ANewTaskOnItsWayIsNamedForTheQuit)
{
    DiaryLogic &l = makeLogic();
    QSignalSpy created(&l, &DiaryLogic::taskCreated);
    {
        HeldScreenWorker write(*queue, HeldScreenWorker::Hold::TheWorker);
        l.addNewTask(QStringLiteral("Call"), yOf(11));
        ASSERT_TRUE(waitUntil([&] { return write.reached(); }));
        const WriteDrain::Work pending = WriteDrain::shared().pendingWork();
        EXPECT_EQ(pending.named,
            QStringList {
                KeptEdits::describe(SDLoc::STR_KEPT_NEW_TASK(), QStringLiteral("Call")) });
        EXPECT_EQ(pending.unnamed, 0);
    }
    ASSERT_TRUE(waitUntil([&] { return created.count() == 1; }));
}

TEST_F(DiaryLogicTest, AHiddenPlannerWaitsAndQueriesAgainWhenShown)
{
    loadCache();
    DiaryLogic &l = makeLogic();
    l.setHidden(true);
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    loadCache();
    drainEvents();
    EXPECT_TRUE(l.blocks().empty());

    l.setHidden(false);
    ASSERT_TRUE(waitUntil([&] { return l.block(QStringLiteral("a")) != nullptr; }));
}

// At a launch the pane's showing starts the day's observation before the set-up's delayed first
// query comes: that query starts another only when it would watch another query.
TEST_F(DiaryLogicTest, TheDelayedFirstQueryLeavesTheWatchedDayAlone)
{
    insertTask(QStringLiteral("a"), utc(2026, 3, 2, 10), utc(2026, 3, 2, 11));
    loadCache();
    DiaryLogic &l = makeLogic();
    ASSERT_NE(l.block(QStringLiteral("a")), nullptr);

    // A query started clears the delivered mark at once, before any worker runs.
    l.fetchTasksUnlessWatched();
    EXPECT_TRUE(l.hasDelivered()) << "the day watched was queried again";

    // Another day chosen, its own query not started yet: the delayed one queries that day.
    l.setDatePerform(utc(2026, 3, 3, 12));
    l.fetchTasksUnlessWatched();
    EXPECT_FALSE(l.hasDelivered());
    ASSERT_TRUE(waitForDay(l));
    EXPECT_EQ(l.block(QStringLiteral("a")), nullptr);

    // An observation that could not be made watches nothing: the delayed query tries again.
    l.setDatePerform(utc(2026, 3, 2, 12));
    exec(QStringLiteral("ALTER TABLE Tasks RENAME TO TasksAway"));
    l.fetchTasks();
    drainEvents();
    WorkerPools::shared().waitForDone();
    drainEvents();
    EXPECT_FALSE(l.hasDelivered());
    exec(QStringLiteral("ALTER TABLE TasksAway RENAME TO Tasks"));
    l.fetchTasksUnlessWatched();
    ASSERT_TRUE(waitForDay(l));
    EXPECT_NE(l.block(QStringLiteral("a")), nullptr);
}

} // namespace
} // namespace velmora::test
