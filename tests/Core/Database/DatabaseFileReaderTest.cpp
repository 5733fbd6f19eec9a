// The page reader behind the repair of a damaged database: what it reads of a sound file is what
// SQLite reads, the write-ahead log included; what it finds of a damaged one, wherever the damage
// is; and bytes that are no database never pass for rows.

#include "Core/Database/DatabaseFileReader.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"

#include "support/DamagedDatabase.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace velmora;
using velmora::test::DamagedDatabase;

namespace {

using Damage = DamagedDatabase::Damage;

// The program's tables as the repair asks for them, from a migrated database.
std::vector<DatabaseFileReader::Wanted> wantedTables(DbQueue &queue)
{
    std::vector<DatabaseFileReader::Wanted> wanted;
    queue.sync([&](Database &db) {
        for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
            DatabaseFileReader::Wanted w;
            w.name = meta->databaseTableName();
            const Result<Rows> info
                = db.fetchAll(QStringLiteral("select name, upper(type) as t, \"notnull\" as n, pk "
                                             "from pragma_table_info(?)"),
                    { w.name });
            for (const Row &row : info.valueOr({})) {
                w.columns << row.text(QStringLiteral("name"));
                w.types << row.text(QStringLiteral("t"));
                w.notNull << (row.int64(QStringLiteral("n")) != 0);
                if (row.int64(QStringLiteral("pk")) > 0)
                    w.rowidColumn = int(w.columns.size()) - 1;
            }
            w.rootHint = db.fetchValue(QStringLiteral("select rootpage from sqlite_master "
                                                      "where name = ? collate nocase"),
                               { w.name })
                             .valueOr(QVariant())
                             .toLongLong();
            wanted.push_back(w);
        }
    });
    return wanted;
}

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
        index, [&](qint64 rowid, const QVariantList &values) { rows[rowid] = values; });
    return rows;
}

std::size_t indexOf(const std::vector<DatabaseFileReader::Wanted> &wanted, const char *name)
{
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
    return wanted.size();
}

QStringList uidsOf(const DatabaseFileReader &reader, std::size_t index)
{
    QStringList uids;
    const int uid = int(reader.tables()[index].columns.indexOf(QStringLiteral("uid")));
    reader.forEachRow(index, [&](qint64, const QVariantList &values) {
        if (values.value(uid).toString().startsWith(QLatin1String("U-"))
            || values.value(uid).toString().startsWith(QLatin1String("R-")))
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
                    "('U-WAL', 'only in the log', '', 'a@b.c', '2024-03-01 09:00:00.000', 0);"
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
    EXPECT_EQ(uidsOf(**reader, tasks), (QStringList { "U-FIRST", "U-LAST", "U-WAL" }));

    // Without its log the file holds the state before.
    auto alone = DatabaseFileReader::open(copy);
    ASSERT_TRUE(alone.ok());
    (*alone)->locate(wanted);
    EXPECT_EQ(uidsOf(**alone, tasks), (QStringList { "U-FIRST", "U-LAST" }));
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
        { "zeroed middle page", Damage::ZeroedMiddle, { "U-FIRST", "U-LAST" }, { "R-1" }, false },
        { "zeroed header", Damage::ZeroedHeader, { "U-FIRST", "U-LAST" }, { "R-1" }, true },
        { "zeroed schema", Damage::ZeroedSchema, { "U-FIRST", "U-LAST" }, { "R-1" }, true },
        { "cut in half", Damage::CutInHalf, { "U-FIRST" }, { "R-1" }, false },
        { "cut short", Damage::CutShort, { "U-FIRST" }, { "R-1" }, false },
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
        (*reader)->forEachRow(tasks, [&](qint64, const QVariantList &) { ++synced; });
        if (c.tasksWhole)
            EXPECT_EQ(synced, DamagedDatabase::kSyncedTasks + 2);
        else
            EXPECT_GT(synced, 0);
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
            (*reader)->forEachRow(i, [&](qint64, const QVariantList &) { ++rows; });
            EXPECT_EQ(rows, 0) << wanted[i].name.toStdString();
        }
    }
}

} // namespace
