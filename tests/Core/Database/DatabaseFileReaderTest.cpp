// The page reader behind the repair of a damaged database: what it reads of a sound file is what
// SQLite reads, the write-ahead log included; what it finds of a damaged one, wherever the damage
// is; and bytes that are no database never pass for rows.

#include "Core/Database/DatabaseFileReader.h"
#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"

#include "ReaderTestFiles.h"

#include "support/CraftedFile.h"
#include "support/DamagedDatabase.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

using namespace velmora;
using velmora::test::DamagedDatabase;
using velmora::test::wantedTables;

namespace {

using Damage = DamagedDatabase::Damage;

// rowid -> values, as SQLite reads a table.
std::map<qint64, QVariantList> sqliteRows(DbQueue &queue, const QString &table)
{
    std::map<qint64, QVariantList> rows;
    queue.sync([&](Database &db) {
        static_cast<void>(db.forEach(
            QStringLiteral("select rowid as r, * from \"%1\"").arg(table), {}, [&](const Row &row) {
                QVariantList values = row.values();
                values.removeFirst();
                rows[row.value(0).toLongLong()] = values;
                return true;
            }));
    });
    return rows;
}

std::map<qint64, QVariantList> readerRows(const DatabaseFileReader &reader, std::size_t index)
{
    std::map<qint64, QVariantList> rows;
    reader.forEachRow(
        index, [&](qint64 rowid, const QVariantList &values, int) { rows[rowid] = values; });
    return rows;
}

std::size_t indexOf(const std::vector<DatabaseFileReader::Wanted> &wanted, const char *name)
{
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return wanted.size();
}

// The uids of the changes not yet sent that the reader gives of the table at `index`.
QStringList uidsOf(const DatabaseFileReader &reader, std::size_t index)
{
    const QStringList unsent { DamagedDatabase::kFirst, DamagedDatabase::kHuge,
        DamagedDatabase::kLast, DamagedDatabase::kInLog, DamagedDatabase::kDeletion };
    QStringList uids;
    const int uid = int(reader.tables()[index].columns.indexOf(QStringLiteral("uid")));
    reader.forEachRow(index, [&](qint64, const QVariantList &values, int) {
        if (unsent.contains(values.value(uid).toString()))
            uids << values.value(uid).toString();
    });
    uids.sort();
    return uids;
}

// Rows that take the reader past the plain case: a payload spread over overflow pages, text in
// several scripts, a real, a negative number, a blob.
void addAwkwardRows(DbQueue &queue)
{
    ASSERT_TRUE(queue
                    .sync([](Database &db) -> Result<void> {
                        const QString insert
                            = QStringLiteral("insert into Tasks (uid, name, name_lc, "
                                             "customerEmail, createTime, usn, orderNew, "
                                             "status, comment) values (?, ?, '', 'a@b.c', "
                                             "'2024-03-01 09:00:00.000', ?, ?, ?, ?)");
                        if (Result<void> r = db.execute(insert,
                                { QStringLiteral("LONG"),
                                    QString(30000, QLatin1Char('x')) + QStringLiteral("конец ✓"), 1,
                                    1.5, -7, QByteArray("\x00\x01\xff", 3) });
                            !r.ok())
                            return r;
                        return db.execute(insert,
                            { QStringLiteral("UNICODE"), QStringLiteral("Задача ✓ 日本"), 0, -2.25,
                                4, QVariant() });
                    })
                    .ok());
}

// A sound file reads as SQLite reads it, table by table, value by value (types included).
TEST(DatabaseFileReader, ASoundFileReadsAsSQLiteReadsIt)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    auto opened = DbQueue::open(path);
    ASSERT_TRUE(opened.ok());
    DbQueue &queue = **opened;
    ASSERT_TRUE(DatabaseSetup::prepare(queue).ok());
    ASSERT_TRUE(DamagedDatabase::fill(queue).ok());
    addAwkwardRows(queue);
    ASSERT_TRUE(queue
                    .sync([](Database &db) {
                        return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
                    })
                    .ok());

    auto reader = DatabaseFileReader::open(path, path + QStringLiteral("-wal"));
    ASSERT_TRUE(reader.ok()) << reader.error().detail.toStdString();
    const auto wanted = wantedTables(queue);
    (*reader)->locate(wanted);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(wanted[i].name.toStdString());
        EXPECT_TRUE((*reader)->tables()[i].found);
        EXPECT_TRUE((*reader)->tables()[i].complete);
        EXPECT_EQ((*reader)->tables()[i].columns, wanted[i].columns);
        EXPECT_TRUE(readerRows(**reader, i) == sqliteRows(queue, wanted[i].name));
    }
    EXPECT_EQ((*reader)->unreadablePages(), 0);
}

// The write-ahead log's committed transactions are read over the file's pages, as SQLite reads
// them, without checkpointing: a row only the log holds is there, a row it deleted is gone.
TEST(DatabaseFileReader, TheWriteAheadLogIsReadOverTheFile)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    auto opened = DbQueue::open(path);
    ASSERT_TRUE(opened.ok());
    DbQueue &queue = **opened;
    ASSERT_TRUE(DatabaseSetup::prepare(queue).ok());
    ASSERT_TRUE(DamagedDatabase::fill(queue).ok());
    ASSERT_TRUE(
        queue
            .sync([](Database &db) {
                return db.executeScript(QStringLiteral(
                    "pragma wal_checkpoint(truncate);"
                    "pragma wal_autocheckpoint = 0;"
                    "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) values "
                    "('4A100000-0000-4000-8000-000000000004', 'only in the log', '', 'a@b.c', "
                    "'2024-03-01 09:00:00.000', 0);"
                    "delete from Tasks where uid = 'F-5';"));
            })
            .ok());
    // A copy while the connection is open: the file as it is, the log beside it.
    ASSERT_TRUE(QFile::copy(path, copy));
    ASSERT_TRUE(QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
    ASSERT_GT(QFile(copy + QStringLiteral("-wal")).size(), 0);

    auto reader = DatabaseFileReader::open(copy, copy + QStringLiteral("-wal"));
    ASSERT_TRUE(reader.ok());
    const auto wanted = wantedTables(queue);
    (*reader)->locate(wanted);
    EXPECT_GT((*reader)->pagesFromLog(), 0);
    const std::size_t tasks = indexOf(wanted, "Tasks");
    EXPECT_TRUE(readerRows(**reader, tasks) == sqliteRows(queue, wanted[tasks].name));
    EXPECT_EQ(uidsOf(**reader, tasks),
        (QStringList { DamagedDatabase::kFirst, DamagedDatabase::kLast, DamagedDatabase::kInLog }));

    // Without its log the file holds the state before.
    auto alone = DatabaseFileReader::open(copy);
    ASSERT_TRUE(alone.ok());
    (*alone)->locate(wanted);
    EXPECT_EQ(
        uidsOf(**alone, tasks), (QStringList { DamagedDatabase::kFirst, DamagedDatabase::kLast }));
}

// Wherever the damage falls, what its pages still hold is found: past a lost page of a table,
// without the file's header, without any page of the schema (the tables are sought where the
// program starts them and taken by the shape of their rows), up to where a file was cut.
TEST(DatabaseFileReader, WhatADamagedFileStillHoldsIsFound)
{
    struct Case
    {
        const char *name;
        Damage damage;
        QStringList tasks; // the unsent tasks read
        QStringList deletions; // the pending deletions read
        bool tasksWhole;
    };
    const Case cases[] = {
        { "zeroed middle page", Damage::ZeroedMiddle,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, { DamagedDatabase::kDeletion },
            false },
        { "zeroed header", Damage::ZeroedHeader,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, { DamagedDatabase::kDeletion },
            true },
        { "zeroed schema", Damage::ZeroedSchema,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast }, { DamagedDatabase::kDeletion },
            true },
        { "cut in half", Damage::CutInHalf, { DamagedDatabase::kFirst },
            { DamagedDatabase::kDeletion }, false },
        { "cut short", Damage::CutShort, { DamagedDatabase::kFirst },
            { DamagedDatabase::kDeletion }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        std::vector<DatabaseFileReader::Wanted> wanted;
        DamagedDatabase::Pages pages;
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE(DamagedDatabase::fill(**opened).ok());
            pages = DamagedDatabase::pagesOf(**opened);
            wanted = wantedTables(**opened);
        }
        ASSERT_TRUE(DamagedDatabase::damage(path, c.damage, pages));

        auto reader = DatabaseFileReader::open(path);
        ASSERT_TRUE(reader.ok()) << reader.error().detail.toStdString();
        (*reader)->locate(wanted);
        const std::size_t tasks = indexOf(wanted, "Tasks");
        const std::size_t removals = indexOf(wanted, "TaskRem");
        EXPECT_EQ(uidsOf(**reader, tasks), c.tasks);
        EXPECT_EQ(uidsOf(**reader, removals), c.deletions);
        EXPECT_EQ((*reader)->tables()[tasks].complete, c.tasksWhole);
        EXPECT_TRUE((*reader)->tables()[removals].complete);
        // Every synced task on a page still there is read too: nothing is dropped on the way.
        int synced = 0;
        (*reader)->forEachRow(tasks, [&](qint64, const QVariantList &, int) { ++synced; });
        if (c.tasksWhole)
            EXPECT_EQ(synced, DamagedDatabase::kSyncedTasks + 2);
        else
            EXPECT_GT(synced, 0);
    }
}

// One flipped bit in a cell pointer of a table leaf makes it name bytes inside another cell of
// the leaf, which is still whole. That cell's row is read (its record decodes, its key is in its
// place), the bytes the flipped pointer names are taken for no row, and only the row whose
// pointer it was is lost (the table is not read whole). Both ways round: the pointer of the
// unsent task's neighbour flipped into the unsent task's cell, and the other way.
TEST(DatabaseFileReader, APointerFlippedIntoAnotherCellKeepsThatCellsRow)
{
    struct Case
    {
        const char *name;
        int from; // the flipped pointer, by its place from the unsent task's
        int into; // the cell it then names inside
    };
    const Case cases[] = {
        { "a neighbour's pointer into the unsent task's cell", -1, 0 },
        { "the unsent task's pointer into a neighbour's cell", 0, -1 },
    };
    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    std::vector<DatabaseFileReader::Wanted> wanted;
    std::map<qint64, QVariantList> soundTasks;
    {
        auto opened = DbQueue::open(soundPath);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
        ASSERT_TRUE(DamagedDatabase::fill(**opened).ok());
        wanted = wantedTables(**opened);
        soundTasks = sqliteRows(**opened, QStringLiteral("Tasks"));
    }
    const QByteArray sound = test::fileBytes(soundPath);
    const std::size_t tasks = indexOf(wanted, "Tasks");
    ASSERT_LT(tasks, wanted.size());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(test::writeFileBytes(path, sound));
        qint64 lostRowid = 0;
        {
            test::CraftedFile file(path);
            ASSERT_TRUE(file.isOpen());
            const std::optional<test::CraftedFile::CellAt> unsent
                = file.cellHolding(wanted[tasks].rootHint, QByteArrayLiteral("last unsent"));
            ASSERT_TRUE(unsent.has_value());
            ASSERT_GE(unsent->pointer, 1) << "the unsent task has no neighbour on its leaf";
            const int from = unsent->pointer + c.from;
            lostRowid = file.leafRowids(unsent->leaf)->value(from);
            ASSERT_TRUE(file.flipPointerInto(unsent->leaf, from, unsent->pointer + c.into));
        }
        std::map<qint64, QVariantList> expected = soundTasks;
        ASSERT_EQ(expected.erase(lostRowid), 1u);

        auto reader = DatabaseFileReader::open(path);
        ASSERT_TRUE(reader.ok()) << reader.error().detail.toStdString();
        (*reader)->locate(wanted);
        const std::map<qint64, QVariantList> read = readerRows(**reader, tasks);
        EXPECT_EQ(read.size(), expected.size());
        EXPECT_TRUE(read == expected)
            << "a row other than the flipped pointer's is lost or made up";
        EXPECT_FALSE((*reader)->tables()[tasks].complete);
        EXPECT_EQ(uidsOf(**reader, tasks).contains(DamagedDatabase::kLast), c.from != 0);
    }
}

// Bytes that are no database (noise, a file of zeros, a text) are refused or yield no row; a
// database page whose bytes were scrambled yields no row from it, never a made-up one.
TEST(DatabaseFileReader, OtherBytesNeverPassForRows)
{
    test::TempDir dir;
    std::vector<DatabaseFileReader::Wanted> wanted;
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("schema.sqlite")));
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
        wanted = wantedTables(**opened);
    }
    QRandomGenerator random(61);
    QByteArray noise(256 * 1024, '\0');
    for (char &byte : noise)
        byte = char(random.bounded(256));
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "noise", noise },
        { "zeros", QByteArray(64 * 1024, '\0') },
        { "text", QByteArray("not a database at all\n").repeated(4000) },
        { "empty", QByteArray() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        auto reader = DatabaseFileReader::open(path);
        if (!reader.ok())
            continue;
        (*reader)->locate(wanted);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            int rows = 0;
            (*reader)->forEachRow(i, [&](qint64, const QVariantList &, int) { ++rows; });
            EXPECT_EQ(rows, 0) << wanted[i].name.toStdString();
        }
    }
}

// The uids a table of the database holds.
QStringList storedUids(DbQueue &queue, const QString &table)
{
    return queue
        .sync([&](Database &db) {
            return db.fetchStrings(QStringLiteral("select uid from %1 order by uid").arg(table));
        })
        .valueOr({});
}

// Files crafted where the reader must not trust their numbers (as a hostile file, or an unlucky
// flip, has them; the kinds SQLite's own recovery is tested on): each is read, and salvaged into
// a fresh database, within a deadline that only catches a hang, without a crash or a sanitizer
// report. What is read is honest: the table the damage reaches is not complete, pages lost are
// counted and never more than the file has, and the sound unsent changes are still carried.
TEST(DatabaseFileReader, CraftedDamageIsReadWithinItsBoundsAndReportedHonestly)
{
    using Crafted = DamagedDatabase::Crafted;
    enum class Whole {
        All, // every table is read to its end
        NotTasks, // the task table is not complete
        NotRemovals, // the deletions' table is not complete
        AnyTable, // where the damage falls depends on the log: not checked
    };
    struct Case
    {
        const char *name;
        Crafted damage;
        bool withLog;
        Whole whole;
        bool pagesLost; // some page is counted as unreadable
        QStringList tasks; // unsent tasks a salvage still carries (at least these)
        QStringList deletions;
    };
    const QStringList both { DamagedDatabase::kFirst, DamagedDatabase::kLast };
    const QStringList r1 { DamagedDatabase::kDeletion };
    const Case cases[] = {
        { "page count 0xFFFFFFFF", Crafted::PageCountAllOnes, false, Whole::All, false, both, r1 },
        { "page count 0x80000000", Crafted::PageCountTopBit, false, Whole::All, false, both, r1 },
        { "page size unreadable", Crafted::PageSizeUnreadable, false, Whole::All, false, both, r1 },
        { "column sizes that wrap", Crafted::WrappingColumnSizes, false, Whole::NotRemovals, false,
            both, r1 },
        { "a row wider than its table", Crafted::RowWiderThanTable, false, Whole::NotRemovals,
            false, both, r1 },
        { "a key met twice", Crafted::KeyMetTwice, false, Whole::NotRemovals, false, both, r1 },
        { "overflow page linked to itself", Crafted::OverflowSelfLoop, false, Whole::NotTasks, true,
            both, r1 },
        { "two overflow pages in a loop", Crafted::OverflowTwoPageLoop, false, Whole::NotTasks,
            true, both, r1 },
        { "child is itself", Crafted::ChildIsItself, false, Whole::NotTasks, false, both, r1 },
        { "child is an ancestor", Crafted::ChildIsAncestor, false, Whole::NotTasks, false, both,
            r1 },
        { "wrong page type", Crafted::WrongPageType, false, Whole::NotTasks, false, both, r1 },
        { "cell in the last bytes of the last page", Crafted::CellInLastBytes, false,
            Whole::NotTasks, true, both, r1 },
        { "freelist loop", Crafted::FreelistLoop, false, Whole::All, false, both, r1 },
        { "a free page that is the deletions' leaf", Crafted::FreelistNamesLiveLeaf, false,
            Whole::All, false, both, r1 },
        { "cut mid-cell", Crafted::CutMidCell, false, Whole::NotTasks, true,
            { DamagedDatabase::kFirst }, r1 },
        { "log frames with bad salts", Crafted::LogBadSalts, true, Whole::All, false, both, r1 },
        { "log says 0xFFFFFFFF pages", Crafted::LogPageCountAllOnes, true, Whole::All, false,
            { DamagedDatabase::kFirst, DamagedDatabase::kLast, DamagedDatabase::kInLog }, r1 },
        { "log frame of page 0xFFFFFFF0", Crafted::LogFarPage, true, Whole::AnyTable, false,
            { DamagedDatabase::kFirst }, r1 },
    };

    // One sound file for every case: alone, and with a log holding one more unsent task.
    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    const QString freshPath = dir.filePath(QStringLiteral("fresh.sqlite"));
    QByteArray sound;
    QByteArray loggedFile;
    QByteArray log;
    DamagedDatabase::CraftPages pages;
    std::vector<DatabaseFileReader::Wanted> wanted;
    {
        auto opened = DbQueue::open(soundPath);
        ASSERT_TRUE(opened.ok());
        DbQueue &queue = **opened;
        ASSERT_TRUE(DatabaseSetup::prepare(queue).ok());
        ASSERT_TRUE(DamagedDatabase::fillForCrafting(queue).ok());
        pages = DamagedDatabase::craftPagesOf(queue);
        ASSERT_GT(pages.lastPage, 0) << "the file's last page is no page of the task table";
        ASSERT_GT(pages.longRowOverflow, 0);
        wanted = wantedTables(queue);
        ASSERT_TRUE(queue
                        .sync([](Database &db) {
                            return db.execute(QStringLiteral("pragma wal_checkpoint(truncate)"));
                        })
                        .ok());
        sound = test::fileBytes(soundPath);
        ASSERT_TRUE(
            queue
                .sync([](Database &db) {
                    return db.executeScript(QStringLiteral(
                        "pragma wal_autocheckpoint = 0;"
                        "insert into Tasks (uid, name, name_lc, customerEmail, createTime, usn) "
                        "values ('4A100000-0000-4000-8000-000000000004', 'only in the log', "
                        "'', 'a@b.c', "
                        "'2024-03-01 09:00:00.000', 0);"));
                })
                .ok());
        loggedFile = test::fileBytes(soundPath);
        log = test::fileBytes(soundPath + QStringLiteral("-wal"));
        ASSERT_GT(log.size(), 0);
    }
    {
        auto opened = DbQueue::open(freshPath);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
    }
    const QByteArray freshBytes = test::fileBytes(freshPath);
    const std::size_t tasks = indexOf(wanted, "Tasks");
    const std::size_t removals = indexOf(wanted, "TaskRem");
    // Every page the sound file and its log have: no count of lost pages can be higher.
    const int pageSize = (quint8(sound.at(16)) << 8) | quint8(sound.at(17));
    const qint64 soundPages = sound.size() / pageSize + (log.size() - 32) / (24 + pageSize);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir caseDir;
        const QString path = caseDir.filePath(QStringLiteral("damaged.sqlite"));
        ASSERT_TRUE(test::writeFileBytes(path, c.withLog ? loggedFile : sound));
        if (c.withLog) {
            ASSERT_TRUE(test::writeFileBytes(path + QStringLiteral("-wal"), log));
        }
        ASSERT_TRUE(DamagedDatabase::craft(path, c.damage, pages));
        const QString fresh = caseDir.filePath(QStringLiteral("db.sqlite"));
        ASSERT_TRUE(test::writeFileBytes(fresh, freshBytes));

        test::Watchdog watchdog(
            std::string("reading the crafted file: ") + c.name, std::chrono::seconds(60));
        auto reader = DatabaseFileReader::open(path, path + QStringLiteral("-wal"));
        ASSERT_TRUE(reader.ok()) << reader.error().detail.toStdString();
        (*reader)->locate(wanted);
        for (std::size_t i = 0; i < wanted.size(); ++i)
            (*reader)->forEachRow(i, [](qint64, const QVariantList &, int) {});
        const std::vector<DatabaseFileReader::Table> &found = (*reader)->tables();
        switch (c.whole) {
        case Whole::All:
            for (std::size_t i = 0; i < wanted.size(); ++i)
                EXPECT_TRUE(found[i].complete) << wanted[i].name.toStdString();
            break;
        case Whole::NotTasks:
            EXPECT_FALSE(found[tasks].complete);
            break;
        case Whole::NotRemovals:
            EXPECT_FALSE(found[removals].complete);
            break;
        case Whole::AnyTable:
            break;
        }
        EXPECT_LE((*reader)->unreadablePages(), soundPages);
        if (c.pagesLost) {
            EXPECT_GT((*reader)->unreadablePages(), 0);
        }
        reader->reset();

        auto freshQueue = DbQueue::open(fresh);
        ASSERT_TRUE(freshQueue.ok());
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(path, **freshQueue);
        ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
        EXPECT_TRUE(report->readable);
        if (c.whole == Whole::All) {
            EXPECT_EQ(report->unreadTables, 0);
        } else if (c.whole != Whole::AnyTable) {
            EXPECT_GE(report->unreadTables, 1);
        }
        const QStringList carriedTasks = storedUids(**freshQueue, QStringLiteral("Tasks"));
        for (const QString &uid : c.tasks)
            EXPECT_TRUE(carriedTasks.contains(uid)) << uid.toStdString();
        const QStringList carriedDeletions
            = storedUids(**freshQueue, QStringLiteral("TaskRem"));
        for (const QString &uid : c.deletions)
            EXPECT_TRUE(carriedDeletions.contains(uid)) << uid.toStdString();
    }
}

} // namespace
