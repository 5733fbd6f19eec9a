/*
 * Exercises LocalDataWipe against a real migrated database in a temporary folder. SetUp opens a
 * DbQueue on db.sqlite and prepares the schema. fill() puts one row in several tables and drops
 * files beside the database. rows() and entries() then show what a wipe left. The tests check what
 * removeAllDatas keeps, the order of its three callbacks, that one failing table leaves every row
 * and file, and when removeDataOfOtherAccount decides to wipe.
 */
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/LocalDataWipe.h"

#include "Core/Records/LogCapture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

namespace {

// A data folder inside a home folder whose name holds "log" ("logan"): only the entries' own
// names may decide what survives.
class LocalDataWipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The home path holds "logan", so a rule that matched "log" anywhere in the full path
        // would keep files it should remove.
        folder = home.path() + QStringLiteral("/logan/Library/VIDO");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Opening and preparing must both succeed before any test body runs, because every helper
        // below goes through `queue`.
        auto opened = DbQueue::open(folder + QStringLiteral("/db.sqlite"));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
    }

    void touch(const QString &relative)
    {
        const QString path = folder + QLatin1Char('/') + relative;
        // Nested names such as "logs/userInfo.log" need their folder made first, or the open below
        // fails.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    void fill()
    {
        Result<void> r = queue->sync([](Database &db) {
            return db.executeScript(QStringLiteral(
                "INSERT INTO Tasks (uid, name, customerEmail, createTime, name_lc) VALUES ('T1', 'n', 'a@x', "
                "'2024-01-01 00:00:00.000', 'n');"
                "INSERT INTO users (uid, login, title) VALUES ('U1', 'u@x', 'Ann');"
                "INSERT INTO markers (uid, name, creatorEmail) VALUES ('M1', 'm', 'a@x');"
                "INSERT INTO projects (uid, name, creatorEmail) VALUES ('P1', 'p', 'a@x');"
                "INSERT INTO TaskRem (uid) VALUES ('R1');"
                "INSERT INTO Employees (email, name) VALUES ('e@x', 'Emp');"));
        });
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
        // The log file, the logs folder and the database are the entries expected to survive;
        // every other file touched here should be removed.
        touch(QStringLiteral("logFile.log"));
        touch(QStringLiteral("logs/request_PutAll.json"));
        touch(QStringLiteral("logs/response_ProcessAll.json"));
        touch(QStringLiteral("logs/userInfo.log"));
        touch(QStringLiteral("0B6C2D3E-1111-2222-3333-444455556666/report.pdf"));
        touch(QStringLiteral("0B6C2D3E-1111-2222-3333-444455556666/mini_report.pdf"));
        touch(QStringLiteral("U1.png"));
        touch(QStringLiteral("U1_orig.png"));
        touch(QStringLiteral("background.png"));
        // A previous account's files whose names merely look like kept ones.
        touch(QStringLiteral("logan.png"));
        touch(QStringLiteral("catalog-7/photo.jpg"));
        touch(QStringLiteral("old.sqlite"));
        touch(QStringLiteral(".part-x1Y2z3"));
    }

    int rows()
    {
        return queue->sync([](Database &db) {
            int total = 0;
            // A failed count falls back to -1000, which pulls the total below zero, so a query
            // error cannot pass for an empty table (0).
            for (const SDRecord::Meta *meta : DatabaseSetup::allTables())
                total += db.fetchValue(QStringLiteral("SELECT count(*) FROM ") + meta->databaseTableName())
                             .valueOr(QVariant(-1000))
                             .toInt();
            return total;
        });
    }

    QStringList entries() const
    {
        // Hidden entries are left out here, so ".part-x1Y2z3" is not listed by this helper.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    test::TempDir home;
    QString folder;
    std::unique_ptr<DbQueue> queue;
};

} // namespace

TEST_F(LocalDataWipeTest, KeepsOnlyTheDatabaseAndTheLogsAndEmptiesEveryTable)
{
    fill();
    // The WAL file exists before the wipe, so the later expectation that it survives means
    // something.
    ASSERT_TRUE(entries().contains(QStringLiteral("db.sqlite-wal")));
    QStringList steps;
    // The settings callback records whether rows still exist, and the cache callback records
    // whether U1.png is already gone; this pins their places around the table and file removal.
    // The third slot is left empty.
    LocalDataWipe wipe(*queue, folder,
                       {[&] { steps << QStringLiteral("settings:%1").arg(rows() > 0 ? "rows" : "empty"); },
                        [&] { steps << QStringLiteral("cache:%1").arg(QFile::exists(folder + "/U1.png") ? "files" : "gone"); },
                        {}});
    // The capture starts after fill(), so only the wipe's log lines are counted.
    test::LogCapture log;

    ASSERT_TRUE(wipe.removeAllDatas());

    // "settings:rows" shows the first callback runs before any table is emptied, and "cache:gone"
    // shows the second runs after files are deleted.
    EXPECT_EQ(steps, (QStringList{"settings:rows", "cache:gone"}));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(queue->sync([](Database &db) {
        // The full-text index has to be emptied as well; 'ann' would match the 'Ann' title
        // inserted by fill().
        return db.fetchValue(QStringLiteral("SELECT count(*) FROM users_ft WHERE users_ft MATCH 'ann'")).valueOr(-1).toInt();
    }), 0);
    // Hidden is included here so a leftover dot-file would show up in the list.
    QStringList kept = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    // The -shm file is dropped from the list so the comparison does not depend on whether it is
    // present.
    kept.removeAll(QStringLiteral("db.sqlite-shm"));
    EXPECT_EQ(kept, (QStringList{"db.sqlite", "db.sqlite-wal", "logFile.log", "logs"}));
    // The log folder keeps its logs; the debug copies of the account's sync messages go.
    EXPECT_EQ(QDir(folder + QStringLiteral("/logs")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("userInfo.log")});
    QStringList successes;
    for (const SDRecord::Meta *meta : DatabaseSetup::allTables())
        successes << QStringLiteral("delete success ") + meta->databaseTableName();
    // There must be one success line per table, in allTables() order.
    EXPECT_EQ(log.messages(Log::Level::Verbose).filter(QStringLiteral("delete success")), successes);

    // The database is still the program's: schema and triggers are there.
    ASSERT_TRUE(queue->sync([](Database &db) {
        return db.execute(QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U2', 'b@x', 'Bob')"));
    }).ok());
    EXPECT_EQ(queue->sync([](Database &db) {
        // One UserPhotos row after a single user insert shows the triggers survived the wipe.
        return db.fetchValue(QStringLiteral("SELECT count(*) FROM UserPhotos")).valueOr(-1).toInt();
    }), 1);
}

TEST_F(LocalDataWipeTest, AnEmptyAccountWipesCleanly)
{
    test::LogCapture log;
    LocalDataWipe wipe(*queue, folder, {});
    EXPECT_TRUE(wipe.removeAllDatas());
    // Empty tables still produce success lines, and the count is pinned at 26.
    EXPECT_EQ(log.messages(Log::Level::Verbose).filter(QStringLiteral("delete success")).size(), 26);
}

TEST_F(LocalDataWipeTest, AFailingTableLeavesEveryRowAndEveryFile)
{
    fill();
    const int before = rows();
    const QStringList entriesBefore = entries();
    // Refuse the deletion of a table emptied late, after Tasks and users went.
    ASSERT_TRUE(queue->sync([](Database &db) {
        // A temporary trigger makes the Employees delete abort, so the wipe fails partway through
        // its tables.
        return db.execute(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE DELETE ON Employees BEGIN SELECT RAISE(ABORT, "
                                         "'refused'); END"));
    }).ok());
    bool cacheReset = false;
    LocalDataWipe wipe(*queue, folder, {[] {}, [&] { cacheReset = true; }, {}});
    test::LogCapture log;

    // The expectations below show the wipe is all or nothing: rows, files and the cache callback
    // are untouched when one table fails.
    EXPECT_FALSE(wipe.removeAllDatas());

    EXPECT_EQ(rows(), before);
    EXPECT_EQ(entries(), entriesBefore);
    EXPECT_FALSE(cacheReset);
    // The refused table yields exactly one error line, and no success is logged for the tables
    // deleted before it.
    EXPECT_EQ(log.count(Log::Level::Error), 1);
    EXPECT_TRUE(log.messages(Log::Level::Verbose).filter(QStringLiteral("delete success")).isEmpty());
}

TEST(LocalDataWipeNames, AnEntryIsJudgedByItsOwnName)
{
    struct Case
    {
        const char *name;
        bool kept;
    };
    // Only exact names are kept. "blog" and "logan.png" merely contain kept words, and "my.sqlite"
    // or "db.sqlite.bak" only resemble the database's own name.
    for (const Case &c : {Case{"db.sqlite", true}, Case{"db.sqlite-wal", true}, Case{"db.sqlite-shm", true},
                          Case{"logFile.log", true}, Case{"logs", true}, Case{"U1.png", false},
                          Case{"current_user_orig.png", false}, Case{"0B6C2D3E-1111-2222-3333-444455556666", false},
                          Case{"background.png", false}, Case{"logan.png", false},
                          Case{"catalog-7", false}, Case{"my.sqlite", false}, Case{"db.sqlite.bak", false},
                          Case{".part-a1B2c3", false}, Case{"blog", false},
                          Case{"instance.lock", true}, Case{"db.sqlite.damaged-20241215-000102", true},
                          Case{"db.sqlite.damaged-20241215-000102-wal", true},
                          Case{"db.sqlite.repair-request", true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalDataWipe::isKeptEntryName(QString::fromLatin1(c.name)), c.kept);
    }
    // Inside the logs folder, userInfo.log is kept and the request and response copies go. A bare
    // "log" is not kept.
    for (const Case &c : {Case{"userInfo.log", true}, Case{"request_PutAll.json", false},
                          Case{"response_ProcessAll.json", false}, Case{"log", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalDataWipe::isKeptLogEntryName(QString::fromLatin1(c.name)), c.kept);
    }
}

// Another account signs in: the data goes only when it is someone else's.
TEST_F(LocalDataWipeTest, OnlyAnotherAccountsDataIsWiped)
{
    struct Case
    {
        const char *name;
        const char *ownRow; // login of the "current_user" row; null: no such row
        const char *storedLogin; // null: none stored
        const char *email;
        bool unknownToo;
        bool wiped;
    };
    // Read from the cases: the current_user row's login is used whenever it exists, even over a
    // stored login. Comparison ignores case. With no known owner, data is wiped only when
    // unknownToo is set.
    const Case cases[] = {
        {"own row, same account", "a@x.y", nullptr, "a@x.y", false, false},
        {"own row, same account in capitals", "a@x.y", "b@x.y", "A@X.Y", true, false},
        {"own row, another account", "a@x.y", nullptr, "b@x.y", false, true},
        {"the row wins over a stored login", "a@x.y", "b@x.y", "b@x.y", false, true},
        {"stored login only, same account", nullptr, "a@x.y", "a@x.y", true, false},
        {"stored login only, another account", nullptr, "a@x.y", "b@x.y", false, true},
        {"nobody known, sign-in", nullptr, nullptr, "b@x.y", false, false},
        {"nobody known, registration", nullptr, nullptr, "b@x.y", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fill();
        if (c.ownRow) {
            ASSERT_TRUE(queue->sync([&](Database &db) {
                return db.execute(QStringLiteral("INSERT INTO users (uid, login, title) VALUES (?, ?, 'Own')"),
                                  {QStringLiteral("current_user"), QString::fromLatin1(c.ownRow)});
            }).ok());
        }
        const int before = rows();
        int afterWipe = 0;
        // The third callback runs once per actual wipe and never when data is kept.
        LocalDataWipe wipe(*queue, folder, {{}, {}, [&] { ++afterWipe; }});
        const std::optional<QString> stored =
            c.storedLogin ? std::optional<QString>(QString::fromLatin1(c.storedLogin)) : std::nullopt;
        EXPECT_EQ(wipe.removeDataOfOtherAccount(QString::fromLatin1(c.email), stored, c.unknownToo), c.wiped);
        EXPECT_EQ(rows(), c.wiped ? 0 : before);
        EXPECT_EQ(QFile::exists(folder + QStringLiteral("/U1.png")), !c.wiped);
        EXPECT_EQ(afterWipe, c.wiped ? 1 : 0);
        // Each case calls fill() again, so the previous case's rows and files must be cleared
        // first.
        ASSERT_TRUE(wipe.removeAllDatas()); // the next row starts empty
    }
}
