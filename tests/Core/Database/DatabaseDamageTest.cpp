// Damage inside one row, found at start or by the first statement that meets it later, and the
// mark of changes not yet sent that tells a repair whether something may have been lost.

#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/DbSnapshotReader.h"
#include "Core/Database/UnsentChangesMark.h"

#include "support/CraftedFile.h"
#include "support/DamagedDatabase.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <vector>

using namespace velmora;
using velmora::test::DamagedDatabase;

namespace {

quint64 inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

using RowDamage = DamagedDatabase::RowDamage;

// A migrated database filled as DamagedDatabase fills it, everything in the file (the write-ahead
// log emptied), so damage written to the file is what the next read meets.
std::unique_ptr<DbQueue> filled(const QString &path)
{
    Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok()
        || !DamagedDatabase::fill(**opened).ok())
        return nullptr;
    const Result<void> checkpointed = (*opened)->sync([](Database &db) {
        return db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    });
    return checkpointed.ok() ? std::move(*opened) : nullptr;
}

Result<void> readAllTasks(Database &db)
{
    return db.forEach(QStringLiteral("select * from Tasks"), {}, nullptr);
}

// A damaged record header or a cell pointer past its page leaves every page's header and
// count as they were: counting each tree (the start's check until now) passed such a file, and
// the first query that reached the row failed, leaving the task list empty. The start's check
// now finds it, as damage the repair takes.
TEST(DatabaseReadThrough, DamageInsideOneRowIsFoundAtStart)
{
    struct Row
    {
        const char *name;
        RowDamage damage;
    };
    const Row rows[] = {
        { "a record header past its record", RowDamage::HeaderPastRecord },
        { "a cell pointer past its page", RowDamage::CellPastPage },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        {
            std::unique_ptr<DbQueue> queue = filled(path);
            ASSERT_TRUE(queue);
            EXPECT_TRUE(queue->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); })
                            .ok())
                << "a sound file passes";
        }
        ASSERT_TRUE(DamagedDatabase::damageRow(path, "F-1500", row.damage));

        {
            Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            DbQueue &queue = **opened;
            const Result<QVariant> counted = queue.sync([](Database &db) {
                return db.fetchValue(QStringLiteral("select count(*) from Tasks not indexed"));
            });
            ASSERT_TRUE(counted.ok()) << "counting the table still passes";
            const Result<QVariant> verdict = queue.sync([](Database &db) {
                return db.fetchValue(QStringLiteral("PRAGMA quick_check(1)"));
            });
            EXPECT_NE(verdict.valueOr(QStringLiteral("ok")).toString(), QStringLiteral("ok"))
                << "SQLite finds no damage";
        }

        // The start reads the file through on a connection that has read no table yet, as
        // here: a page the count above loaded without the cells' check stays loaded, and its
        // cell past the page would be read from whatever memory follows the page.
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        const Result<void> read
            = (*opened)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); });
        ASSERT_FALSE(read.ok()) << "the start's check passes the damaged file";
        EXPECT_TRUE(DatabaseRepair::isDamage(read.error())) << read.error().detail.toStdString();
    }
}

// Loops SQLite reads past without an error: an overflow chain that comes back on itself (the
// looped page's bytes stand in for the rest of a long value), a free list that does (the first
// write that needs a page fails) and one that names a page a tree holds (a write is handed it,
// over the rows on it). The start's check finds each, as damage the repair takes; a sound file
// passes, also with a free list of several trunks held only in its log.
TEST(DatabaseReadThrough, LoopsSQLiteReadsPastAreFoundAtStart)
{
    using Crafted = DamagedDatabase::Crafted;
    auto readThrough = [](DbQueue &queue) {
        return queue.sync([](Database &db) { return DatabaseRepair::readEveryTree(db); });
    };
    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    DamagedDatabase::CraftPages pages;
    {
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(soundPath);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
        ASSERT_TRUE(DamagedDatabase::fillForCrafting(**opened).ok());
        pages = DamagedDatabase::craftPagesOf(**opened);
        ASSERT_TRUE((*opened)
                        ->sync([](Database &db) {
                            return db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                        })
                        .ok());
        EXPECT_TRUE(readThrough(**opened).ok()) << "a sound file passes";

        // Pages freed in the log only: more than one trunk holds them.
        ASSERT_TRUE((*opened)
                        ->sync([](Database &db) {
                            return db.executeScript(QStringLiteral(
                                "PRAGMA wal_autocheckpoint = 0;"
                                "create table Scratch (b blob);"
                                "with recursive c(i) as (select 1 union all select i + 1 from c "
                                "where i < 1500) insert into Scratch select zeroblob(8000) from c;"
                                "delete from Scratch;"));
                        })
                        .ok());
        EXPECT_GT((*opened)
                      ->sync([](Database &db) {
                          return db.fetchValue(QStringLiteral("PRAGMA freelist_count"));
                      })
                      .valueOr(0)
                      .toInt(),
            2048);
        const Result<void> logged = readThrough(**opened);
        EXPECT_TRUE(logged.ok()) << "a sound file with its free list in the log passes: "
                                 << (logged.ok() ? "" : logged.error().detail.toStdString());
    }

    const Crafted rows[] = { Crafted::OverflowSelfLoop, Crafted::OverflowTwoPageLoop,
        Crafted::FreelistLoop, Crafted::FreelistNamesLiveLeaf };
    for (const Crafted damage : rows) {
        SCOPED_TRACE(int(damage));
        test::TempDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("db.sqlite"));
        ASSERT_TRUE(QFile::copy(soundPath, path));
        ASSERT_TRUE(DamagedDatabase::craft(path, damage, pages));
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        const Result<void> read = readThrough(**opened);
        ASSERT_FALSE(read.ok()) << "the start's check passes the damaged file";
        EXPECT_TRUE(DatabaseRepair::isDamage(read.error())) << read.error().detail.toStdString();
    }
}

// Overflow chains SQLite reads without an error: one row's chain run into another's (both rows
// then read the same text) and a link to a page past what SQLite can address. The walk of the
// pages that finds the first meets the second as a failure of its own; neither may pass the
// start, and the second must not hide the first.
TEST(DatabaseReadThrough, AnOverflowWalkSQLiteCannotFinishIsDamage)
{
    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    // The chains of the three long rows, in the order of their keys, each in the order of its
    // links.
    QList<QList<qint64>> chains;
    {
        std::unique_ptr<DbQueue> queue = filled(soundPath);
        ASSERT_TRUE(queue);
        ASSERT_TRUE(
            queue
                ->inTransaction([](Database &db) -> Result<void> {
                    for (const char *uid : { "LONG-A", "LONG-B", "LONG-C" })
                        if (Result<void> r = db.execute(
                                QStringLiteral(
                                    "insert into Tasks (uid, name, name_lc, customerEmail, "
                                    "createTime, usn) values (?, ?, '', 'a@b.c', "
                                    "'2024-03-01 09:00:00.000', 1)"),
                                { QString::fromLatin1(uid), QString(20000, QLatin1Char('x')) });
                            !r.ok())
                            return r;
                    return {};
                })
                .ok());
        const Result<Rows> pages = queue->sync([](Database &db) {
            return db.fetchAll(QStringLiteral(
                "select pageno, substr(path, 1, instr(path, '+') - 1) as cell from dbstat "
                "where name = 'Tasks' and pagetype = 'overflow' order by path"));
        });
        ASSERT_TRUE(pages.ok());
        QString cell;
        for (const Row &page : *pages) {
            if (page.text(QStringLiteral("cell")) != cell) {
                cell = page.text(QStringLiteral("cell"));
                chains.append(QList<qint64>());
            }
            chains.back() << page.int64(QStringLiteral("pageno"));
        }
        ASSERT_EQ(chains.size(), 3);
        ASSERT_GE(chains[0].size(), 3);
        ASSERT_EQ(chains[0].size(), chains[1].size());
        ASSERT_TRUE(
            queue->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); }).ok())
            << "a sound file passes";
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                        })
                        .ok());
    }

    struct Case
    {
        const char *name;
        bool shared; // the second row's chain goes on in the first row's
        quint32 farLink; // where the third row's first overflow page links (0: as it was)
    };
    const Case cases[] = {
        { "a chain run into another row's", true, 0 },
        { "a link to page 2^30", false, 1u << 30 },
        { "a link to page 2^32 - 1", false, 0xffffffffu },
        { "a link to page 2^30 beside a chain run into another row's", true, 1u << 30 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        test::TempDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("db.sqlite"));
        ASSERT_TRUE(QFile::copy(soundPath, path));
        {
            test::CraftedFile file(path);
            ASSERT_TRUE(file.isOpen());
            const auto link = [&file](qint64 from, quint32 to) {
                QByteArray page = file.page(from);
                ASSERT_FALSE(page.isEmpty());
                page.replace(0, 4, test::CraftedFile::u32(to));
                ASSERT_TRUE(file.writePage(from, page));
            };
            if (row.shared)
                link(chains[1][0], quint32(chains[0][1]));
            if (row.farLink != 0)
                link(chains[2][0], row.farLink);
        }
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        const Result<void> read
            = (*opened)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); });
        ASSERT_FALSE(read.ok()) << "the start's check passes the damaged file";
        EXPECT_TRUE(DatabaseRepair::isDamage(read.error())) << read.error().detail.toStdString();
    }
}

// Damage a statement meets after the start is told to the queue's handler once, with the error
// the repair takes, whichever connection to the file met it; other failures are not damage.
TEST(DatabaseDamageFoundLater, IsToldOnceWhicheverStatementMeetsIt)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    std::unique_ptr<DbQueue> queue = filled(path);
    ASSERT_TRUE(queue);
    std::vector<Error> told;
    queue->setDamageHandler([&told](const Error &error) { told.push_back(error); });

    ASSERT_FALSE(queue->sync([](Database &db) {
        return db.execute(QStringLiteral("insert into NoSuchTable values (1)"));
    }).ok());
    EXPECT_TRUE(told.empty()) << "a failure that is not damage";

    ASSERT_TRUE(DamagedDatabase::damageRow(path, "F-1500", RowDamage::HeaderPastRecord));
    // The connection kept the page: its next read goes to the file.
    queue->sync([](Database &db) { db.releaseCachedPages(); });
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(queue->sync(readAllTasks).ok());
    DbSnapshotReader snapshot;
    EXPECT_FALSE(snapshot.queueFor(*queue).sync(readAllTasks).ok());
    EXPECT_FALSE(queue->sync([](Database &db) {
        return db.execute(QStringLiteral("update Tasks set name = 'edited', usn = 0"));
    }).ok());

    // Once for the queue, and once for the snapshot's own connection to the same file (the
    // program's handler tells the person once for both).
    ASSERT_EQ(told.size(), 2u);
    for (const Error &error : told)
        EXPECT_TRUE(DatabaseRepair::isDamage(error)) << error.detail.toStdString();
}

class UnsentChangesMarkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        queue.reset();
        dir = std::make_unique<test::TempDir>();
        stored.clear();
        Result<std::unique_ptr<DbQueue>> opened = DbQueue::open(dir->filePath("db.sqlite"));
        ASSERT_TRUE(opened.ok());
        queue = std::move(*opened);
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        // What the server already has, written before the watch.
        ASSERT_TRUE(run("insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                        "values ('SYNCED', 'a', 'a', 'a@b.c', '2024-03-01 09:00:00.000', 5);"
                        "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn, "
                        "needSendObject) values ('ASKED', 'a', 'a', 'a@b.c', "
                        "'2024-03-01 09:00:00.000', 5, 1);"
                        "insert into users (uid, login, title, usn, orderInt) "
                        "values ('U-1', 'u@b.c', 'U', 3, 1);"
                        "update UserPhotos set flag = 0;")
                        .ok());
    }

    // Watches with the mark down; every write of the store is recorded.
    UnsentChangesMark &watch(bool raised = false)
    {
        auto mark = std::make_unique<UnsentChangesMark>(
            raised, [this](bool value) { stored.push_back(value); });
        UnsentChangesMark *kept = mark.get();
        EXPECT_TRUE(queue->watchUnsentChanges(std::move(mark)).ok());
        return *kept;
    }

    Result<void> run(const QString &script)
    {
        return queue->sync([&](Database &db) { return db.executeScript(script); });
    }

    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<DbQueue> queue;
    std::vector<bool> stored;
};

// Every write that leaves a row for the server to receive raises the mark, whatever makes it;
// the server's own rows and what was sent do not.
TEST_F(UnsentChangesMarkTest, RisesWithEveryWriteThatLeavesSomethingToSend)
{
    struct Row
    {
        const char *name;
        const char *sql;
        bool rises;
    };
    const Row rows[] = {
        { "a new task", "insert into Tasks (uid, name, name_lc, customerEmail, createTime) "
                        "values ('NEW', 'b', 'b', 'a@b.c', '2024-03-01 09:00:00.000')",
            true },
        { "a task from the server", "insert into Tasks (uid, name, name_lc, customerEmail, "
                                    "createTime, usn) values ('SRV', 'b', 'b', 'a@b.c', "
                                    "'2024-03-01 09:00:00.000', 9)",
            false },
        { "an edit", "update Tasks set name = 'edited', usn = 0 where uid = 'SYNCED'", true },
        { "a row the server asks for again",
            "update Tasks set needSendObject = 1 where uid = 'SYNCED'", true },
        { "a row marked sent", "update Tasks set usn = 12 where uid = 'SYNCED'", false },
        // A run applies the server's answer to what it has just sent, before it clears the ask.
        { "the answer to a row asked for again",
            "update Tasks set name = 'from the server', usn = 8 where uid = 'ASKED'", false },
        { "a deletion", "insert into TaskRem (uid) values ('GONE')", true },
        { "a file's removal", "insert into FileRem (uid) values ('GONE')", true },
        { "a photo chosen here", "update UserPhotos set flag = 1 where userUid = 'U-1'", true },
        { "a photo to fetch", "update UserPhotos set flag = 2 where userUid = 'U-1'", false },
        { "an edit rolled back", "begin; update users set usn = 0; rollback", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp(); // a database of its own
        UnsentChangesMark &mark = watch();
        ASSERT_TRUE(run(QString::fromLatin1(row.sql)).ok());
        EXPECT_EQ(mark.isRaised(), row.rises);
        EXPECT_EQ(stored, row.rises ? std::vector<bool> { true } : std::vector<bool> {});
        // The change list, not the upload, takes a file's removal to the server.
        EXPECT_EQ(mark.changeListGeneration(),
            QString::fromLatin1(row.sql).contains(QStringLiteral("FileRem")) ? 1u : 0u);
    }
}

// Raised, the mark costs no further write of the store; it comes down only when no such row
// was stored after the run's start, and rises again with the next one.
TEST_F(UnsentChangesMarkTest, ComesDownOnlyWhenNothingWasStoredSinceTheRunStarted)
{
    UnsentChangesMark &mark = watch();
    const QString edit = QStringLiteral("update Tasks set name = name || '.', usn = 0");
    ASSERT_TRUE(run(edit).ok());
    ASSERT_TRUE(run(edit).ok());
    EXPECT_EQ(stored, std::vector<bool> { true });

    const quint64 runStarted = mark.generation();
    ASSERT_TRUE(run(edit).ok()); // after the upload was built
    EXPECT_FALSE(mark.clearIfNothingStoredSince(runStarted));
    EXPECT_TRUE(mark.isRaised());
    EXPECT_EQ(stored, std::vector<bool> { true });

    const quint64 nextStarted = mark.generation();
    EXPECT_TRUE(mark.clearIfNothingStoredSince(nextStarted));
    EXPECT_FALSE(mark.isRaised());
    ASSERT_TRUE(run(edit).ok());
    EXPECT_TRUE(mark.isRaised());
    EXPECT_EQ(stored, (std::vector<bool> { true, false, true }));
}

// The watch lives in the connection alone: the file's schema is what the migrations made, and
// another connection (one without the watch's function) writes such rows as before.
TEST_F(UnsentChangesMarkTest, WatchesWithoutWritingTheFile)
{
    watch();
    const Result<QVariant> inFile = queue->sync([](Database &db) {
        return db.fetchValue(
            QStringLiteral("select count(*) from sqlite_master where name like 'vl_unsent%'"));
    });
    ASSERT_TRUE(inFile.ok());
    EXPECT_EQ(inFile->toInt(), 0);

    Result<std::unique_ptr<DbQueue>> other = DbQueue::open(dir->filePath("db.sqlite"));
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE((*other)->sync([](Database &db) {
        return db.execute(QStringLiteral("update Tasks set usn = 0"));
    }).ok());
    EXPECT_TRUE(stored.empty());
}

} // namespace

// The start's check reads the file beside the program's own connection to it. The shared lock
// SQLite holds on the database file stays (the lock belongs to the process: closing any other
// descriptor of the file would drop it), so another program closing the database never takes it
// for unused and deletes its log under the running program.
TEST(DatabaseReadThrough, LeavesSQLiteItsLockOnTheFile)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.exists())
        GTEST_SKIP() << "no lock table to read";
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    std::unique_ptr<DbQueue> queue = filled(path);
    ASSERT_TRUE(queue);
    const QString inode = QString::number(inodeOf(path));
    const auto lockedHere = [&] {
        QFile table(QStringLiteral("/proc/locks"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QString pid = QString::number(QCoreApplication::applicationPid());
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
            // "1: POSIX ADVISORY READ <pid> <major>:<minor>:<inode> <start> <end>"
            if (fields.size() >= 6 && fields.at(4) == pid
                && fields.at(5).section(QLatin1Char(':'), 2) == inode)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(lockedHere()) << "SQLite holds its lock on the open database";
    ASSERT_TRUE(queue->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); }).ok());
    EXPECT_TRUE(lockedHere()) << "the check dropped SQLite's lock on the database file";

    // The whole start's check, its reading of the file's header among it.
    queue.reset();
    ASSERT_TRUE(DatabaseSetup::setupDatabase(path).ok());
    EXPECT_TRUE(lockedHere()) << "the start dropped SQLite's lock on the database file";
    DatabaseSetup::closeDatabase();
}
