// What earlier launches leave of a repair, read by the next one: a marker that cannot be read
// while the database is not in place, and a request for a repair that cannot be removed.

#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseRepairRequest.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Files/DataFolder.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;

namespace repair_leftovers_test {

QString deletionUid(const QString &seed)
{
    static const QUuid space(QStringLiteral("{2b7c9e1a-4d3f-4a8b-9c6d-7e5f4a3b2c1d}"));
    return QUuid::createUuidV5(space, seed).toString(QUuid::WithoutBraces).toUpper();
}

// A migrated database at `path` holding one deletion not yet sent.
bool keptFile(const QString &path, const QString &deletion)
{
    auto opened = DbQueue::open(path);
    return opened.ok() && DatabaseSetup::prepare(**opened).ok()
        && (*opened)
               ->sync([&](Database &db) {
                   return db.execute(
                       QStringLiteral("insert into TaskRem (uid) values (?)"), { deletion });
               })
               .ok();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList deletionsIn(const QString &path)
{
    auto opened = DbQueue::open(path);
    if (!opened.ok())
        return { QStringLiteral("(cannot open)") };
    return (*opened)
        ->sync([](Database &db) {
            return db.fetchStrings(QStringLiteral("select uid from TaskRem order by uid"));
        })
        .valueOr({ QStringLiteral("(unreadable)") });
}

} // namespace repair_leftovers_test

namespace {

using namespace repair_leftovers_test;

// Without the database in place, the repair a marker stood for is always finished by the next
// launch, never left to SQLite's new, empty file that nobody is told of: a marker that cannot be
// read names its kept file by what is still legible of it, else by the newest kept file, which is
// salvaged; a marker whose kept file is gone makes a new database with a report that nothing
// could be read and no file is kept. With a database in place, a marker that cannot be read is
// dropped and the database opened as it is.
TEST(RepairLeftovers, AMarkerThatCannotBeReadNeverLeavesAnEmptyDatabaseUntold)
{
    const QString older = QStringLiteral("db.sqlite.damaged-20241201-080000");
    const QString newer = QStringLiteral("db.sqlite.damaged-20241214-101010");
    struct Row
    {
        const char *name;
        QStringList keptFiles; // each holding its own deletion
        QByteArray marker;
        bool databaseInPlace;
        bool finished; // resume() reports a repair
        QString keptAside; // the report's kept file (empty: none)
        QStringList carried;
    };
    const Row rows[] = {
        { "cut short, the kept file's name legible", { older, newer },
            "{\"kept\":\"" + older.toLatin1() + "\",\"bu", false, true, older,
            { deletionUid(older) } },
        { "no name legible: the newest kept file", { older, newer }, "\x7f\x00garbage", false, true,
            newer, { deletionUid(newer) } },
        { "naming a kept file that is gone", {},
            "{\"kept\":\"" + newer.toLatin1() + "\",\"built\":false,\"unsentMayHaveExisted\":true}",
            false, true, QString(), {} },
        { "no name legible, nothing kept", {}, "garbage", false, true, QString(), {} },
        { "cut short, the database in place", { newer }, "{\"kept\":\"" + newer.toLatin1(), true,
            false, QString(), {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const DataFolder folder(dir.path());
        for (const QString &name : row.keptFiles)
            ASSERT_TRUE(keptFile(dir.filePath(name), deletionUid(name)));
        ASSERT_TRUE(writeFile(folder.databaseRepairMarkerPath(), row.marker));
        if (row.databaseInPlace) {
            ASSERT_TRUE(keptFile(folder.databasePath(), deletionUid(QStringLiteral("in place"))));
        }

        const std::optional<Result<DatabaseRepair::Report>> resumed
            = DatabaseRepair::resume(folder);
        ASSERT_EQ(resumed.has_value(), row.finished);
        EXPECT_FALSE(QFile::exists(folder.databaseRepairMarkerPath()));
        if (!row.finished) {
            EXPECT_EQ(deletionsIn(folder.databasePath()),
                QStringList { deletionUid(QStringLiteral("in place")) });
            continue;
        }
        ASSERT_TRUE(resumed->ok()) << resumed->error().detail.toStdString();
        EXPECT_EQ((*resumed)->keptAside,
            row.keptAside.isEmpty() ? QString() : dir.filePath(row.keptAside));
        EXPECT_EQ((*resumed)->salvageFailed, row.keptAside.isEmpty());
        EXPECT_EQ((*resumed)->savedRecords, row.carried.size());
        ASSERT_TRUE(QFile::exists(folder.databasePath()));
        EXPECT_EQ(deletionsIn(folder.databasePath()), row.carried);
        EXPECT_FALSE(QFile::exists(folder.rebuiltDatabasePath()));
        for (const QString &name : row.keptFiles) {
            EXPECT_EQ(deletionsIn(dir.filePath(name)), QStringList { deletionUid(name) })
                << "a kept file was changed";
        }
    }
}

// A request whose repair was done but that cannot be removed (here a folder with something in it
// stands at its name) is acted on once: later starts pass it by. Damage met again asks again, and
// a request that goes at last takes its note along.
TEST(RepairLeftovers, ARequestThatCannotBeRemovedIsActedOnOnce)
{
    test::TempDir dir;
    const DataFolder folder(dir.path());
    ASSERT_TRUE(QDir().mkpath(folder.databaseRepairRequestPath() + QStringLiteral("/held")));
    ASSERT_TRUE(DatabaseRepairRequest::pending(folder).has_value());

    DatabaseRepairRequest::drop(folder); // the repair it asked for is done
    EXPECT_FALSE(DatabaseRepairRequest::pending(folder).has_value())
        << "it asks for a repair again";
    DatabaseRepairRequest::drop(folder);
    EXPECT_FALSE(DatabaseRepairRequest::pending(folder).has_value());

    // The program meets damage again: the request stands for it.
    ASSERT_TRUE(DatabaseRepairRequest::write(folder, QStringLiteral("malformed")).ok());
    const std::optional<Error> again = DatabaseRepairRequest::pending(folder);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(DatabaseRepair::isDamage(*again));

    // Removed at last: nothing of it is left.
    ASSERT_TRUE(QDir(folder.databaseRepairRequestPath()).removeRecursively());
    ASSERT_TRUE(writeFile(folder.databaseRepairRequestPath(), "malformed"));
    ASSERT_TRUE(DatabaseRepairRequest::pending(folder).has_value());
    DatabaseRepairRequest::drop(folder);
    EXPECT_FALSE(DatabaseRepairRequest::pending(folder).has_value());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

} // namespace
