// The count of a database's schema from its pages, before SQLite reads it: the rows SQLite then
// finds, with the newest pages of the write-ahead log taken over the file's, as SQLite takes
// them; and a count that stops once past its limits.

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/SchemaFootprint.h"

#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

namespace {

// Opens the file read-only and hands count a reader that seeks to an offset and reads up to size
// bytes, giving empty bytes when the seek fails. The log is looked for at the path plus "-wal".
// Gives nothing when the file cannot be opened. The default limits lie past what these files hold,
// since the full count must equal SQLite's.
std::optional<SchemaFootprint> footprintOf(
    const QString &path, qint64 mostRows = 1'000'000, qint64 mostBytes = 1'000'000'000)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto read = [&file](qint64 offset, int size) {
        return file.seek(offset) ? file.read(size) : QByteArray();
    };
    return SchemaFootprint::count(read, path + QStringLiteral("-wal"), mostRows, mostBytes);
}

// The reference count: the rows SQLite finds in sqlite_master once it opens the file, or -1 when
// opening or the query fails.
qint64 objectsAsSQLiteReadsThem(const QString &path)
{
    auto opened = DbQueue::open(path);
    if (!opened.ok())
        return -1;
    return (*opened)
        ->sync([](Database &db) {
            return db.fetchValue(QStringLiteral("select count(*) from sqlite_master"));
        })
        .valueOr(QVariant(-1))
        .toLongLong();
}

TEST(SchemaFootprint, CountsTheSchemaAsSQLiteReadsItFromTheFileAndItsLog)
{
    struct Row
    {
        const char *name;
        int indexes; // added to the program's schema
        bool inLogOnly; // left in the log, as a program killed before its checkpoint leaves them
    };
    const Row rows[] = {
        { "the program's own file", 0, false },
        { "three hundred indexes more", 300, false },
        { "three hundred indexes more, in the log only", 300, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString scratch = dir.filePath(QStringLiteral("scratch.sqlite"));
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        {
            auto opened = DbQueue::open(scratch);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE((*opened)
                            ->sync([](Database &db) {
                                // Moves what prepare wrote into the file and empties the log, so
                                // that the log later holds only the added indexes.
                                return db.execute(
                                    QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                            })
                            .ok());
            ASSERT_TRUE(
                (*opened)
                    ->sync([&](Database &db) -> Result<void> {
                        // With automatic checkpoints off, the indexes stay in the log until a
                        // checkpoint is run.
                        if (Result<void> r
                            = db.execute(QStringLiteral("pragma wal_autocheckpoint = 0"));
                            !r.ok())
                            return r;
                        for (int i = 0; i < row.indexes; ++i)
                            if (Result<void> r = db.execute(
                                    QStringLiteral("create index i%1 on TaskRem (uid)").arg(i));
                                !r.ok())
                                return r;
                        return {};
                    })
                    .ok());
            // The copies are taken while the scratch connection is still open, so its log has not
            // yet been folded into the file and removed at close.
            if (row.inLogOnly) {
                // The log holds more than its 32-byte header, so pages were written to it.
                ASSERT_GT(QFile(scratch + QStringLiteral("-wal")).size(), 32);
                ASSERT_TRUE(QFile::copy(scratch, path));
                ASSERT_TRUE(
                    QFile::copy(scratch + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
            }
        }
        // Here the queue has closed, and the file alone holds the whole schema.
        if (!row.inLogOnly) {
            ASSERT_TRUE(QFile::copy(scratch, path));
        }

        // Counted from the copied pages before any SQLite connection opens path.
        const std::optional<SchemaFootprint> counted = footprintOf(path);
        ASSERT_TRUE(counted.has_value());
        const qint64 objects = objectsAsSQLiteReadsThem(path);
        EXPECT_EQ(counted->rows, objects);
        EXPECT_GT(objects, row.indexes);
        // Every counted row adds bytes to the count, on average more than 40 each.
        EXPECT_GT(counted->bytes, 40 * counted->rows);

        // Only files with added indexes exceed the limit of 50 rows used below; the count must
        // pass the limit, stop, and give fewer rows than the full schema.
        if (row.indexes > 0) {
            // Stopped past the limit, before the end.
            const std::optional<SchemaFootprint> limited = footprintOf(path, 50);
            ASSERT_TRUE(limited.has_value());
            EXPECT_GT(limited->rows, 50);
            EXPECT_LT(limited->rows, objects);
        }
    }

    test::TempDir dir;
    const QString fresh = dir.filePath(QStringLiteral("new.sqlite"));
    {
        QFile file(fresh);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A zero-length file counts as a schema of no rows rather than as nothing.
    const std::optional<SchemaFootprint> none = footprintOf(fresh);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->rows, 0);
}

} // namespace
