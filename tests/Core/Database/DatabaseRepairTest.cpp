#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"

#include "support/DamagedDatabase.h"
#include "support/TempDir.h"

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

// Each kind of damage is found at start (at the open or by reading every tree through), the
// file is set aside byte for byte, and what can be read of the unsent changes reaches a new
// database; a sound file passes the same reading.
TEST(DatabaseRepair, DamageIsFoundSetAsideAndTheUnsentChangesAreSaved)
{
    struct Row
    {
        const char *name;
        Damage damage;
        bool readable;
        QStringList savedTasks;
        QStringList savedDeletions;
        int unreadTables;
    };
    const Row rows[] = {
        { "cut short", Damage::CutShort, true, { "U-FIRST" }, { "R-1" }, 1 },
        { "zeroed header", Damage::ZeroedHeader, false, {}, {}, 0 },
        // The page between the two unsent tasks is skipped; both are found.
        { "zeroed middle", Damage::ZeroedMiddle, true, { "U-FIRST", "U-LAST" }, { "R-1" }, 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        qint64 middle = 0;
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE(DamagedDatabase::fill(**opened).ok());
            EXPECT_TRUE((*opened)->sync([](Database &db) {
                return DatabaseRepair::readEveryTree(db);
            }).ok()) << "a sound file reads through";
            middle = DamagedDatabase::middleTaskPage(**opened);
        }
        ASSERT_TRUE(DamagedDatabase::damage(path, row.damage, middle));
        QFile damagedFile(path);
        ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly));
        const QByteArray damagedBytes = damagedFile.readAll();
        damagedFile.close();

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
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damagedBytes) << "the damaged file is kept as it was";

        auto fresh = DbQueue::open(path);
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**fresh).ok());
        const DatabaseRepair::Report report = DatabaseRepair::salvage(aside, **fresh);
        EXPECT_EQ(report.keptAside, aside);
        EXPECT_EQ(report.readable, row.readable);
        EXPECT_EQ(report.unreadTables, row.unreadTables);
        EXPECT_EQ(report.savedRecords, int(row.savedTasks.size() + row.savedDeletions.size()));
        EXPECT_EQ(taskUids(**fresh, QStringLiteral("Tasks")), row.savedTasks);
        EXPECT_EQ(taskUids(**fresh, QStringLiteral("TaskRem")), row.savedDeletions);
        // Saved as not yet sent, so the next upload carries them.
        EXPECT_EQ((*fresh)->sync([](Database &db) {
            return db.fetchValue(QStringLiteral("select count(*) from Tasks where usn <> 0"));
        }).valueOr(-1).toInt(), 0);
    }
}

// Only damage moves a file aside: a database that cannot be opened for another reason (here a
// folder in its place) is not damage, and a missing aside name is never overwritten.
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
