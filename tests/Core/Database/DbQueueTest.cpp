/*
 * Exercises the database queue against a real SQLite file in a temporary directory. It covers
 * bound values, the one-statement rule, storage-class round trips, transactions and savepoints,
 * re-entrant use, row observations, page-cache release, migrations and opening a file that is not
 * a database. Each fixture test opens its own queue and seeds two tasks ('A' first, 'B' second), a
 * Projects table whose trigger copies each new uid into log, and the log table itself. Observation
 * callbacks arrive through the event loop of the fixture's context object. So tests pump events
 * with waitUntil or drainEvents before reading counters.
 */
#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Migrator.h"
#include "Core/Database/TableDefinition.h"

#include "Core/Records/LogCapture.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

using namespace velmora;

namespace {

class DbQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh file, so no test sees rows written by another.
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        // The queue is held by unique_ptr, so the fixture owns it and it is destroyed with the
        // fixture.
        queue = std::move(opened.value());
        Result<void> made = queue->sync([](Database &db) {
            // The UNIQUE uid lets a test force a failing insert, and the trigger lets a Projects
            // write reach observers of log.
            return db.executeScript(QStringLiteral(
                "CREATE TABLE Tasks (id INTEGER PRIMARY KEY, uid TEXT UNIQUE, name TEXT, projectUid TEXT);"
                "CREATE TABLE Projects (id INTEGER PRIMARY KEY, uid TEXT, name TEXT);"
                "CREATE TABLE log (entry TEXT);"
                "CREATE TRIGGER t_log AFTER INSERT ON Projects BEGIN INSERT INTO log VALUES (NEW.uid); END;"
                "INSERT INTO Tasks (uid, name) VALUES ('A', 'first'), ('B', 'second');"));
        });
        ASSERT_TRUE(made.ok()) << made.error().detail.toStdString();
    }

    QStringList taskNames()
    {
        return queue->sync([](Database &db) {
            // Ordering by uid keeps the list stable, so ('A','B') always maps to index 0 and 1; a
            // failed fetch yields an empty list.
            return db.fetchStrings(QStringLiteral("SELECT name FROM Tasks ORDER BY uid")).valueOr({});
        });
    }

    // An observation of `sql` that counts its deliveries and keeps the last rows, once the
    // first delivery is in.
    struct Watch
    {
        int deliveries = 0;
        Rows last;
        ObservationHandle handle;
    };
    // The Watch lives on the heap so the raw pointer captured by the callback stays valid while
    // the unique_ptr is moved out to the caller.
    std::unique_ptr<Watch> watch(const QString &sql)
    {
        auto watch = std::make_unique<Watch>();
        Result<ObservationHandle> handle = queue->observe(sql, {}, &context,
            [w = watch.get()](const Rows &rows) {
                ++w->deliveries;
                w->last = rows;
            });
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function with a value.
        EXPECT_TRUE(handle.ok());
        if (handle.ok())
            watch->handle = std::move(handle.value());
        // The first delivery is asynchronous, so callers only get the watch back once the initial
        // rows have arrived and deliveries is 1.
        EXPECT_TRUE(test::waitUntil([&] { return watch->deliveries == 1; }));
        return watch;
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    // The context receives the queued deliveries; it is declared after queue, so it is destroyed
    // before the queue.
    QObject context;
};

} // namespace

TEST_F(DbQueueTest, BoundValuesNeverChangeWhatAStatementDoes)
{
    const QString hostile = QStringLiteral("X' OR '1'='1");
    queue->sync([&](Database &db) {
        // The quotes in the bound text stay data: no row has that uid, so the update touches 0
        // rows instead of every row.
        ASSERT_TRUE(db.execute(QStringLiteral("UPDATE Tasks SET name = 'hit' WHERE uid = ?"), {hostile}).ok());
        EXPECT_EQ(db.changes(), 0);
        ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM Tasks WHERE uid IN (SELECT value FROM json_each(?))"),
                               {QStringLiteral("[\"%1\"]").arg(QStringLiteral("X' OR '1'='1"))}).ok());
        EXPECT_EQ(db.changes(), 0);
    });
    EXPECT_EQ(taskNames(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(DbQueueTest, SecondStatementInOneQueryIsRefused)
{
    queue->sync([](Database &db) {
        // Two statements in one execute call are refused as a whole, so the first UPDATE is not
        // run either and both names survive.
        Result<void> r = db.execute(QStringLiteral("UPDATE Tasks SET name = 'x'; DELETE FROM Tasks"));
        EXPECT_FALSE(r.ok());
    });
    EXPECT_EQ(taskNames().size(), 2);
}

TEST_F(DbQueueTest, StorageClassesSurviveARoundTrip)
{
    queue->sync([](Database &db) {
        // Columns without a declared type have no affinity, so each value keeps the class it was
        // bound with, and the text "5" stays text.
        ASSERT_TRUE(db.execute(QStringLiteral("CREATE TABLE v (a, b, c, d, e)")).ok());
        ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO v VALUES (?, ?, ?, ?, ?)"),
                               {qint64(5000000000LL), 2.5, QStringLiteral("5"), QVariant(), QByteArray("\x01\x02", 2)}).ok());
        auto row = db.fetchOne(QStringLiteral("SELECT * FROM v"));
        ASSERT_TRUE(row.ok() && row->has_value());
        const Row &r = **row;
        EXPECT_EQ(r.value(0).typeId(), QMetaType::LongLong);
        EXPECT_EQ(r.value(1).typeId(), QMetaType::Double);
        EXPECT_EQ(r.value(2).typeId(), QMetaType::QString);
        EXPECT_FALSE(r.value(3).isValid());
        EXPECT_EQ(r.value(4).typeId(), QMetaType::QByteArray);
        // 5000000000 exceeds the int32 maximum of 2147483647, so int32 returns empty rather than a
        // truncated number.
        EXPECT_FALSE(r.int32(QStringLiteral("a")).has_value()) << "64-bit value must not pass as Int32";
        // Column c holds text, yet int32 converts the text "5" into 5.
        EXPECT_EQ(r.int32(QStringLiteral("c")), 5);
    });
}

TEST_F(DbQueueTest, FailedTransactionLeavesNothingBehind)
{
    // The UPDATE succeeds and the duplicate uid 'A' then fails, and the error result makes
    // inTransaction undo the UPDATE too.
    Result<void> r = queue->inTransaction([](Database &db) -> Result<void> {
        if (auto a = db.execute(QStringLiteral("UPDATE Tasks SET name = 'changed'")); !a.ok())
            return a;
        return db.execute(QStringLiteral("INSERT INTO Tasks (uid) VALUES ('A')")); // UNIQUE fails
    });
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(taskNames(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // A failing inner savepoint rolls back only itself.
    const bool ok = queue->inTransaction([](Database &db) {
        EXPECT_TRUE(db.execute(QStringLiteral("UPDATE Tasks SET name = 'outer' WHERE uid = 'A'")).ok());
        // The nested transaction runs as a savepoint: returning false undoes only the 'inner'
        // update of B, while the outer block still commits A.
        const bool inner = db.transaction([](Database &d) {
            EXPECT_TRUE(d.execute(QStringLiteral("UPDATE Tasks SET name = 'inner' WHERE uid = 'B'")).ok());
            return false;
        });
        EXPECT_FALSE(inner);
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(taskNames(), (QStringList{QStringLiteral("outer"), QStringLiteral("second")}));
}

// On a full disk SQLite rolls the whole transaction back itself: nothing is rolled back twice
// (no "no transaction is active" error in the log) and the next transaction runs as usual.
TEST_F(DbQueueTest, ATransactionSQLiteRolledBackItselfIsNotRolledBackAgain)
{
    // Capping max_page_count at the current size lets no write grow the file, which SQLite reports
    // as a full disk.
    const int pages = queue->sync([](Database &db) {
        return db.fetchValue(QStringLiteral("PRAGMA page_count")).valueOr(0).toInt();
    });
    ASSERT_GT(pages, 0);
    ASSERT_TRUE(queue->sync([pages](Database &db) {
        return db.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)).ok();
    }));
    test::LogCapture log;
    Result<void> r = queue->inTransaction([](Database &db) -> Result<void> {
        if (auto a = db.execute(QStringLiteral("UPDATE Tasks SET name = 'changed'")); !a.ok())
            return a;
        return db.execute(
            QStringLiteral("INSERT INTO Tasks (uid, name) VALUES ('C', randomblob(200000))"));
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(DatabaseFailure::causeOf(r.error()), DatabaseFailure::Cause::DiskFull);
    // An empty error log shows the queue did not issue its own rollback after SQLite had already
    // ended the transaction.
    EXPECT_EQ(log.messages(Log::Level::Error), QStringList());
    EXPECT_EQ(taskNames(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    ASSERT_TRUE(queue->sync([](Database &db) {
        // The cap is lifted again so the next transaction can grow the file if it needs to.
        return db.execute(QStringLiteral("PRAGMA max_page_count = 1073741823")).ok();
    }));
    EXPECT_TRUE(queue->inTransaction([](Database &db) {
        return db.execute(QStringLiteral("UPDATE Tasks SET name = 'after'")).ok();
    }));
    // Both names read 'after', so the earlier aborted transaction left no open transaction behind.
    EXPECT_EQ(taskNames(), (QStringList{QStringLiteral("after"), QStringLiteral("after")}));
}

TEST_F(DbQueueTest, NestedBlockRunsInlineInsteadOfDeadlocking)
{
    // The outer block already occupies the queue; the inner sync on the same thread runs inline,
    // so the test returns 2 instead of hanging.
    const int count = queue->sync([this](Database &) {
        return queue->sync([](Database &inner) {
            return inner.fetchValue(QStringLiteral("SELECT count(*) FROM Tasks")).valueOr({}).toInt();
        });
    });
    EXPECT_EQ(count, 2);
}

TEST_F(DbQueueTest, NestedUseOfOneQueryWhileSteppingIt)
{
    int inner = 0;
    queue->sync([&](Database &db) {
        const QString sql = QStringLiteral("SELECT uid FROM Tasks ORDER BY uid");
        // The same SQL is run again while its statement is still being stepped, so the inner read
        // must not reuse the busy statement.
        ASSERT_TRUE(db.forEach(sql, {}, [&](const Row &) {
            inner += int(db.fetchStrings(sql).valueOr({}).size());
            return true;
        }).ok());
    });
    // The outer loop visits 2 rows and each inner fetch returns 2 uids, so 2 × 2 = 4.
    EXPECT_EQ(inner, 4);
}

struct ObservationCase
{
    const char *name;
    const char *write;  // run after the first delivery
    bool inTransactionThatFails;
    // Deliveries count the first delivery, so 1 means no change was reported after the write.
    int expectedDeliveries; // including the first one
};

class ObservationTest : public DbQueueTest, public ::testing::WithParamInterface<ObservationCase>
{
};

TEST_P(ObservationTest, ObserversAreToldOnlyWhenTheirRowsChange)
{
    const ObservationCase &c = GetParam();
    const auto tasks = watch(QStringLiteral("SELECT uid, name FROM Tasks ORDER BY uid"));
    ASSERT_EQ(tasks->deliveries, 1);
    EXPECT_EQ(tasks->last.size(), 2u);

    // A failing transaction returns false after a write that succeeded, so the write is rolled
    // back and must not be reported.
    if (c.inTransactionThatFails) {
        const bool ok = queue->inTransaction([&](Database &db) {
            EXPECT_TRUE(db.executeScript(QString::fromUtf8(c.write)).ok());
            return false;
        });
        EXPECT_FALSE(ok);
    } else {
        queue->sync([&](Database &db) { EXPECT_TRUE(db.executeScript(QString::fromUtf8(c.write)).ok()); });
    }
    // A second, unrelated marker write guarantees any pending delivery was posted before it.
    int markers = 0;
    // The log count query is a new observation, and its first delivery lands after any delivery
    // already posted for tasks.
    auto marker = queue->observe(QStringLiteral("SELECT count(*) FROM log"), {}, &context,
                                 [&](const Rows &) { ++markers; });
    ASSERT_TRUE(test::waitUntil([&] { return markers == 1; }));
    // Pumps any events still queued so a late tasks delivery would be counted before the check.
    test::drainEvents();
    EXPECT_EQ(tasks->deliveries, c.expectedDeliveries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObservationTest,
    ::testing::Values(
        ObservationCase{"UpdateOfObservedRow", "UPDATE Tasks SET name = 'new' WHERE uid = 'A'", false, 2},
        ObservationCase{"UpdateThatChangesNothing", "UPDATE Tasks SET name = 'first' WHERE uid = 'A'", false, 1},
        // Two values swapped between rows keep the same multiset but not the same rows.
        ObservationCase{"ValuesSwappedBetweenRows", "UPDATE Tasks SET name = CASE uid WHEN 'A' THEN 'second' "
                                                    "ELSE 'first' END", false, 2},
        ObservationCase{"OtherTable", "INSERT INTO log VALUES ('x')", false, 1},
        ObservationCase{"TruncatingDelete", "DELETE FROM Tasks", false, 2},
        ObservationCase{"RolledBack", "UPDATE Tasks SET name = 'new'", true, 1},
        ObservationCase{"InsertInMultiStatementScript",
                        "INSERT INTO Projects (uid) VALUES ('P'); INSERT INTO Tasks (uid, name) VALUES ('C', 'c')",
                        false, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// An observation of a large day is kept for as long as the day is shown: the queue must not keep
// the rows it delivered beside the screen's own, nor anything of an observation once cancelled.
TEST_F(DbQueueTest, TheQueueKeepsNeitherDeliveredRowsNorCancelledObservations)
{
    // The update of A must produce a second delivery with the new name at the front of the ORDER
    // BY uid result.
    const auto tasks = watch(QStringLiteral("SELECT uid, name FROM Tasks ORDER BY uid"));
    ASSERT_EQ(tasks->deliveries, 1);
    queue->sync([](Database &db) { EXPECT_TRUE(db.execute(QStringLiteral("UPDATE Tasks SET name = 'new' WHERE uid = 'A'")).ok()); });
    ASSERT_TRUE(test::waitUntil([&] { return tasks->deliveries == 2; }));
    test::drainEvents();
    ASSERT_EQ(tasks->last.size(), 2u);
    EXPECT_EQ(tasks->last.front().text(QStringLiteral("name")), QStringLiteral("new"));
    // Nobody but this screen holds the delivered values.
    EXPECT_TRUE(tasks->last.front().values().isDetached());

    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watched = held;
    auto cancelled = queue->observe(QStringLiteral("SELECT * FROM Tasks"), {}, &context,
                                    [held = std::move(held)](const Rows &) {});
    ASSERT_TRUE(cancelled.ok());
    test::drainEvents();
    cancelled->cancel();
    // Any later entry lets it go; no commit is needed.
    queue->sync([](Database &db) { (void)db.fetchValue(QStringLiteral("SELECT 1")); });
    EXPECT_TRUE(watched.expired());
}

TEST_F(DbQueueTest, AValueThatKeepsItsTextButNotItsStorageClassIsAChange)
{
    // A column without affinity keeps each value's own storage class.
    queue->sync([](Database &db) {
        // Without affinity each value keeps its storage class, so integer 0 and text '7' differ
        // even where a text form would look alike.
        EXPECT_TRUE(db.executeScript(QStringLiteral("CREATE TABLE anyValues (v); INSERT INTO anyValues VALUES (0)")).ok());
    });
    const auto values = watch(QStringLiteral("SELECT v FROM anyValues"));
    ASSERT_EQ(values->deliveries, 1);
    const struct
    {
        const char *value;
        bool delivered;
    } steps[] = { { "'7'", true }, { "7", true }, { "7.0", true }, { "7.0", false }, { "''", true },
        { "NULL", true }, { "NULL", false }, { "x'37'", true } };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.value);
        const int before = values->deliveries;
        queue->sync([&](Database &db) {
            EXPECT_TRUE(db.execute(QStringLiteral("UPDATE anyValues SET v = %1")
                                       .arg(QLatin1String(step.value))).ok());
        });
        // The delivery, if any, was posted before the writing block returned.
        test::drainEvents();
        EXPECT_EQ(values->deliveries - before, step.delivered ? 1 : 0);
    }
    ASSERT_EQ(values->last.size(), 1u);
    // The last step stored a blob, which arrives as QByteArray.
    EXPECT_EQ(values->last.front().value(0).typeId(), QMetaType::QByteArray);
}

TEST_F(DbQueueTest, ALargeReadGivesTheCachedPagesBack)
{
    const auto cacheUsed = [](Database &db) {
        int current = 0;
        int highest = 0;
        // CACHE_USED reports the connection's current page-cache bytes; the high-water value is
        // not reset and not used.
        sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
        return current;
    };
    queue->sync([&](Database &db) {
        ASSERT_TRUE(db.executeScript(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO Tasks (uid, name) SELECT 'u' || i, printf('%.300c', 'x') FROM n")).ok());
        // Reading every row leaves the table's pages in the connection's cache.
        ASSERT_TRUE(db.fetchValue(QStringLiteral("SELECT sum(length(name)) FROM Tasks")).ok());
        const int held = cacheUsed(db);
        // 5000 names of 300 characters come to about 1.5 MB, so the cache must hold more than 1
        // MB.
        ASSERT_GT(held, 1000 * 1000);
        db.releaseCachedPages();
        // After the explicit release less than a quarter of the measured bytes may remain.
        EXPECT_LT(cacheUsed(db), held / 4);
        // A read of ten thousand rows or more gives them back by itself.
        ASSERT_TRUE(db.executeScript(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
            "INSERT INTO Tasks (uid, name) SELECT 'v' || i, printf('%.300c', 'y') FROM n")).ok());
        ASSERT_TRUE(db.fetchValue(QStringLiteral("SELECT sum(length(name)) FROM Tasks")).ok());
        // The full aggregate read fills the cache again before the row-by-row read is measured.
        ASSERT_GT(cacheUsed(db), 1000 * 1000);
        int visited = 0;
        ASSERT_TRUE(db.forEach(QStringLiteral("SELECT uid FROM Tasks"), {}, [&](const Row &) {
            ++visited;
            return true;
        }).ok());
        // 2 seeded rows + 5000 'u' rows + 6000 'v' rows = 11002, which is past ten thousand.
        EXPECT_EQ(visited, 11002);
        EXPECT_LT(cacheUsed(db), held / 4);
        // The pages are read again when asked for.
        EXPECT_EQ(db.fetchValue(QStringLiteral("SELECT count(*) FROM Tasks")).valueOr({}).toInt(), 11002);
    });
}

// The write targets Projects, yet the observer of log must be told, because the trigger's insert
// into log counts as a change to log.
TEST_F(DbQueueTest, TriggerWritesReachObserversOfTheTriggeredTable)
{
    int deliveries = 0;
    auto handle = queue->observe(QStringLiteral("SELECT entry FROM log"), {}, &context, [&](const Rows &) { ++deliveries; });
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(test::waitUntil([&] { return deliveries == 1; }));
    queue->sync([](Database &db) {
        EXPECT_TRUE(db.execute(QStringLiteral("INSERT INTO Projects (uid) VALUES (?)"), {QStringLiteral("P1")}).ok());
    });
    // Two deliveries: the first rows, then the row the trigger added.
    EXPECT_TRUE(test::waitUntil([&] { return deliveries == 2; }));
}

TEST_F(DbQueueTest, CancelledObservationIsSilentAndChangesFromOtherThreadsArrive)
{
    int cancelledDeliveries = 0;
    int liveDeliveries = 0;
    {
        // The observation is cancelled before its first delivery, so its callback must never run
        // even though rows exist.
        auto cancelled = queue->observe(QStringLiteral("SELECT * FROM Tasks"), {}, &context,
                                        [&](const Rows &) { ++cancelledDeliveries; });
        ASSERT_TRUE(cancelled.ok());
        cancelled->cancel();
    }
    auto live = queue->observe(QStringLiteral("SELECT * FROM Tasks"), {}, &context, [&](const Rows &) { ++liveDeliveries; });
    ASSERT_TRUE(live.ok());
    // The write runs on its own thread; the live observer's delivery still arrives on the
    // context's thread through the event loop.
    std::unique_ptr<QThread> writer(QThread::create([this] {
        queue->sync([](Database &db) { (void)db.execute(QStringLiteral("UPDATE Tasks SET name = 'from thread'")); });
    }));
    writer->start();
    ASSERT_TRUE(test::waitUntil([&] { return liveDeliveries == 2; }));
    // The thread is joined before the unique_ptr destroys it, and the cancelled count is read only
    // after both deliveries.
    writer->wait();
    EXPECT_EQ(cancelledDeliveries, 0);
}

TEST(Migrator, AppliesEachMigrationOnceInOrderAndStopsAtAFailure)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    QStringList ran;
    // Each call builds a new Migrator with the same three migrations, so only the database's
    // applied list decides what runs.
    auto makeMigrator = [&](bool failThird) {
        Migrator m;
        m.registerMigration(QStringLiteral("v2"), [&](Database &db) {
            ran << QStringLiteral("v2");
            TableDefinition t;
            t.column(QStringLiteral("id"), QStringLiteral("INTEGER")).primaryKey();
            // The default contains an apostrophe, so createSql must quote it; the read back below
            // proves it round-trips.
            t.column(QStringLiteral("name"), QStringLiteral("TEXT")).notNull().defaults(QStringLiteral("it's"));
            return db.execute(t.createSql(QStringLiteral("T")));
        });
        m.registerMigration(QStringLiteral("v3"), [&](Database &db) -> Result<void> {
            ran << QStringLiteral("v3");
            TableDefinition t;
            // alterSql can yield several statements, and any failure stops the migration with that
            // error.
            t.column(QStringLiteral("extra"), QStringLiteral("INTEGER")).notNull().defaults(0);
            for (const QString &sql : t.alterSql(QStringLiteral("T")))
                if (auto r = db.execute(sql); !r.ok())
                    return r;
            return {};
        });
        m.registerMigration(QStringLiteral("v4"), [&, failThird](Database &db) -> Result<void> {
            ran << QStringLiteral("v4");
            if (auto r = db.execute(QStringLiteral("ALTER TABLE T ADD COLUMN half INTEGER")); !r.ok())
                return r;
            // The column half is added before the forced error, so the rollback checked below
            // covers a write that succeeded.
            if (failThird)
                return Error::database(QStringLiteral("forced"));
            return {};
        });
        return m;
    };
    {
        auto queue = DbQueue::open(path);
        ASSERT_TRUE(queue.ok());
        // v4 fails, so migrate reports failure while v2 and v3 stay recorded as applied.
        EXPECT_FALSE(makeMigrator(true).migrate(**queue).ok());
        EXPECT_EQ(Migrator::appliedMigrations(**queue).valueOr({}), (QStringList{QStringLiteral("v2"), QStringLiteral("v3")}));
        (*queue)->sync([](Database &db) {
            // The failed migration's column was rolled back with it.
            EXPECT_FALSE(db.execute(QStringLiteral("SELECT half FROM T")).ok());
            EXPECT_TRUE(db.execute(QStringLiteral("INSERT INTO T (id) VALUES (1)")).ok());
            EXPECT_EQ(db.fetchValue(QStringLiteral("SELECT name FROM T")).valueOr({}).toString(), QStringLiteral("it's"));
        });
    }
    ran.clear();
    // The first queue was closed when its scope ended, before the same file is opened again.
    auto queue = DbQueue::open(path);
    ASSERT_TRUE(queue.ok());
    EXPECT_TRUE(makeMigrator(false).migrate(**queue).ok());
    // Only v4 runs on the second run, since v2 and v3 were already recorded.
    EXPECT_EQ(ran, QStringList{QStringLiteral("v4")});
    ran.clear();
    EXPECT_TRUE(makeMigrator(false).migrate(**queue).ok());
    // A third run finds every migration applied and runs none.
    EXPECT_TRUE(ran.isEmpty());
}

TEST(DbQueueOpen, AFileThatIsNoDatabaseFailsToOpen)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of filler carry no SQLite header, so open must fail instead of treating the file
    // as a database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_FALSE(DbQueue::open(path).ok());
}
