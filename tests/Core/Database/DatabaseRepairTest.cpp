#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"

#include "support/DamagedDatabase.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using velmora::test::DamagedDatabase;

namespace {

using Damage = DamagedDatabase::Damage;

QStringList taskUids(DbQueue &queue, const QString &table)
{
    return queue
        .sync([&](Database &db) {
            return db.fetchStrings(QStringLiteral("select uid from %1 order by uid").arg(table));
        })
        .valueOr({});
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<DbQueue> migrated(const QString &path)
{
    auto opened = DbQueue::open(path);
    if (!opened.ok() || !DatabaseSetup::prepare(**opened).ok())
        return nullptr;
    return std::move(*opened);
}

// Each kind of damage is found at start (at the open or by reading every tree through), the
// file is set aside byte for byte, and what can be read of the unsent changes reaches a new
// database; a sound file passes the same reading.
TEST(DatabaseRepair, DamageIsFoundSetAsideAndTheUnsentChangesAreSaved)
{
    struct Row
    {
        const char *name;
        Damage damage;
        QStringList savedTasks;
        QStringList savedDeletions;
        int unreadTables;
    };
    const Row rows[] = {
        { "cut short", Damage::CutShort, { "U-FIRST" }, { "R-1" }, 1 },
        // The unsent task in the kept half is carried.
        { "cut in half", Damage::CutInHalf, { "U-FIRST" }, { "R-1" }, 1 },
        // The schema's first page is lost, the rest of it is found: everything is read.
        { "zeroed header", Damage::ZeroedHeader, { "U-FIRST", "U-LAST" }, { "R-1" }, 0 },
        // No page of the schema is left: the tables are found by the shape of their rows.
        { "zeroed schema", Damage::ZeroedSchema, { "U-FIRST", "U-LAST" }, { "R-1" }, 0 },
        // The page between the two unsent tasks is skipped; both are found.
        { "zeroed middle", Damage::ZeroedMiddle, { "U-FIRST", "U-LAST" }, { "R-1" }, 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        DamagedDatabase::Pages pages;
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE(DamagedDatabase::fill(**opened).ok());
            EXPECT_TRUE((*opened)
                            ->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); })
                            .ok())
                << "a sound file reads through";
            pages = DamagedDatabase::pagesOf(**opened);
        }
        ASSERT_TRUE(DamagedDatabase::damage(path, row.damage, pages));
        const QByteArray damagedBytes = bytesOf(path);

        std::optional<Error> found;
        {
            auto opened = DbQueue::open(path);
            if (!opened.ok())
                found = opened.error();
            else if (Result<void> read = (*opened)->sync(
                         [](Database &db) { return DatabaseRepair::readEveryTree(db); });
                     !read.ok())
                found = read.error();
        }
        ASSERT_TRUE(found) << "the damage goes unnoticed";
        EXPECT_TRUE(DatabaseRepair::isDamage(*found)) << found->detail.toStdString();

        const QString aside = dir.filePath(QStringLiteral("db.sqlite.damaged-20241215-000102"));
        ASSERT_TRUE(DatabaseRepair::setAside(path, aside).ok());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(bytesOf(aside), damagedBytes) << "the damaged file is kept as it was";

        std::unique_ptr<DbQueue> fresh = migrated(path);
        ASSERT_TRUE(fresh);
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(aside, *fresh);
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(report->keptAside, aside);
        EXPECT_TRUE(report->readable);
        EXPECT_EQ(report->unreadTables, row.unreadTables);
        EXPECT_EQ(report->refusedRecords, 0);
        EXPECT_EQ(report->savedRecords, int(row.savedTasks.size() + row.savedDeletions.size()));
        EXPECT_EQ(taskUids(*fresh, QStringLiteral("Tasks")), row.savedTasks);
        EXPECT_EQ(taskUids(*fresh, QStringLiteral("TaskRem")), row.savedDeletions);
        // Saved as not yet sent, so the next upload carries them.
        EXPECT_EQ(fresh
                      ->sync([](Database &db) {
                          return db.fetchValue(
                              QStringLiteral("select count(*) from Tasks where usn <> 0"));
                      })
                      .valueOr(-1)
                      .toInt(),
            0);
        EXPECT_EQ(bytesOf(aside), damagedBytes) << "reading it wrote nothing";
    }
}

// A row the new table refuses (a value where a damaged page left none) is counted as not saved;
// the rows around it still go, each on its own.
TEST(DatabaseRepair, ARefusedRowIsCountedAndTheOthersStillGo)
{
    test::TempDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
    {
        std::unique_ptr<DbQueue> queue = migrated(damaged);
        ASSERT_TRUE(queue);
        // The file's own table lets the column be empty, as a page a repair reads may have it.
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.executeScript(
                                QStringLiteral("pragma writable_schema = on;"
                                               "update sqlite_master set sql = replace(sql, "
                                               "'\"customerEmail\" TEXT NOT NULL', "
                                               "'\"customerEmail\" TEXT') where name = 'Tasks';"
                                               "pragma writable_schema = off;"));
                        })
                        .ok());
    }
    {
        auto reopened = DbQueue::open(damaged);
        ASSERT_TRUE(reopened.ok());
        ASSERT_TRUE((*reopened)
                        ->sync([](Database &db) {
                            return db.executeScript(QStringLiteral(
                                "insert into Tasks (uid, name, name_lc, customerEmail, createTime, "
                                "usn) values "
                                "('U-1', 'one', '', 'a@b.c', '2024-03-01 09:00:00.000', 0),"
                                "('U-BAD', 'bad', '', NULL, '2024-03-01 09:00:00.000', 0),"
                                "('U-2', 'two', '', 'a@b.c', '2024-03-01 09:00:00.000', 0);"
                                "insert into TaskRem (uid) values ('R-1');"));
                        })
                        .ok());
    }

    std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(fresh);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->savedRecords, 3);
    EXPECT_EQ(report->refusedRecords, 1);
    EXPECT_EQ(report->unreadTables, 0);
    EXPECT_EQ(taskUids(*fresh, QStringLiteral("Tasks")), (QStringList { "U-1", "U-2" }));
    EXPECT_EQ(taskUids(*fresh, QStringLiteral("TaskRem")), (QStringList { "R-1" }));
}

// A photo chosen and not yet sent is carried with its users row (synced or not), and it is the
// user's only photo row: the row the users row makes as it arrives, marked for download, would
// have the old photo fetched over the new one. The users row carried only for its photo is not a
// change of its own: the photo is counted once.
TEST(DatabaseRepair, APhotoWaitingForUploadIsCarried)
{
    struct Row
    {
        const char *name;
        int userUsn;
        int saved;
    };
    const Row rows[] = {
        { "the user synced", 5, 1 },
        { "the user changed too", 0, 2 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.sqlite"));
        {
            std::unique_ptr<DbQueue> queue = migrated(damaged);
            ASSERT_TRUE(queue);
            ASSERT_TRUE(queue
                            ->sync([&row](Database &db) {
                                return db.executeScript(
                                    QStringLiteral(
                                        "insert into users (uid, login, title, usn, orderInt) "
                                        "values ('current_user', 'a@b.c', 'Me', %1, 1), "
                                        "('OTHER', 'o@b.c', 'Other', 3, 2);"
                                        "update UserPhotos set flag = 1, photoUsn = 4, "
                                        "pathToFile = 'current_user.png', pathToOrigFile = "
                                        "'current_user_orig.png' where userUid = 'current_user';"
                                        "update UserPhotos set flag = 2 where userUid = 'OTHER';")
                                        .arg(row.userUsn));
                            })
                            .ok());
        }
        std::unique_ptr<DbQueue> fresh = migrated(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(fresh);
        const Result<DatabaseRepair::Report> report = DatabaseRepair::salvage(damaged, *fresh);
        ASSERT_TRUE(report.ok());
        EXPECT_EQ(report->savedRecords, row.saved);
        EXPECT_EQ(report->refusedRecords, 0);
        const QStringList photos
            = fresh
                  ->sync([](Database &db) {
                      return db.fetchStrings(
                          QStringLiteral("select userUid || ' ' || flag || ' ' || photoUsn || ' ' "
                                         "|| pathToOrigFile from UserPhotos order by userUid"));
                  })
                  .valueOr({});
        EXPECT_EQ(photos, (QStringList { "current_user 1 4 current_user_orig.png" }));
        EXPECT_EQ(taskUids(*fresh, QStringLiteral("users")), (QStringList { "current_user" }));
    }
}

// The repair of a database whose newest transactions are still in its write-ahead log: the log
// goes aside with the file, byte for byte (neither is written, no checkpoint runs), and the row
// only the log holds reaches the new database.
TEST(DatabaseRepair, TheWriteAheadLogIsKeptAndRead)
{
    test::TempDir dir;
    const QString root = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(root));
    const DataFolder folder(root);
    const QString path = folder.databasePath();
    const QString scratch = dir.filePath(QStringLiteral("scratch.sqlite"));
    {
        std::unique_ptr<DbQueue> queue = migrated(scratch);
        ASSERT_TRUE(queue);
        ASSERT_TRUE(DamagedDatabase::fill(*queue).ok());
        const qint64 middle = DamagedDatabase::middleTaskPage(*queue);
        ASSERT_TRUE(queue
                        ->sync([](Database &db) {
                            return db.executeScript(
                                QStringLiteral("pragma wal_checkpoint(truncate);"
                                               "pragma wal_autocheckpoint = 0;"
                                               "insert into Tasks (uid, name, name_lc, "
                                               "customerEmail, createTime, usn) values "
                                               "('U-WAL', 'only in the log', '', 'a@b.c', "
                                               "'2024-03-01 09:00:00.000', 0);"));
                        })
                        .ok());
        // The files as a program killed now leaves them: the log not yet copied into the file.
        ASSERT_TRUE(QFile::copy(scratch, path));
        ASSERT_TRUE(QFile::copy(scratch + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
        ASSERT_TRUE(DamagedDatabase::damage(path, Damage::ZeroedMiddle, middle));
    }
    const QByteArray fileBytes = bytesOf(path);
    const QByteArray logBytes = bytesOf(path + QStringLiteral("-wal"));
    ASSERT_FALSE(logBytes.isEmpty());

    // As start-up meets it: opened, found damaged, closed.
    const Result<void> opened = DatabaseSetup::setupDatabase(path);
    ASSERT_FALSE(opened.ok());
    ASSERT_TRUE(DatabaseRepair::isDamage(opened.error())) << opened.error().detail.toStdString();
    EXPECT_EQ(bytesOf(path + QStringLiteral("-wal")), logBytes) << "closing wrote the log";

    const QDateTime now(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC);
    const Result<DatabaseRepair::Report> report = DatabaseRepair::repair(folder, now, true);
    ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
    EXPECT_EQ(bytesOf(report->keptAside), fileBytes);
    EXPECT_EQ(bytesOf(report->keptAside + QStringLiteral("-wal")), logBytes);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
    EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));

    ASSERT_TRUE(DatabaseSetup::setupDatabase(path).ok());
    EXPECT_EQ(taskUids(*DatabaseSetup::dbQueue(), QStringLiteral("Tasks")),
        (QStringList { "U-FIRST", "U-LAST", "U-WAL" }));
    DatabaseSetup::closeDatabase();
}

// A repair an earlier launch left unfinished is finished from where it stopped, as its marker
// and the files in the folder tell; a marker whose file was never set aside is dropped.
TEST(DatabaseRepair, AnUnfinishedRepairIsFinishedFromWhereItStopped)
{
    struct Case
    {
        const char *name;
        bool asideExists;
        bool built; // the marker says the new database was built
        bool rebuiltExists; // the new database under its temporary name
        bool databaseExists; // a database in place
        bool strayLog; // a log beside the database's name (the damaged file's)
        bool finished; // resume() reports a repair
        int saved; // what the report says was carried
    };
    const Case cases[] = {
        { "never set aside", false, false, false, true, false, false, 0 },
        { "set aside, nothing built", true, false, true, false, true, true, 1 },
        { "built, not renamed", true, true, true, false, false, true, 7 },
        { "renamed, marker left", true, true, false, true, false, true, 7 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        const QString aside = dir.filePath(QStringLiteral("db.sqlite.damaged-20241215-000102"));
        if (c.asideExists) {
            std::unique_ptr<DbQueue> queue = migrated(aside);
            ASSERT_TRUE(queue);
            ASSERT_TRUE(queue
                            ->sync([](Database &db) {
                                return db.execute(
                                    QStringLiteral("insert into TaskRem (uid) values ('R-1')"));
                            })
                            .ok());
        }
        auto write = [](const QString &path, const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        ASSERT_TRUE(write(folder.databaseRepairMarkerPath(),
            QByteArrayLiteral("{\"kept\":\"db.sqlite.damaged-20241215-000102\",\"built\":")
                + (c.built ? "true" : "false")
                + QByteArrayLiteral(",\"readable\":true,\"saved\":7,\"refused\":0,"
                                    "\"unreadTables\":0,\"unsentMayHaveExisted\":true}")));
        if (c.rebuiltExists && c.built) {
            ASSERT_TRUE(migrated(folder.rebuiltDatabasePath()));
        } else if (c.rebuiltExists) {
            ASSERT_TRUE(write(folder.rebuiltDatabasePath(), "half a database"));
        }
        if (c.databaseExists) {
            ASSERT_TRUE(migrated(folder.databasePath()));
        }
        if (c.strayLog) {
            ASSERT_TRUE(write(folder.databasePath() + QStringLiteral("-wal"), "the old log"));
        }
        const QByteArray asideBytes = bytesOf(aside);

        const std::optional<Result<DatabaseRepair::Report>> resumed
            = DatabaseRepair::resume(folder);
        ASSERT_EQ(resumed.has_value(), c.finished);
        EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
        if (!c.finished)
            continue;
        ASSERT_TRUE(resumed->ok()) << resumed->error().detail.toStdString();
        EXPECT_EQ((*resumed)->keptAside, aside);
        EXPECT_EQ((*resumed)->savedRecords, c.saved);
        EXPECT_TRUE(QFile::exists(folder.databasePath()));
        EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));
        EXPECT_EQ(bytesOf(aside), asideBytes) << "the kept file was written";
        if (c.strayLog) {
            EXPECT_FALSE(QFile::exists(folder.databasePath() + QStringLiteral("-wal")));
            EXPECT_EQ(bytesOf(aside + QStringLiteral("-wal")), QByteArray("the old log"));
        }
        if (!c.built) {
            auto placed = DbQueue::open(folder.databasePath());
            ASSERT_TRUE(placed.ok());
            EXPECT_EQ(taskUids(**placed, QStringLiteral("TaskRem")), (QStringList { "R-1" }));
        }
    }
}

// A salvage that ends without a report (its process crashed, ran out of time or memory) leaves a
// new, empty database, the kept file as it was, and a report that says so. The failure is noted
// in the marker before anything else is done: a launch that stops before the empty database is
// in place (here: its name is taken by a folder) leaves a marker from which the next launch
// finishes the repair without reading the kept file again.
TEST(DatabaseRepair, ASalvageThatEndsWithoutAReportLeavesAnEmptyDatabaseAndIsNotRunAgain)
{
    struct Row
    {
        const char *name;
        bool newNameBlocked;
    };
    const Row rows[] = { { "the empty database is built", false },
        { "the launch stops before it is built", true } };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        {
            std::unique_ptr<DbQueue> queue = migrated(folder.databasePath());
            ASSERT_TRUE(queue);
            ASSERT_TRUE(DamagedDatabase::fill(*queue).ok());
        }
        const QByteArray damagedBytes = bytesOf(folder.databasePath());
        int salvages = 0;
        const DatabaseRepair::Salvager crashes
            = [&](const QString &, const QString &newPath, bool unsent) {
                  ++salvages;
                  if (row.newNameBlocked)
                      QDir().mkpath(newPath);
                  DatabaseRepair::Report failed;
                  failed.unsentMayHaveExisted = unsent;
                  failed.salvageFailed = true;
                  return Result<DatabaseRepair::Report>(failed);
              };
        const QDateTime now(QDate(2024, 12, 15), QTime(0, 1, 2), Qt::UTC);
        Result<DatabaseRepair::Report> report = DatabaseRepair::repair(folder, now, true, crashes);
        EXPECT_EQ(salvages, 1);
        if (row.newNameBlocked) {
            ASSERT_FALSE(report.ok());
            EXPECT_TRUE(QFile::exists(folder.databaseRepairMarkerPath()));
            ASSERT_TRUE(QDir(folder.rebuiltDatabasePath()).removeRecursively());
            std::optional<Result<DatabaseRepair::Report>> resumed
                = DatabaseRepair::resume(folder, crashes);
            ASSERT_TRUE(resumed.has_value());
            report = *resumed;
            EXPECT_EQ(salvages, 1) << "the failed salvage ran again";
        }
        ASSERT_TRUE(report.ok()) << report.error().detail.toStdString();
        EXPECT_TRUE(report->salvageFailed);
        EXPECT_FALSE(report->readable);
        EXPECT_EQ(report->savedRecords, 0);
        EXPECT_TRUE(report->someMayBeLost());
        EXPECT_EQ(bytesOf(report->keptAside), damagedBytes);
        EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
        EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));
        auto placed = DbQueue::open(folder.databasePath());
        ASSERT_TRUE(placed.ok());
        EXPECT_TRUE(
            (*placed)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); }).ok());
        EXPECT_EQ(taskUids(**placed, QStringLiteral("Tasks")), QStringList());
        EXPECT_FALSE(DatabaseRepair::resume(folder, crashes).has_value());
    }
}

// A salvage is counted in the marker as it starts. One whose launch was killed during it is run
// once more; one started twice without ending is not run a third time (the new database starts
// empty). A salvage that answered that the new database cannot be written (a full disk) ended:
// the next launch runs it again.
TEST(DatabaseRepair, ASalvageIsStartedAtMostTwice)
{
    struct Row
    {
        const char *name;
        int startedBefore; // salvages the marker counts
        bool diskFull; // the first salvage this launch runs answers a full disk
        int salvages; // salvages run by this launch and the next
        bool carried; // the unsent deletion reaches the new database
    };
    const Row rows[] = {
        { "never started", 0, false, 1, true },
        { "its launch killed once", 1, false, 1, true },
        { "its launch killed twice", 2, false, 0, false },
        { "a full disk, then room", 0, true, 2, true },
        { "killed once, a full disk, then room", 1, true, 2, true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        const QString aside = dir.filePath(QStringLiteral("db.sqlite.damaged-20241215-000102"));
        {
            std::unique_ptr<DbQueue> queue = migrated(aside);
            ASSERT_TRUE(queue);
            ASSERT_TRUE(queue
                            ->sync([](Database &db) {
                                return db.execute(
                                    QStringLiteral("insert into TaskRem (uid) values ('R-1')"));
                            })
                            .ok());
        }
        QFile marker(folder.databaseRepairMarkerPath());
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(QStringLiteral("{\"kept\":\"db.sqlite.damaged-20241215-000102\","
                                    "\"built\":false,\"salvageStarts\":%1}")
                         .arg(row.startedBefore)
                         .toUtf8());
        marker.close();

        int salvages = 0;
        const DatabaseRepair::Salvager salvager
            = [&](const QString &damaged, const QString &newPath, bool unsent) {
                  if (++salvages == 1 && row.diskFull)
                      return Result<DatabaseRepair::Report>(Error::file(QStringLiteral("full")));
                  return DatabaseRepair::salvageInto(damaged, newPath, unsent);
              };
        std::optional<Result<DatabaseRepair::Report>> resumed
            = DatabaseRepair::resume(folder, salvager);
        ASSERT_TRUE(resumed.has_value());
        if (row.diskFull) {
            ASSERT_FALSE(resumed->ok());
            EXPECT_TRUE(QFile::exists(folder.databaseRepairMarkerPath()));
            resumed = DatabaseRepair::resume(folder, salvager);
            ASSERT_TRUE(resumed.has_value());
        }
        ASSERT_TRUE(resumed->ok()) << resumed->error().detail.toStdString();
        EXPECT_EQ(salvages, row.salvages);
        EXPECT_EQ((*resumed)->salvageFailed, !row.carried);
        auto placed = DbQueue::open(folder.databasePath());
        ASSERT_TRUE(placed.ok());
        EXPECT_EQ(taskUids(**placed, QStringLiteral("TaskRem")),
            row.carried ? QStringList { "R-1" } : QStringList());
    }
}

// Only damage moves a file aside: a database that cannot be opened for another reason (here a
// folder in its place) is not damage, and a taken aside name is never overwritten.
TEST(DatabaseRepair, OnlyDamageCountsAndNothingIsOverwritten)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    ASSERT_TRUE(QDir().mkpath(path));
    auto opened = DbQueue::open(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(DatabaseRepair::isDamage(opened.error())) << opened.error().detail.toStdString();
    EXPECT_FALSE(DatabaseRepair::isDamage(Error::file(QStringLiteral("disk full"))));

    const QString file = dir.filePath(QStringLiteral("a.sqlite"));
    const QString taken = dir.filePath(QStringLiteral("b.sqlite"));
    for (const QString &name : { file, file + QStringLiteral("-wal"), taken }) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8());
    }
    EXPECT_FALSE(DatabaseRepair::setAside(file, taken).ok());
    EXPECT_TRUE(QFile::exists(file));
    ASSERT_TRUE(DatabaseRepair::setAside(file, dir.filePath(QStringLiteral("c.sqlite"))).ok());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("c.sqlite-wal"))))
        << "the companion goes with it";
    EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal")));
}

} // namespace
