// A launch on a copy of the program's own filled database changed in one place, as a flipped bit,
// a damaged page or an earlier launch's leftovers change it: the launch's steps up to its window
// (StartUp::openDatabase) with the program's own salvage process, under a deadline that only
// catches a hang. Every row ends in a window over a sound database that holds exactly the changes
// the file had not yet sent, with their own uids and texts (a change whose uid the damage turned
// into one neither the program nor its server gives is told as not saved instead), and the next
// launch repairs nothing.

#include "LaunchFixture.h"

#include "App/StartUp.h"
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLocalization.h"
#include "support/CraftedFile.h"
#include "support/DamagedDatabase.h"
#include "support/ListDifference.h"
#include "support/PassingStateVfs.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {
namespace {

using test::CraftedFile;

// The account's own shape of uid.
QString uidOf(const QString &seed)
{
    static const QUuid space(QStringLiteral("{6f1d2c3a-9b7e-4c1f-8a2d-5e4b3c2a1f00}"));
    return QUuid::createUuidV5(space, seed).toString(QUuid::WithoutBraces).toUpper();
}

// The file every row starts from, made once: thousands of tasks the server has (long names, so
// the task table's tree has three levels with several interior pages in the middle one), every
// twentieth task not yet sent, deletions not yet sent, and a free list of a few hundred pages.
struct SoundFile
{
    static constexpr int kTasks = 8000;

    QByteArray bytes;
    QStringList unsent; // "table uid text", sorted
    qint64 taskRoot = 0;
    QList<qint64> unsentRowids;

    static Result<void> fill(DbQueue &queue)
    {
        return queue.inTransaction([](Database &db) -> Result<void> {
            const QString insert = QStringLiteral(
                "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                "values (?, ?, ?, 'a@b.c', '2024-03-01 09:00:00.000', ?)");
            for (int i = 0; i < kTasks; ++i) {
                const bool unsent = i % 20 == 7;
                // Texts in more than one script, so a text read in another encoding shows.
                const QString name = unsent
                    ? QStringLiteral("задача не отправлена №%1 — ü ").arg(i)
                        + QString(600, QChar(u'ж'))
                    : QStringLiteral("a task the server has, number %1 ").arg(i)
                        + QString(700, QLatin1Char('s'));
                if (Result<void> r = db.execute(insert,
                        { uidOf(QStringLiteral("task %1").arg(i)), name, name.toLower(),
                            unsent ? 0 : 1 });
                    !r.ok())
                    return r;
            }
            for (int i = 0; i < 5; ++i)
                if (Result<void> r
                    = db.execute(QStringLiteral("insert into TaskRem (uid) values (?)"),
                        { uidOf(QStringLiteral("deleted %1").arg(i)) });
                    !r.ok())
                    return r;
            // A run of synced tasks deleted: their pages go to the free list.
            return db.execute(
                QStringLiteral("delete from Tasks where usn = 1 and rowid between 3001 and 4200"));
        });
    }

    static QStringList unsentOf(Database &db)
    {
        return db
            .fetchStrings(QStringLiteral("select 'Tasks ' || uid || ' ' || name from Tasks "
                                         "where usn = 0 or needSendObject = 1 "
                                         "union all select 'TaskRem ' || uid || ' ' from TaskRem "
                                         "order by 1"))
            .valueOr({ QStringLiteral("(unreadable)") });
    }
};

class LaunchOnDamagedFileTest : public test::LaunchFixture
{
protected:
    // The sound file, made by the program's own start.
    const SoundFile &sound()
    {
        static SoundFile made;
        if (!made.bytes.isEmpty())
            return made;
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        EXPECT_EQ(StartUp::run(options), 0);
        DbQueue &queue = *DatabaseSetup::dbQueue();
        EXPECT_TRUE(SoundFile::fill(queue).ok());
        queue.sync([&](Database &db) {
            made.unsent = SoundFile::unsentOf(db);
            made.taskRoot = db.fetchValue(QStringLiteral("select rootpage from sqlite_master "
                                                         "where name = 'Tasks'"))
                                .valueOr(QVariant())
                                .toLongLong();
            for (const QString &rowid :
                db.fetchStrings(QStringLiteral("select rowid from Tasks where usn = 0"))
                    .valueOr({}))
                made.unsentRowids << rowid.toLongLong();
        });
        TearDown();
        QFile file(databasePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        made.bytes = file.readAll();
        EXPECT_FALSE(QFile::exists(databasePath() + QStringLiteral("-wal")));
        return made;
    }

    // A data folder holding the sound file, closed.
    void placeSoundFile()
    {
        const SoundFile &file = sound();
        TearDown();
        QDir(*options.dataFolderPath).removeRecursively();
        ASSERT_EQ(StartUp::prepareDataFolder(options), 0);
        ASSERT_EQ(StartUp::openSettings(options), 0);
        StartUp::shutDown();
        QFile db(databasePath());
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        ASSERT_EQ(db.write(file.bytes), file.bytes.size());
    }

    // Changes the closed file with SQLite, as a hand that writes its schema would.
    void withSQLite(const QString &script)
    {
        auto opened = DbQueue::open(databasePath());
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        const Result<void> done
            = (*opened)->sync([&](Database &db) { return db.executeScript(script); });
        ASSERT_TRUE(done.ok()) << done.error().detail.toStdString();
    }
};

TEST_F(LaunchOnDamagedFileTest, TheWindowShowsOverASoundFileWithExactlyTheUnsentChanges)
{
    const QString newKept = QStringLiteral("db.sqlite.damaged-")
        + clock.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString setAside = QStringLiteral("db.sqlite.damaged-20241214-101010");
    struct Row
    {
        const char *name;
        std::function<void()> damage;
        QStringList keptAfter;
    };
    const auto header = [this](int at, const QByteArray &bytes) {
        CraftedFile file(databasePath());
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(file.setHeader(at, bytes));
    };
    // Damage a statement met after an earlier start: the program asks the next one to repair.
    const auto requestRepair = [this] {
        QFile request(dataPath(QStringLiteral("db.sqlite.repair-request")));
        ASSERT_TRUE(request.open(QIODevice::WriteOnly));
        request.write("database disk image is malformed");
    };
    // A leaf of the task table that holds unsent tasks (0: none).
    const auto unsentLeaf = [this](CraftedFile &file) -> qint64 {
        for (const qint64 leaf : file.leavesUnder(sound().taskRoot)) {
            const std::optional<QList<qint64>> rowids = file.leafRowids(leaf);
            if (rowids && std::any_of(rowids->cbegin(), rowids->cend(), [&](qint64 rowid) {
                    return sound().unsentRowids.contains(rowid);
                }))
                return leaf;
        }
        return 0;
    };
    // The unsent changes whose uid a row's damage changed: told as not saved.
    QStringList notCarried;
    // One bit of a letter of an unsent task's uid flipped (`bit` 0x10 makes a hexadecimal letter
    // one no uid has, 0x20 makes it lower case), in its third group: other uids hold groups of
    // digits alone there, as a letter of either case could pass for.
    const auto flipInUnsentUid = [&](char bit) {
        for (int i = 7; i < SoundFile::kTasks; i += 20) {
            const QString uid = uidOf(QStringLiteral("task %1").arg(i));
            for (qsizetype at = 15; at < 18; ++at) {
                if (!uid.at(at).isLetter())
                    continue;
                QByteArray damaged = uid.toLatin1();
                damaged[at] = char(damaged[at] ^ bit);
                CraftedFile file(databasePath());
                ASSERT_TRUE(file.replaceOnLeaf(sound().taskRoot, uid.toLatin1(), damaged));
                const QString line = QStringLiteral("Tasks %1 ").arg(uid);
                for (const QString &unsent : sound().unsent)
                    if (unsent.startsWith(line))
                        notCarried << unsent;
                ASSERT_EQ(notCarried.size(), 1);
                return;
            }
        }
        FAIL() << "no unsent task's uid has a letter in its third group";
    };
    using Foreign = test::DamagedDatabase::ForeignSchema;
    const auto foreign = [this](Foreign how) {
        ASSERT_TRUE(test::DamagedDatabase::foreignSchema(databasePath(), how));
    };
    const Row rows[] = {
        { "1: schema format 5", [&] { header(47, QByteArray(1, '\x05')); }, { newKept } },
        { "2: an index stored for a table of one flipped letter",
            [&] {
                withSQLite(
                    QStringLiteral("PRAGMA writable_schema = ON; update sqlite_master set "
                                   "tbl_name = 'T`sks' where name = 'sqlite_autoindex_Tasks_1';"));
            },
            { newKept } },
        { "3: write version 3", [&] { header(18, QByteArray(1, '\x03')); }, { newKept } },
        { "4: a column of the task table renamed in its text",
            [&] {
                withSQLite(
                    QStringLiteral("PRAGMA writable_schema = ON; update sqlite_master set sql = "
                                   "replace(sql, '\"uid\" TEXT NOT NULL UNIQUE', "
                                   "'\"uie\" TEXT NOT NULL UNIQUE') where name = 'Tasks';"));
            },
            { newKept } },
        { "5: text encoding UTF-16le", [&] { header(56, CraftedFile::u32(2)); }, { newKept } },
        { "6: 8 bytes reserved on every page", [&] { header(20, QByteArray(1, '\x08')); },
            { newKept } },
        { "7: interior pages of the task table linking down a chain",
            [&] {
                CraftedFile file(databasePath());
                const QList<quint32> middle = file.children(sound().taskRoot);
                ASSERT_GE(middle.size(), 4) << "the task table's tree is too small";
                for (int i = 0; i < 4; ++i)
                    ASSERT_TRUE(file.isInterior(middle[i]));
                for (int i = 0; i < 3; ++i)
                    ASSERT_TRUE(file.linkAllTo(middle[i], middle[i + 1]));
            },
            { newKept } },
        { "8: a leaf of overlapping cells whose overflow runs through the free pages",
            [&] {
                CraftedFile file(databasePath());
                const QList<qint64> free = file.freeLeaves();
                ASSERT_GE(free.size(), 100);
                ASSERT_TRUE(file.chain(free));
                qint64 target = 0;
                const QList<qint64> leaves = file.leavesUnder(sound().taskRoot);
                for (qsizetype i = leaves.size() / 2; i < leaves.size() && target == 0; ++i) {
                    const std::optional<QList<qint64>> rowids = file.leafRowids(leaves[i]);
                    ASSERT_TRUE(rowids.has_value());
                    bool unsent = false;
                    for (const qint64 rowid : *rowids)
                        unsent = unsent || sound().unsentRowids.contains(rowid);
                    if (!unsent)
                        target = leaves[i];
                }
                ASSERT_GT(target, 0);
                const int usable = file.pageSize();
                const int minLocal = (usable - 12) * 32 / 255 - 23;
                const quint64 payload
                    = quint64(minLocal) + quint64(free.size()) * quint64(usable - 4) - 1;
                ASSERT_TRUE(file.overlappingCells(target, 1790, payload, quint32(free.front()),
                    file.leafRowids(target)->value(0)));
            },
            { newKept } },
        { "9: a migration's identifier of one flipped letter",
            [&] {
                withSQLite(QStringLiteral(
                    "update velmora_migrations set identifier = 't5' where identifier = 'v5';"));
            },
            { newKept } },
        { "10: a repair request that cannot be removed",
            [&] {
                ASSERT_TRUE(
                    QDir().mkpath(dataPath(QStringLiteral("db.sqlite.repair-request/held"))));
            },
            { newKept } },
        { "10: a marker cut short, the file set aside",
            [&] {
                ASSERT_TRUE(QFile::rename(databasePath(), dataPath(setAside)));
                QFile marker(dataPath(QStringLiteral("db.sqlite.repair")));
                ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
                marker.write(QByteArrayLiteral("{\"kept\":\"") + setAside.toLatin1()
                    + QByteArrayLiteral("\",\"bu"));
            },
            { setAside } },
        { "the migrations' record a view over a query that never ends",
            [&] {
                withSQLite(QStringLiteral(
                    "drop table velmora_migrations; create view velmora_migrations (identifier) "
                    "as with recursive c(i) as (select 1 union all select i + 1 from c) "
                    "select 'v' || i from c;"));
            },
            { newKept } },
        { "a trigger of its own on the migrations' record, one migration's row gone",
            [&] {
                withSQLite(QStringLiteral(
                    "create trigger keep_order after insert on velmora_migrations begin "
                    "select (with recursive c(i) as (select 1 union all select i + 1 from c) "
                    "select max(i) from c); end;"
                    "delete from velmora_migrations where identifier = 'v13';"));
            },
            { newKept } },
        // Schemas that would make SQLite run the file's own SQL at the start or at later
        // writes, or take long to read it, had nothing of them been judged first.
        { "a view named like SQLite's page statistics, of slow rows",
            [&] { foreign(Foreign::SlowPageStatisticsView); }, { newKept } },
        { "a CHECK clause of slow calls on the migrations' record, its last row gone",
            [&] { foreign(Foreign::SlowCheckOnMigrations); }, { newKept } },
        { "a CHECK clause on the task table", [&] { foreign(Foreign::CheckOnTasks); },
            { newKept } },
        { "an index of the program's name over an expression of slow calls",
            [&] { foreign(Foreign::IndexOverExpression); }, { newKept } },
        { "20,000 indexes on a small table", [&] { foreign(Foreign::ThousandsOfIndexes); },
            { newKept } },
        { "the schema's last page refusing every write (its first free block past its end)",
            [&] {
                // Reads pass it; the start step's first change of the system's triggers meets it.
                qint64 last = 0;
                {
                    auto opened = DbQueue::open(databasePath());
                    ASSERT_TRUE(opened.ok());
                    last = (*opened)
                               ->sync([](Database &db) {
                                   return db.fetchValue(QStringLiteral(
                                       "select pageno from dbstat where name = 'sqlite_schema' "
                                       "and pagetype = 'leaf' order by path desc limit 1"));
                               })
                               .valueOr(QVariant())
                               .toLongLong();
                }
                ASSERT_GT(last, 1);
                CraftedFile file(databasePath());
                QByteArray page = file.page(last);
                ASSERT_EQ(quint8(page.at(0)), 0x0d);
                page[1] = char(0xff);
                page[2] = char(0xfc);
                ASSERT_TRUE(file.writePage(last, page));
            },
            { newKept } },
        { "10: three older kept copies",
            [&] {
                for (const char *name :
                    { "db.sqlite.damaged-20241101-000000", "db.sqlite.damaged-20241110-000000",
                        "db.sqlite.damaged-20241110-000000-wal",
                        "db.sqlite.damaged-20241120-000000-2",
                        "db.sqlite.damaged-20241120-000000-2-shm" }) {
                    QFile old(dataPath(QString::fromLatin1(name)));
                    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                    old.write("an earlier repair's");
                }
                requestRepair();
            },
            { QStringLiteral("db.sqlite.damaged-20241120-000000-2"), newKept } },
        { "a leaf of unsent tasks whose header misstates its free space, found by a write",
            [&] {
                CraftedFile file(databasePath());
                const qint64 leaf = unsentLeaf(file);
                ASSERT_GT(leaf, 1);
                // Its first free block and the start of its cells inside its cell pointers,
                // 64 bytes said to be fragmented: SQLite reads every cell and refuses a write.
                ASSERT_TRUE(file.setPageBytes(leaf, 1, QByteArray::fromHex("0001")));
                ASSERT_TRUE(file.setPageBytes(leaf, 5, QByteArray::fromHex("0002")));
                ASSERT_TRUE(file.setPageBytes(leaf, 7, QByteArray::fromHex("40")));
                requestRepair();
            },
            { newKept } },
        { "a free page that is a leaf of unsent tasks",
            [&] {
                CraftedFile file(databasePath());
                const qint64 leaf = unsentLeaf(file);
                ASSERT_GT(leaf, 1);
                ASSERT_TRUE(file.listAsFree(quint32(leaf)));
            },
            { newKept } },
        { "an unsent task's uid with a letter no uid has, found by a write",
            [&] {
                flipInUnsentUid(0x10);
                requestRepair();
            },
            { newKept } },
        { "an unsent task's uid with a lower-case letter, found by a write",
            [&] {
                flipInUnsentUid(0x20);
                requestRepair();
            },
            { newKept } },
    };
    // One row: a failure ends the row, and the next row starts from its own copy.
    const auto launchOn = [&](const Row &row) {
        notCarried.clear();
        ASSERT_NO_FATAL_FAILURE(placeSoundFile());
        ASSERT_NO_FATAL_FAILURE(row.damage());
        QStringList unsent = sound().unsent;
        for (const QString &line : std::as_const(notCarried))
            unsent.removeAll(line);

        test::Watchdog watchdog(std::string("two launches: ") + row.name, std::chrono::minutes(4));
        ASSERT_EQ(start(), 0) << "no window";
        const std::optional<DatabaseRepair::Report> report = StartUp::databaseRepair();
        ASSERT_TRUE(report.has_value()) << "the launch went on with the file as it was";
        EXPECT_FALSE(report->salvageFailed);
        EXPECT_EQ(kept(), row.keptAfter);
        // A kept file removed goes with its companions.
        for (const QString &name :
            QDir(*options.dataFolderPath)
                .entryList({ QStringLiteral("db.sqlite.damaged-*") }, QDir::Files))
            EXPECT_TRUE(std::any_of(row.keptAfter.cbegin(), row.keptAfter.cend(),
                [&](const QString &k) { return name.startsWith(k); }))
                << name.toStdString();
        const QStringList carried
            = DatabaseSetup::dbQueue()->sync([](Database &db) { return SoundFile::unsentOf(db); });
        EXPECT_EQ(test::listDifference(unsent, carried), "");
        EXPECT_EQ(report->savedRecords, unsent.size());
        EXPECT_EQ(report->refusedRecords, notCarried.size());
        const QString notice = StartUp::takeLaunchNotice();
        EXPECT_TRUE(notice.contains(row.keptAfter.constLast())) << notice.toStdString();
        EXPECT_TRUE(
            notice.contains(SDLocalization::text("STR_DATABASE_CHANGES_SAVED")
                                .replace(QStringLiteral("%@"), QString::number(unsent.size()))))
            << notice.toStdString();
        EXPECT_EQ(
            notice.contains(SDLocalization::text("STR_DATABASE_CHANGES_REFUSED")
                                .replace(QStringLiteral("%@"), QString::number(notCarried.size()))),
            !notCarried.isEmpty())
            << notice.toStdString();

        // The second launch finds a sound file: nothing repaired, nothing told, nothing moved.
        ASSERT_EQ(start(), 0);
        EXPECT_FALSE(StartUp::databaseRepair().has_value()) << "the second launch repaired again";
        EXPECT_TRUE(StartUp::takeLaunchNotice().isEmpty());
        EXPECT_EQ(kept(), row.keptAfter);
        EXPECT_FALSE(QFile::exists(DataFolder::shared().databaseRepairMarkerPath()));
        EXPECT_EQ(test::listDifference(unsent, DatabaseSetup::dbQueue()->sync([](Database &db) {
            return SoundFile::unsentOf(db);
        })),
            "");
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        launchOn(row);
    }
}

// SQLite's answer while another program keeps changing the write-ahead log's shared memory
// (SQLITE_PROTOCOL) is a passing state that says nothing of the file: the launch opens the file
// again and goes on with it as it is, nothing set aside. One that does not pass stops the launch
// with the file untouched, never set aside for it.
TEST_F(LaunchOnDamagedFileTest, APassingStateAtTheStartIsNoDamage)
{
    struct Row
    {
        const char *name;
        int connections; // the connections to the file that meet it
        bool opens;
    };
    const Row rows[] = {
        { "met by the first connection", 1, true },
        { "met by every connection", 1000, false },
    };
    const auto bytes = [this] {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(placeSoundFile());
        const QByteArray before = bytes();
        int code = 0;
        {
            test::PassingStateVfs passing(QStringLiteral("db.sqlite"), row.connections);
            test::Watchdog watchdog(std::string("a launch: ") + row.name, std::chrono::minutes(2));
            code = start();
            EXPECT_GE(passing.connectionsOpened(), 1);
        }
        EXPECT_FALSE(StartUp::databaseRepair().has_value()) << "the file was repaired";
        EXPECT_EQ(kept(), QStringList());
        EXPECT_FALSE(QFile::exists(DataFolder::shared().databaseRepairMarkerPath()));
        if (row.opens) {
            ASSERT_EQ(code, 0);
            EXPECT_EQ(test::listDifference(sound().unsent,
                          DatabaseSetup::dbQueue()->sync(
                              [](Database &db) { return SoundFile::unsentOf(db); })),
                "");
        } else {
            EXPECT_NE(code, 0);
            EXPECT_EQ(bytes(), before) << "the file was written";
        }
    }
}

} // namespace
} // namespace velmora
