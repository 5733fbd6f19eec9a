/*
 * Tests that DatabaseSetup builds, upgrades and maintains the SQLite schema. Each fixture test
 * opens a new DbQueue on a file in a temporary directory. Most then call prepare and inspect
 * sqlite_master and table columns through small helpers that run queries synchronously on the
 * queue. The fresh schema is checked against a golden file, a hand-written column list per table,
 * and the columns the record classes declare, so all three must agree. Other tests cover triggers,
 * upgrading an older file, binding of quoted uids, and a file that cannot be opened.
 */
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Migrator.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Records/Project.h"
#include "Core/Records/Tag.h"
#include "Core/Records/TaskRem.h"
#include "Core/Records/User.h"
#include "Core/Task/Task.h"

#include "support/SourcePath.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

// Dumps every sqlite_master row as type|name|tbl_name|sql, one per line, sorted by type then name
// so the text does not depend on creation order; a failed query is recorded by EXPECT_TRUE without
// stopping the dump.
QString schemaText(DbQueue &queue)
{
    return queue.sync([](Database &db) {
        QStringList lines;
        Result<void> r = db.forEach(
            QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"), {},
            [&lines](const Row &row) {
                lines << QStringLiteral("%1|%2|%3|%4")
                             .arg(row.text(QStringLiteral("type")), row.text(QStringLiteral("name")),
                                  row.text(QStringLiteral("tbl_name")), row.text(QStringLiteral("sql")));
                return true;
            });
        EXPECT_TRUE(r.ok());
        // The final newline is part of the text that is both written to and compared with the
        // golden file.
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    });
}

// Returns a table's column names in declaration order; the table name is bound as a parameter, and
// a query error gives an empty list, so a missing table makes comparisons fail rather than crash.
QStringList columnsOf(DbQueue &queue, const QString &table)
{
    return queue.sync([&](Database &db) {
        return db.fetchStrings(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}).valueOr({});
    });
}

// A query error yields an invalid QVariant, whose toInt() is 0, so a failing count reads as zero
// and the expectation fails on its value.
QVariant value(DbQueue &queue, const QString &sql, const QVariantList &args = {})
{
    return queue.sync([&](Database &db) { return db.fetchValue(sql, args).valueOr(QVariant()); });
}

// ASSERT_TRUE here returns only from this helper, so a failed statement marks the test failed but
// the calling test keeps running.
void exec(DbQueue &queue, const QString &sql, const QVariantList &args = {})
{
    Result<void> r = queue.sync([&](Database &db) { return db.execute(sql, args); });
    ASSERT_TRUE(r.ok()) << sql.toStdString() << ": " << r.error().detail.toStdString();
}

// The columns of every table in creation order, as the record classes' descriptions list them:
// the base chain's columns first, then the class's own, then those later schema steps add.
const std::vector<std::pair<QString, QStringList>> &documentedColumns()
{
    // Built once on first use; the entries are in the same order as DatabaseSetup::allTables(),
    // and the test matches them by position.
    static const std::vector<std::pair<QString, QStringList>> tables = [] {
        const QStringList withUid { "id", "usn", "uid", "isTempEntity", "needSendObject" };
        const QStringList withOrder = withUid + QStringList { "orderInt", "orderIntUsn" };
        const QStringList withName = withOrder + QStringList { "name", "nameUsn" };
        const QStringList hasChildren = withName
            + QStringList { "parentUid", "parentUidUsn", "collapsed", "collapsedUsn", "comment",
                  "commentUsn", "idsPath" };
        const QStringList forGrouping = hasChildren
            + QStringList { "isFavorite", "isFavoriteUsn", "isGroup", "isGroupUsn", "isShow",
                  "isShowUsn" };
        // Removal tables hold only id and uid; nine of the listed tables use this list.
        const QStringList removal { "id", "uid" };
        const QStringList series { "seriesType", "seriesAfterType", "seriesAfterCount",
            "seriesWeekCount", "seriesWeekMon", "seriesWeekTue", "seriesWeekWed", "seriesWeekThu",
            "seriesWeekFri", "seriesWeekSat", "seriesWeekSun", "seriesMonthType", "seriesMonthCount",
            "seriesMonthDay", "seriesMonthWeekType", "seriesMonthDayOfWeek", "seriesYearType",
            "seriesYearMonth", "seriesYearMonthDay", "seriesYearWeekType", "seriesYearDayOfWeek" };
        // Shared by TaskFiles and CardFiles, each placing it after its own owner column (taskUid
        // or cardUid).
        const QStringList fileLink { "fileUid", "creatorEmail", "fileName", "fileNameUsn",
            "fileSize", "fileSizeUsn", "fileVersion", "fileVersionUsn", "createDate" };
        // Shared by TaskMessages and CardMessages after their owner column.
        const QStringList message { "creatorEmail", "msg", "msgUsn", "isDeleted", "isDeletedUsn",
            "createDate", "modifyDate", "nowDownloaded", "quoteUID" };
        // Each entry pairs a table name with its full column list; composing lists with + keeps
        // base columns first, so a column added to a base list shifts every derived table.
        return std::vector<std::pair<QString, QStringList>> {
            { "Tasks",
                hasChildren
                    + QStringList { "status", "statusUsn", "customerEmail", "performerEmail",
                          "performerEmailUsn", "tagUidsStr", "tagUidsStrUsn", "orderNew",
                          "orderNewUsn", "termBegin", "termEnd", "termUsn", "projectUid",
                          "projectUidUsn", "markerUid", "markerUidUsn", "isReaded", "isReadedUsn",
                          "isPerformerReaded", "isPerformerReadedUsn", "customerOrder",
                          "customerOrderUsn", "customerTermBegin", "customerTermEnd",
                          "customerTermUsn", "contactUids", "contactUidsUsn", "createTime",
                          "createTimeUsn", "performTime", "performTimeUsn", "completeTime",
                          "completeTimeUsn" }
                    + series
                    + QStringList { "seriesEnd", "seriesUsn", "v1f", "customerIsCurrentUser",
                          "performerIsCurrentUser", "existPerformer", "existProjectInBase",
                          "showUnreadInList", "ordinalDayInEra",
                          "existUnreadNotCompletedSubtasks", "notCompletedSubtasksCount",
                          "existUnreadCompletedSubtasks", "completedSubtasksCount", "name_lc",
                          "comment_lc",
                          // v3, v4, v7, v8, v9
                          "inWorkTime", "inWorkTimeUsn", "time", "timeUsn", "plan", "planUsn",
                          "planFireDate", "isFocused", "isFocusedUsn", "showFocusInList",
                          "sharedAccess", "sharedAccessUsn", "checkList", "checkListUsn" } },
            { "tags",
                forGrouping
                    + QStringList { "creatorEmail", "backColor", "backColorUsn",
                          "creatorIsCurrentUser" } },
            { "markers",
                withName
                    + QStringList { "creatorEmail", "isUppercase", "isUppercaseUsn", "backColor",
                          "backColorUsn", "textColor", "textColorUsn", "creatorIsCurrentUser" } },
            { "users",
                withOrder
                    + QStringList { "login", "title", "titleUsn", "isCurrentUser",
                          // v5
                          "phone", "phoneUsn" } },
            { "UserPhotos",
                { "id", "userUid", "photoUsn", "flag", "error_code", "pathToFile",
                    "pathToOrigFile", "fileSize" } },
            { "projects",
                forGrouping
                    + QStringList { "creatorEmail", "sharedUsers", "sharedUsersUsn", "isQuiet",
                          "isQuietUsn", "isClosed", "isClosedUsn", "creatorIsCurrentUser" } },
            { "TaskMessages", withUid + QStringList { "taskUid" } + message },
            { "TaskFiles", withOrder + QStringList { "taskUid" } + fileLink },
            { "files",
                withUid
                    + QStringList { "creatorEmail", "fileName", "fileSize", "error_code",
                          "existMini" } },
            { "TaskFileRem", removal },
            { "CardFiles", withOrder + QStringList { "cardUid" } + fileLink },
            { "CardMessages", withUid + QStringList { "cardUid" } + message },
            { "FileRem", removal },
            { "Employees", { "id", "email", "name", "isCurrentUser", /* v5 */ "phone" } },
            { "Boards",
                withUid
                    + QStringList { "name", "nameUsn", "EmailCreator", "parentUid",
                          "parentUidUsn", "color", "colorUsn", "admins", "adminsUsn", "reads",
                          "readsUsn", "collapsed", "collapsedUsn", "orderNew", "orderNewUsn",
                          "showDate", "showDateUsn", "writes", "writesUsn", "favorite",
                          "favoriteUsn", "publicLinkStatus", "publiclinkstatusUsn", "stages",
                          "stagesUsn", "creatorIsCurrentUser" } },
            { "Cards",
                withUid
                    + QStringList { "name", "nameUsn", "board", "boardUsn", "comment",
                          "commentUsn", "contact", "contactUsn", "cost", "costUsn", "orderNew",
                          "orderNewUsn", "coverFile", "coverUsn", "createDate", "dateMove",
                          "dateMoveUsn", "stage", "stageUsn", "status", "statusUsn", "user",
                          "userUsn", "CoverSizeY", "CoverSizeX", "coverColor" } },
            { "Stages", { "id", "uid", "name", "color", "boardUid", "orderNew" } },
            { "TaskRem", removal },
            { "TaskMessageRem", removal },
            { "CardRem", removal },
            { "BoardRem", removal },
            { "CardMessageRem", removal },
            { "CardFileRem", removal },
            { "ProjectRem", removal },
            { "TagRem", removal },
            { "MarkerRem", removal },
        };
    }();
    return tables;
}

// Two bound parameters, uid then projectUid; binding QVariant() as the second stores NULL, i.e. a
// task without a project.
const QString kTaskInsert = QStringLiteral(
    "INSERT INTO Tasks (uid, name, customerEmail, createTime, name_lc, projectUid) VALUES (?, 'n', 'a@x', "
    "'2024-03-05 14:30:00.000', 'n', ?)");

class DatabaseSetupTest : public ::testing::Test
{
protected:
    // Opens db.sqlite in the fixture's temporary directory; a failed open stops the test before
    // any body runs.
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
        queue = std::move(opened.value());
    }

    // Called more than once in some tests to check that a repeated prepare applies nothing new and
    // keeps rows.
    void prepare()
    {
        Result<void> r = DatabaseSetup::prepare(*queue);
        ASSERT_TRUE(r.ok()) << r.error().detail.toStdString();
    }

    // Declared before queue, so queue is destroyed first and the database closes before the
    // directory is removed.
    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
};

} // namespace

TEST_F(DatabaseSetupTest, FreshSchemaEqualsTheGoldenSchema)
{
    prepare();
    const QString actual = schemaText(*queue);
    const QString goldenPath = test::sourceDir(__FILE__) + QStringLiteral("/golden_schema.sql");
    // With VELMORA_WRITE_GOLDEN set, the current schema overwrites the golden file first, so the
    // comparison below passes and the file is regenerated.
    if (qEnvironmentVariableIsSet("VELMORA_WRITE_GOLDEN")) {
        QFile out(goldenPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual.toUtf8());
    }
    QFile golden(goldenPath);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << goldenPath.toStdString();
    // Compared as std::string so a mismatch prints both full schema texts.
    EXPECT_EQ(actual.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

TEST_F(DatabaseSetupTest, FreshFileGetsEveryMigrationOnceAndAllTables)
{
    prepare();
    Result<QStringList> applied = Migrator::appliedMigrations(*queue);
    ASSERT_TRUE(applied.ok());
    // Twelve names, v2 through v13, each applied exactly once on a new file.
    EXPECT_EQ(*applied, (QStringList{"v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13"}));
    // Each table as its record class is documented, in creation order, and the class declaring
    // the same columns, so neither the file nor the code can drift alone.
    ASSERT_EQ(DatabaseSetup::allTables().size(), documentedColumns().size());
    for (size_t i = 0; i < documentedColumns().size(); ++i) {
        const auto &[table, expected] = documentedColumns()[i];
        // The record class at index i must describe the documented table at the same index.
        const SDRecord::Meta *meta = DatabaseSetup::allTables()[i];
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(meta->databaseTableName(), table);
        EXPECT_EQ(columnsOf(*queue, table), expected);
        QStringList declared;
        for (const SDRecord::Column &c : meta->columns())
            declared << c.name;
        EXPECT_EQ(declared, expected);
    }
    // One entry per table from Tasks to MarkerRem in documentedColumns.
    EXPECT_EQ(DatabaseSetup::allTables().size(), 26u);
    // SQLite names the indexes it makes for UNIQUE and PRIMARY KEY constraints sqlite_autoindex_*,
    // so excluding them checks that the schema creates no explicit index.
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
                                           "'sqlite_autoindex%'")).toInt(),
              0);
    // The full-text triggers are named __users_ft_*, which lack the word "trigger", so only
    // trigger6 to trigger9 and trigger101, trigger202 and trigger303 are counted.
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                           "'%trigger%'")).toInt(),
              7);

    // A second start runs no migration (v2 would fail on the existing tables) and keeps rows.
    exec(*queue, kTaskInsert, {QStringLiteral("T1"), QVariant()});
    // Rerun on the same file after inserting T1; the migration list must stay at twelve and T1
    // must survive.
    prepare();
    EXPECT_EQ(Migrator::appliedMigrations(*queue)->size(), 12);
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM Tasks")).toInt(), 1);
}

// Deletions are recorded in the removal table a class names; one that does not exist would fail
// every deletion of that class.
TEST_F(DatabaseSetupTest, EveryRemovalTableAClassNamesExists)
{
    prepare();
    for (const SDRecord::Meta *meta : DatabaseSetup::allTables()) {
        const std::optional<QString> removals = meta->databaseRemTableName();
        // Classes without a removal table are skipped.
        if (!removals)
            continue;
        SCOPED_TRACE(meta->databaseTableName().toStdString());
        // SQLite table names are case-insensitive, so the lookup ignores case in case the class
        // spells the name differently.
        EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
                        {*removals})
                      .toInt(),
                  1)
            << removals->toStdString();
    }
}

TEST_F(DatabaseSetupTest, OldFileUpgradesThroughV9ToV13AndKeepsItsRows)
{
    // A file as an older program left it: v2 to v8 applied, rows stored, no "Stages" table yet.
    Migrator old;
    // Only the migrations up to 8 are registered on this separate Migrator, so the later ones are
    // left for prepare.
    DatabaseSetup::registerMigrations(old, 8);
    ASSERT_TRUE(old.migrate(*queue).ok());
    // Both columns come from later migrations; their absence here confirms the file really is at
    // the older level.
    EXPECT_FALSE(columnsOf(*queue, QStringLiteral("Tasks")).contains(QStringLiteral("checkList")));
    EXPECT_FALSE(columnsOf(*queue, QStringLiteral("TaskFiles")).contains(QStringLiteral("createDate")));
    exec(*queue, kTaskInsert, {QStringLiteral("T1"), QVariant()});
    exec(*queue, QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U1', 'u@x', 'Ann')"));
    exec(*queue, QStringLiteral("INSERT INTO TaskMessages (uid, taskUid, creatorEmail, createDate) VALUES ('M1', 'T1', "
                                "'a@x', '2024-03-05 14:30:00.000')"));
    // The earlier migrations created Stages (exec asserts the drop succeeds), so dropping it
    // reproduces a file that lacks that table.
    exec(*queue, QStringLiteral("DROP TABLE Stages"));

    prepare();

    // Still twelve: prepare adds v9 to v13 to the five already recorded.
    EXPECT_EQ(Migrator::appliedMigrations(*queue)->size(), 12);
    const QStringList taskColumns = columnsOf(*queue, QStringLiteral("Tasks"));
    const QStringList added{"inWorkTime", "inWorkTimeUsn", "time",         "timeUsn",         "plan",
                            "planUsn",    "planFireDate",  "isFocused",    "isFocusedUsn",    "showFocusInList",
                            "sharedAccess", "sharedAccessUsn", "checkList", "checkListUsn"};
    // The new Tasks columns are appended after the existing ones in migration order, so the last
    // fourteen must equal this list exactly.
    EXPECT_EQ(taskColumns.mid(taskColumns.size() - added.size()), added);
    EXPECT_EQ(columnsOf(*queue, QStringLiteral("TaskFiles")).last(), QStringLiteral("createDate"));
    EXPECT_EQ(columnsOf(*queue, QStringLiteral("TaskMessages")).last(), QStringLiteral("quoteUID"));
    // T1 existed before checkListUsn was added, yet it reads 0, so the added column's default
    // applies to old rows.
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM Tasks WHERE uid = 'T1' AND checkListUsn = 0")).toInt(), 1);
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT title FROM users WHERE uid = 'U1'")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM TaskMessages")).toInt(), 1);
    // The start step made the missing kanban table with today's columns, and only that one.
    EXPECT_EQ(columnsOf(*queue, QStringLiteral("Stages")),
              (QStringList{"id", "uid", "name", "color", "boardUid", "orderNew"}));
    // Same schema as a new file.
    test::TempDir freshDir;
    auto fresh = DbQueue::open(freshDir.filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(fresh.ok());
    // A separate new file in its own temporary directory serves as the reference for every table's
    // columns.
    ASSERT_TRUE(DatabaseSetup::prepare(**fresh).ok());
    for (const SDRecord::Meta *meta : DatabaseSetup::allTables())
        EXPECT_EQ(columnsOf(*queue, meta->databaseTableName()), columnsOf(**fresh, meta->databaseTableName()))
            << meta->databaseTableName().toStdString();
}

TEST_F(DatabaseSetupTest, ProjectTriggersKeepExistProjectInBase)
{
    prepare();
    const QString exists = QStringLiteral("SELECT existProjectInBase FROM Tasks WHERE uid = ?");
    exec(*queue, kTaskInsert, {QStringLiteral("T1"), QStringLiteral("P1")});
    // T1 refers to project P1 before P1 exists, so the flag starts at 0.
    EXPECT_EQ(value(*queue, exists, {QStringLiteral("T1")}).toInt(), 0);
    exec(*queue, QStringLiteral("INSERT INTO projects (uid, name, creatorEmail) VALUES ('P1', 'p', 'a@x')"));
    // Inserting the project sets the flag on tasks that already point to it.
    EXPECT_EQ(value(*queue, exists, {QStringLiteral("T1")}).toInt(), 1);
    exec(*queue, QStringLiteral("DELETE FROM projects WHERE uid = 'P1'"));
    // Deleting the project clears the flag again.
    EXPECT_EQ(value(*queue, exists, {QStringLiteral("T1")}).toInt(), 0);
    exec(*queue, QStringLiteral("INSERT INTO projects (uid, name, creatorEmail) VALUES ('P2', 'p', 'a@x')"));
    // Repointing the task to an existing project sets the flag.
    exec(*queue, QStringLiteral("UPDATE Tasks SET projectUid = 'P2' WHERE uid = 'T1'"));
    EXPECT_EQ(value(*queue, exists, {QStringLiteral("T1")}).toInt(), 1);
    // Clearing projectUid leaves the flag at 1; the test pins that setting NULL does not reset it.
    exec(*queue, QStringLiteral("UPDATE Tasks SET projectUid = NULL WHERE uid = 'T1'"));
    EXPECT_EQ(value(*queue, exists, {QStringLiteral("T1")}).toInt(), 1);
    // A task inserted with an existing project gets 1 on insert.
    exec(*queue, kTaskInsert, {QStringLiteral("T2"), QStringLiteral("P2")});
    EXPECT_EQ(value(*queue, exists, {QStringLiteral("T2")}).toInt(), 1);
}

TEST_F(DatabaseSetupTest, NewUserGetsOnePhotoRowWaitingForDownload)
{
    prepare();
    // Only users is written; the UserPhotos row comes from a trigger on that insert.
    exec(*queue, QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U1', 'u@x', 'Ann')"));
    Result<Rows> rows = queue->sync([](Database &db) {
        return db.fetchAll(QStringLiteral("SELECT userUid, photoUsn, flag FROM UserPhotos"));
    });
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->at(0).text(QStringLiteral("userUid")), QStringLiteral("U1"));
    EXPECT_EQ(rows->at(0).int64(QStringLiteral("photoUsn")), 0);
    // The new row has photoUsn 0 and flag 2, the value this test pins for a photo waiting for
    // download.
    EXPECT_EQ(rows->at(0).int64(QStringLiteral("flag")), 2);
}

TEST_F(DatabaseSetupTest, DraftFlagOfAFileLinkIsCopiedToItsFile)
{
    prepare();
    struct Case
    {
        const char *name;
        const char *linkTable;
        const char *ownerColumn;
    };
    for (const Case &c : {Case{"task link", "TaskFiles", "taskUid"}, Case{"card link", "CardFiles", "cardUid"}}) {
        SCOPED_TRACE(c.name);
        // One file uid per case ("F-TaskFiles", "F-CardFiles"), so the second pass does not
        // collide with the first.
        const QString fileUid = QStringLiteral("F-") + QString::fromLatin1(c.linkTable);
        exec(*queue, QStringLiteral("INSERT INTO files (uid, creatorEmail, fileName, isTempEntity) VALUES (?, 'a@x', 'f', 1)"),
             {fileUid});
        // Both the file and its link start as drafts (isTempEntity 1); the owner uid 'O' need not
        // exist.
        exec(*queue, QStringLiteral("INSERT INTO %1 (uid, %2, fileUid, creatorEmail, fileName, isTempEntity) VALUES (?, 'O', "
                                    "?, 'a@x', 'f', 1)")
                         .arg(QString::fromLatin1(c.linkTable), QString::fromLatin1(c.ownerColumn)),
             {QStringLiteral("L-") + fileUid, fileUid});
        // The UPDATE has no WHERE, but each link table holds only the one row just inserted;
        // clearing the flag on the link must copy 0 onto the files row.
        exec(*queue, QStringLiteral("UPDATE %1 SET isTempEntity = 0").arg(QString::fromLatin1(c.linkTable)));
        EXPECT_EQ(value(*queue, QStringLiteral("SELECT isTempEntity FROM files WHERE uid = ?"), {fileUid}).toInt(), 0);
    }
}

TEST_F(DatabaseSetupTest, UsersFullTextFollowsTitlesAndKeepsAccents)
{
    // A user stored before the full-text table existed is indexed by its creation.
    ASSERT_TRUE(queue->sync([](Database &db) {
        // Only the users table is made, from the User record's columns, without prepare, so no
        // full-text table exists yet.
        TableDefinition users;
        User::meta().createColumns(users);
        return db.execute(users.createSql(QStringLiteral("users")));
    }).ok());
    exec(*queue, QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U0', 'z@x', 'Zoë')"));
    // Creating the full-text table afterwards must index the user stored before it.
    ASSERT_TRUE(queue->sync([](Database &db) { return DatabaseSetup::createUsersFullText(db); }).ok());
    const QString match = QStringLiteral("SELECT count(*) FROM users_ft WHERE users_ft MATCH ?");
    // The lowercase query finds 'Zoë', so matching ignores case; the 'jose' check below shows
    // accents still count.
    EXPECT_EQ(value(*queue, match, {QStringLiteral("zoë")}).toInt(), 1);

    exec(*queue, QStringLiteral("INSERT INTO users (uid, login, title) VALUES ('U1', 'u@x', 'Renée')"));
    // After the update only the new title is indexed: 'marta' matches and 'renée' no longer does.
    exec(*queue, QStringLiteral("UPDATE users SET title = 'Marta' WHERE uid = 'U1'"));
    EXPECT_EQ(value(*queue, match, {QStringLiteral("marta")}).toInt(), 1);
    EXPECT_EQ(value(*queue, match, {QStringLiteral("renée")}).toInt(), 0);
    exec(*queue, QStringLiteral("UPDATE users SET title = 'José' WHERE uid = 'U1'"));
    EXPECT_EQ(value(*queue, match, {QStringLiteral("josé")}).toInt(), 1);
    // Without the accent there is no match.
    EXPECT_EQ(value(*queue, match, {QStringLiteral("jose")}).toInt(), 0);
    // Deleting the users removes their entries from the full-text table.
    exec(*queue, QStringLiteral("DELETE FROM users"));
    EXPECT_EQ(value(*queue, match, {QStringLiteral("josé")}).toInt(), 0);
    EXPECT_EQ(value(*queue, match, {QStringLiteral("zoë")}).toInt(), 0);
}

TEST_F(DatabaseSetupTest, StartStepRestoresTheSevenTriggersAndLeavesFullTextOnes)
{
    prepare();
    // Removes one of the seven triggers that the start step is expected to restore.
    exec(*queue, QStringLiteral("DROP TRIGGER trigger8"));
    ASSERT_TRUE(queue->sync([](Database &db) { return DatabaseSetup::runStartStep(db); }).ok());
    const QStringList triggers = queue->sync([](Database &db) {
        return db.fetchStrings(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name")).valueOr({});
    });
    // ORDER BY name compares text, so the __users_ft_* triggers sort first and trigger101 precedes
    // trigger6; the full-text triggers are expected to remain.
    EXPECT_EQ(triggers, (QStringList{"__users_ft_ai", "__users_ft_au", "__users_ft_bd", "__users_ft_bu", "trigger101",
                                     "trigger202", "trigger303", "trigger6", "trigger7", "trigger8", "trigger9"}));
}

TEST_F(DatabaseSetupTest, HostileUidTouchesNoRow)
{
    prepare();
    exec(*queue, kTaskInsert, {QStringLiteral("T1"), QVariant()});
    // A removal row for another uid, used below to show no call adds or removes removal rows.
    exec(*queue, QStringLiteral("INSERT INTO TaskRem (uid) VALUES ('T0')"));
    // A uid containing quotes; were it pasted into SQL text, the WHERE clause would match every
    // row, so each call below must bind it as a value.
    const QString hostile = QStringLiteral("X' OR '1'='1");
    // Installs queue as the shared queue while this object lives, for the calls below that take no
    // Database argument.
    DatabaseSetup::ScopedSharedQueue shared(queue.get());

    queue->sync([&](Database &db) {
        EXPECT_TRUE(Task::meta().needSendObject(db, hostile).ok());
        Result<bool> deleted = Task::meta().deleteObject(db, hostile);
        ASSERT_TRUE(deleted.ok());
        // The call succeeds but reports that nothing was deleted.
        EXPECT_FALSE(*deleted);
        EXPECT_TRUE(Task::meta().processDeleted(db, hostile).ok());
        Result<std::optional<Task>> found = Task::fetchOneWithUid(db, hostile);
        ASSERT_TRUE(found.ok());
        EXPECT_FALSE(found->has_value());
        // The condition text is fixed and the uid is bound as its parameter.
        Result<bool> none = Task::meta().noRecords(db, QStringLiteral("uid = ?"), {hostile});
        ASSERT_TRUE(none.ok());
        EXPECT_TRUE(*none);
    });
    EXPECT_FALSE(Task::fetchOneWithUid(hostile).has_value());
    // The second uid closes a parenthesis and comments out the rest; neither matches a task.
    EXPECT_TRUE(Task::fetchAllWithUids({hostile, QStringLiteral("') OR 1=1 --")}).empty());
    EXPECT_TRUE(Task::meta().clearNeedSendObject({hostile}));
    // T1 still has needSendObject 0, so the needSendObject call above marked no row.
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM Tasks WHERE needSendObject = 0")).toInt(), 1);
    // Only T0's removal row remains, so neither deleteObject nor processDeleted wrote or removed
    // removal rows.
    EXPECT_EQ(value(*queue, QStringLiteral("SELECT count(*) FROM TaskRem")).toInt(), 1);
    // A real uid next to a quoted one returns just T1.
    EXPECT_EQ(Task::fetchAllWithUids({QStringLiteral("T1"), hostile}).size(), 1u);
}

TEST(DatabaseSetupOpen, AFileThatCannotBeOpenedInstallsNoQueue)
{
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a valid SQLite file.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    const Result<void> r = DatabaseSetup::setupDatabase(path);
    EXPECT_FALSE(r.ok());
    // After the failure no shared queue is installed.
    EXPECT_EQ(DatabaseSetup::dbQueue(), nullptr);
}
