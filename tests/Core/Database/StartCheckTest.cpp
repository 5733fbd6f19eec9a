// The start's verdict on an existing database file: what the program itself never writes there
// (header fields, schema, a migration's record) is damage the repair takes, found before anything
// is written; what belongs to the machine (a lock, a file that cannot be opened) is not; and
// every shape of file the program does write, older ones included, opens as it is.

#include "Core/Database/DatabaseRepair.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/Migrator.h"

#include "support/CraftedFile.h"
#include "support/DamagedDatabase.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;

namespace start_check_test {

// Returns the whole contents, or empty bytes when the file cannot be opened, so a missing file
// compares as empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A name-based (version 5) UUID in a fixed namespace, so task i gets the same uid in every run and
// every file; it is written upper-case without braces.
QString taskUid(int i)
{
    static const QUuid space(QStringLiteral("{5a0c1e2d-7b3f-4e6a-8c9d-0f1e2d3c4b5a}"));
    return QUuid::createUuidV5(space, QString::number(i)).toString(QUuid::WithoutBraces).toUpper();
}

// Inserts count tasks numbered from first in one transaction and returns the first failed insert.
// Each name is "task i " followed by nameLength letters, so nameLength sets the row size. usn is 0
// for every tenth task (i = 0, 10, 20...) and 1 for the rest. Callers adding to a file that
// already holds tasks pass a first past the existing numbers, since the uid comes from i.
Result<void> addTasks(DbQueue &queue, int count, int nameLength, int first = 0)
{
    return queue.inTransaction([&](Database &db) -> Result<void> {
        for (int i = first; i < first + count; ++i) {
            const QString name
                = QStringLiteral("task %1 ").arg(i) + QString(nameLength, QLatin1Char('n'));
            if (Result<void> r = db.execute(
                    QStringLiteral(
                        "insert into Tasks (uid, name, name_lc, customerEmail, createTime, "
                        "usn) values (?, ?, ?, 'a@b.c', '2024-03-01 09:00:00.000', ?)"),
                    { taskUid(i), name, name, i % 10 == 0 ? 0 : 1 });
                !r.ok())
                return r;
        }
        return {};
    });
}

// Runs `script` on the closed file at `path`, with the schema writable as a hand would make it.
void edit(const QString &path, const QString &script)
{
    auto opened = DbQueue::open(path);
    ASSERT_TRUE(opened.ok()) << opened.error().detail.toStdString();
    const Result<void> done = (*opened)->sync([&](Database &db) {
        // writable_schema ON lets the script update sqlite_master directly; scripts that need
        // ordinary statements turn it OFF again first.
        return db.executeScript(QStringLiteral("PRAGMA writable_schema = ON;") + script);
    });
    ASSERT_TRUE(done.ok()) << done.error().detail.toStdString();
}

// The statement of `name` in the schema has `from` replaced by `to`.
void rewrite(const QString &path, const QString &name, const QString &from, const QString &to)
{
    {
        // The stored statement is read first, so that if it lacks from, the assert fails here
        // instead of the replace below changing nothing and leaving the file sound.
        auto opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        const QString sql
            = (*opened)
                  ->sync([&](Database &db) {
                      return db.fetchValue(QStringLiteral("select sql from sqlite_master "
                                                          "where name = ?"),
                          { name });
                  })
                  .valueOr(QVariant())
                  .toString();
        ASSERT_TRUE(sql.contains(from)) << sql.toStdString();
    }
    // Single quotes in from and to are doubled so they stay inside the SQL literals; name is
    // inserted as given.
    edit(path,
        QStringLiteral("update sqlite_master set sql = replace(sql, '%1', '%2') where name = '%3';")
            .arg(QString(from).replace(QLatin1Char('\''), QStringLiteral("''")),
                QString(to).replace(QLatin1Char('\''), QStringLiteral("''")), name));
}

using Foreign = test::DamagedDatabase::ForeignSchema;

void foreign(const QString &path, Foreign how)
{
    ASSERT_TRUE(test::DamagedDatabase::foreignSchema(path, how));
}

// Overwrites the file's header bytes starting at offset at.
void setHeader(const QString &path, int at, const QByteArray &bytes)
{
    test::CraftedFile file(path);
    ASSERT_TRUE(file.isOpen());
    ASSERT_TRUE(file.setHeader(at, bytes));
}

} // namespace start_check_test

namespace {

using namespace start_check_test;

// The outcome of a start: Sound when setup succeeds, Damage when isDamage accepts its error,
// Machine for any other failure.
enum class Verdict { Sound, Damage, Machine };

// Each file shape, opened as the start opens it: the verdict, and a damaged file left byte for
// byte as it was found.
TEST(StartCheck, WhatTheProgramNeverWritesIsDamageAndWhatItWritesOpens)
{
    // One sound file with the program's schema and 40 tasks is built once, and its bytes seed
    // every row.
    test::TempDir dir;
    const QString soundPath = dir.filePath(QStringLiteral("sound.sqlite"));
    {
        auto opened = DbQueue::open(soundPath);
        ASSERT_TRUE(opened.ok());
        ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
        ASSERT_TRUE(addTasks(**opened, 40, 20).ok());
    }
    const QByteArray sound = fileBytes(soundPath);
    // No log is left beside it after the close, so these bytes are the whole database.
    ASSERT_FALSE(QFile::exists(soundPath + QStringLiteral("-wal")));

    struct Row
    {
        const char *name;
        std::function<void(const QString &path)> make; // from the sound file in place
        Verdict verdict;
    };
    // Each row starts from a copy of the sound bytes at a path of its own, and make alters that
    // copy in place before the start runs.
    const Row rows[] = {
        { "the program's own file", [](const QString &) {}, Verdict::Sound },
        { "no file yet", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); },
            Verdict::Sound },
        { "a file made by an older program: migrations to v8, no kanban tables",
            [](const QString &path) {
                // Built from nothing: migrations run only up to 8, then the kanban tables those
                // migrations made are dropped and five tasks are added.
                ASSERT_TRUE(QFile::remove(path));
                auto opened = DbQueue::open(path);
                ASSERT_TRUE(opened.ok());
                Migrator migrator;
                DatabaseSetup::registerMigrations(migrator, 8);
                ASSERT_TRUE(migrator.migrate(**opened).ok());
                QStringList drops;
                for (const char *table : { "Boards", "Cards", "CardMessages", "CardFiles", "Stages",
                         "CardRem", "BoardRem", "CardMessageRem", "CardFileRem" })
                    drops << QStringLiteral("drop table \"%1\";").arg(QLatin1String(table));
                ASSERT_TRUE((*opened)
                                ->sync([&](Database &db) {
                                    return db.executeScript(drops.join(QString()));
                                })
                                .ok());
                ASSERT_TRUE(addTasks(**opened, 5, 10).ok());
            },
            Verdict::Sound },
        { "a file in the rollback journal's mode",
            [](const QString &path) { setHeader(path, 18, QByteArrayLiteral("\x01\x01")); },
            Verdict::Sound },
        { "its newest transactions still in its log",
            [&](const QString &path) {
                // The new rows are written through a scratch copy whose connection stays open,
                // which leaves them in its log.
                const QString scratch = dir.filePath(QStringLiteral("scratch.sqlite"));
                ASSERT_TRUE(QFile::copy(path, scratch));
                auto opened = DbQueue::open(scratch);
                ASSERT_TRUE(opened.ok());
                // Automatic checkpoints are off, so the 400 tasks of 300 extra letters stay in the
                // log; they are numbered from 1000 to stay clear of the 40 tasks already in the
                // file.
                ASSERT_TRUE((*opened)
                                ->sync([](Database &db) {
                                    return db.execute(
                                        QStringLiteral("pragma wal_autocheckpoint = 0"));
                                })
                                .ok());
                ASSERT_TRUE(addTasks(**opened, 400, 300, 1000).ok());
                // As a program killed now leaves them.
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QFile::copy(scratch, path));
                ASSERT_TRUE(
                    QFile::copy(scratch + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
            },
            Verdict::Sound },
        { "a file analysed by a tool (SQLite's statistics tables)",
            [](const QString &path) {
                // ANALYZE is an ordinary statement, so writable_schema is turned off first.
                edit(path, QStringLiteral("PRAGMA writable_schema = OFF; ANALYZE;"));
            },
            Verdict::Sound },
        { "a system trigger's text changed (every start makes it again)",
            [](const QString &path) {
                // Only the stored text of trigger8 changes; the row's name says every start makes
                // this trigger again, and its verdict is Sound.
                rewrite(path, QStringLiteral("trigger8"), QStringLiteral("existProjectInBase = 1"),
                    QStringLiteral("existProjectInBase = 0"));
            },
            Verdict::Sound },
        { "schema format 5",
            [](const QString &path) { setHeader(path, 47, QByteArrayLiteral("\x05")); },
            Verdict::Damage },
        { "schema format 3",
            [](const QString &path) { setHeader(path, 47, QByteArrayLiteral("\x03")); },
            Verdict::Damage },
        { "write version 3",
            [](const QString &path) { setHeader(path, 18, QByteArrayLiteral("\x03")); },
            Verdict::Damage },
        { "read version 3",
            [](const QString &path) { setHeader(path, 19, QByteArrayLiteral("\x03")); },
            Verdict::Damage },
        { "8 bytes reserved on every page",
            [](const QString &path) { setHeader(path, 20, QByteArrayLiteral("\x08")); },
            Verdict::Damage },
        { "text encoding UTF-16be",
            [](const QString &path) { setHeader(path, 56, test::CraftedFile::u32(3)); },
            Verdict::Damage },
        { "stated to vacuum itself",
            [](const QString &path) { setHeader(path, 52, test::CraftedFile::u32(3)); },
            Verdict::Damage },
        { "an index stored for another table",
            [](const QString &path) {
                // Points the Tasks unique index's tbl_name at a name that differs from Tasks by
                // one character, and leaves the index's statement as it is.
                edit(path,
                    QStringLiteral("update sqlite_master set tbl_name = 'T`sks' "
                                   "where name = 'sqlite_autoindex_Tasks_1';"));
            },
            Verdict::Damage },
        { "a column renamed",
            [](const QString &path) {
                // These rows each rewrite one column definition in a table's stored statement and
                // leave its data as it was.
                rewrite(path, QStringLiteral("Tasks"), QStringLiteral("\"uid\" TEXT"),
                    QStringLiteral("\"uie\" TEXT"));
            },
            Verdict::Damage },
        { "a column's type changed",
            [](const QString &path) {
                rewrite(path, QStringLiteral("Tasks"), QStringLiteral("\"name_lc\" TEXT"),
                    QStringLiteral("\"name_lc\" TEXU"));
            },
            Verdict::Damage },
        { "a column's default changed",
            [](const QString &path) {
                rewrite(path, QStringLiteral("TaskMessages"), QStringLiteral("DEFAULT 0"),
                    QStringLiteral("DEFAULT 1"));
            },
            Verdict::Damage },
        { "a table's name of one flipped letter",
            [](const QString &path) {
                // Renames the table, its statement and its automatic index together, so the schema
                // stays consistent and only the one letter differs.
                edit(path,
                    QStringLiteral(
                        "update sqlite_master set name = 'Stagef', tbl_name = 'Stagef', "
                        "sql = replace(sql, '\"Stages\"', '\"Stagef\"') where name = 'Stages';"
                        "update sqlite_master set tbl_name = 'Stagef', "
                        "name = 'sqlite_autoindex_Stagef_1' where name = "
                        "'sqlite_autoindex_Stages_1';"));
            },
            Verdict::Damage },
        { "a table the program never makes",
            [](const QString &path) {
                // Ordinary statements, run with writable_schema off, that add objects the program
                // does not create.
                edit(path, QStringLiteral("PRAGMA writable_schema = OFF; create table notes (x);"));
            },
            Verdict::Damage },
        { "an index the program never makes",
            [](const QString &path) {
                edit(path,
                    QStringLiteral(
                        "PRAGMA writable_schema = OFF; create index byName on Tasks (name);"));
            },
            Verdict::Damage },
        { "a view",
            [](const QString &path) {
                edit(path,
                    QStringLiteral("PRAGMA writable_schema = OFF; create view v as select 1;"));
            },
            Verdict::Damage },
        { "a trigger of the full-text table changed",
            [](const QString &path) {
                rewrite(path, QStringLiteral("__users_ft_ai"), QStringLiteral("new.title"),
                    QStringLiteral("new.login"));
            },
            Verdict::Damage },
        { "a trigger of a system trigger's name on the migrations' record",
            [](const QString &path) {
                // A trigger whose name resembles the program's system triggers, placed on the
                // table that records migrations.
                edit(path,
                    QStringLiteral("PRAGMA writable_schema = OFF; create trigger trigger6b after "
                                   "insert on velmora_migrations begin select 1; end;"));
            },
            Verdict::Damage },
        { "a migration's identifier of one flipped letter",
            [](const QString &path) {
                // Changes a stored row of the migrations' record, not the schema: identifier v5
                // becomes t5.
                edit(path,
                    QStringLiteral("update velmora_migrations set identifier = 't5' "
                                   "where identifier = 'v5';"));
            },
            Verdict::Damage },
        { "a CHECK clause on the migrations' record",
            [](const QString &path) {
                // kTableName names the migrations' record; the added CHECK forbids a v14 row.
                rewrite(path, QString::fromLatin1(Migrator::kTableName),
                    QStringLiteral("PRIMARY KEY)"),
                    QStringLiteral("PRIMARY KEY, CHECK (identifier <> 'v14'))"));
            },
            Verdict::Damage },
        { "a CHECK clause on the task table",
            [](const QString &path) { foreign(path, Foreign::CheckOnTasks); }, Verdict::Damage },
        { "ON CONFLICT REPLACE on the task table's uid",
            [](const QString &path) {
                rewrite(path, QStringLiteral("Tasks"),
                    QStringLiteral("\"uid\" TEXT NOT NULL UNIQUE"),
                    QStringLiteral("\"uid\" TEXT NOT NULL UNIQUE ON CONFLICT REPLACE"));
            },
            Verdict::Damage },
        { "a column of the task table collated otherwise",
            [](const QString &path) {
                rewrite(path, QStringLiteral("Tasks"), QStringLiteral("\"name_lc\" TEXT"),
                    QStringLiteral("\"name_lc\" TEXT COLLATE NOCASE"));
            },
            Verdict::Damage },
        { "an index of the program's name over an expression",
            [](const QString &path) { foreign(path, Foreign::IndexOverExpression); },
            Verdict::Damage },
        { "two thousand indexes on a small table",
            [](const QString &path) {
                // Adds two thousand empty indexes on TaskRem's uid column.
                ASSERT_TRUE(test::DamagedDatabase::addEmptyIndexes(
                    path, QStringLiteral("TaskRem"), QStringLiteral("uid"), 2000));
            },
            Verdict::Damage },
        // Nothing of these runs before the schema is judged: run, either would keep the start
        // for hours.
        { "a view named like SQLite's page statistics, of slow rows",
            [](const QString &path) { foreign(path, Foreign::SlowPageStatisticsView); },
            Verdict::Damage },
        { "a CHECK clause of slow calls on the migrations' record, its last row gone",
            [](const QString &path) { foreign(path, Foreign::SlowCheckOnMigrations); },
            Verdict::Damage },
        { "a folder in its place",
            [](const QString &path) {
                // A directory with a child stands at the file's path, so the start cannot open it
                // and the verdict is the machine's.
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/x")));
            },
            Verdict::Machine },
    };
    // Copied into a vector so the per-version rows below can be appended.
    std::vector<Row> all(std::begin(rows), std::end(rows));
    // Every schema an earlier program's file can hold: the migrations' record alone (its first
    // migration never ended), then the schema each migration leaves.
    std::vector<std::string> versionNames;
    // The names are filled in completely before any row takes c_str() from them, because growing
    // this vector later could move the strings and leave those pointers dangling.
    for (int version = 1; version <= 12; ++version)
        versionNames.push_back(version == 1
                ? std::string("the migrations' record alone")
                : "a file as migration v" + std::to_string(version) + " left it");
    // Version 1 registers no migration, so migrate leaves only the migrations' record; from
    // version 2 on, migrations up to that version are registered.
    for (int version = 1; version <= 12; ++version)
        all.push_back({ versionNames[std::size_t(version - 1)].c_str(),
            [version](const QString &path) {
                ASSERT_TRUE(QFile::remove(path));
                auto opened = DbQueue::open(path);
                ASSERT_TRUE(opened.ok());
                Migrator migrator;
                if (version >= 2)
                    DatabaseSetup::registerMigrations(migrator, version);
                ASSERT_TRUE(migrator.migrate(**opened).ok());
            },
            Verdict::Sound });
    // Each row gets its own directory holding the sound bytes, then make runs; the bytes after
    // make are kept so the test can show that a damaged file is not written.
    const auto startOn = [&](const Row &row) {
        test::TempDir rowDir;
        const QString path = rowDir.filePath(QStringLiteral("db.sqlite"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(sound);
        }
        // ASSERT_NO_FATAL_FAILURE stops this row when an assert inside make fails, since such an
        // assert only returns from the lambda.
        ASSERT_NO_FATAL_FAILURE(row.make(path));
        const QByteArray before = fileBytes(path);

        // The watchdog guards this one start for two minutes under the row's name.
        test::Watchdog watchdog(std::string("a start: ") + row.name, std::chrono::minutes(2));
        const Result<void> opened = DatabaseSetup::setupDatabase(path);
        // Classified in the order the enum states: success first, then isDamage, otherwise the
        // machine's.
        const Verdict verdict = opened.ok()            ? Verdict::Sound
            : DatabaseRepair::isDamage(opened.error()) ? Verdict::Damage
                                                       : Verdict::Machine;
        // Compared as ints so a mismatch prints plain numbers: 0 for Sound, 1 for Damage, 2 for
        // Machine.
        EXPECT_EQ(int(verdict), int(row.verdict))
            << (opened.ok() ? "" : opened.error().detail.toStdString());
        if (verdict == Verdict::Damage) {
            EXPECT_EQ(fileBytes(path), before) << "the damaged file was written";
        }
        // setupDatabase keeps the opened database inside DatabaseSetup, reached through dbQueue(),
        // so it is closed before the file is opened again or the row's directory goes.
        DatabaseSetup::closeDatabase();
        if (verdict == Verdict::Sound) {
            // What a start leaves is the program's schema: the next start finds it sound.
            const Result<void> again = DatabaseSetup::setupDatabase(path);
            EXPECT_TRUE(again.ok()) << again.error().detail.toStdString();
            // Stages is one of the kanban tables dropped from the older program's file, so reading
            // it checks that the start left the program's schema in place.
            EXPECT_TRUE(again.ok()
                && DatabaseSetup::dbQueue()
                       ->sync([](Database &db) {
                           return db.fetchValue(QStringLiteral("select count(*) from Stages"));
                       })
                       .ok());
            DatabaseSetup::closeDatabase();
        }
    };
    for (const Row &row : all) {
        SCOPED_TRACE(row.name);
        startOn(row);
    }
}

// Whether a failure to open, migrate or check an existing file is the file's: the machine's
// locks, disk, memory and rights are not; a database SQLite takes as read-only is the machine's
// only where the rights say so; anything else SQLite answers is.
TEST(StartCheck, AFailureIsTheFilesUnlessItIsPlainlyTheMachines)
{
    test::TempDir dir;
    // An empty file at a path whose directory is writable.
    const QString writable = dir.filePath(QStringLiteral("db.sqlite"));
    {
        QFile file(writable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A database whose log is a folder: nothing there can be written.
    const QString blocked = dir.filePath(QStringLiteral("blocked/db.sqlite"));
    // The directory takes the exact path SQLite uses for this database's log, which ends in -wal.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("-wal")));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Builds an error carrying the given SQLite result code; its text plays no part in the
    // verdict.
    const auto sqlite = [](int code) {
        return Error::inDomain(
            Error::Kind::Database, QStringLiteral("SQLite"), code, QStringLiteral("x"));
    };
    struct Row
    {
        const char *name;
        Error error;
        QString path;
        bool damage;
    };
    // READONLY is the one code judged both ways: damage when the path is writable, the machine's
    // when the log cannot be made, as at blocked. Extended codes such as IOERR_SHORT_READ and
    // CONSTRAINT_NOTNULL are included.
    const Row rows[] = {
        { "busy", sqlite(SQLITE_BUSY), writable, false },
        { "locked", sqlite(SQLITE_LOCKED), writable, false },
        { "another connection at the log's shared memory", sqlite(SQLITE_PROTOCOL), writable,
            false },
        { "another connection changing the schema", sqlite(SQLITE_SCHEMA), writable, false },
        { "disk full", sqlite(SQLITE_FULL), writable, false },
        { "disk error", sqlite(SQLITE_IOERR_SHORT_READ), writable, false },
        { "out of memory", sqlite(SQLITE_NOMEM), writable, false },
        { "no rights", sqlite(SQLITE_PERM), writable, false },
        { "cannot open", sqlite(SQLITE_CANTOPEN), writable, false },
        { "read-only, the rights allow writing", sqlite(SQLITE_READONLY), writable, true },
        { "read-only, its log cannot be written", sqlite(SQLITE_READONLY), blocked, false },
        { "unsupported file format", sqlite(SQLITE_ERROR), writable, true },
        { "a constraint a migration meets", sqlite(SQLITE_CONSTRAINT_NOTNULL), writable, true },
        { "malformed", sqlite(SQLITE_CORRUPT), writable, true },
        { "not a database", sqlite(SQLITE_NOTADB), writable, true },
        { "the program's own failure", Error::invalid(QStringLiteral("x")), writable, false },
        { "a file the program cannot write", Error::file(QStringLiteral("x")), writable, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // isDamageAtStart gets the path as well as the error, since for READONLY the verdict rests
        // on what can be written there.
        EXPECT_EQ(DatabaseRepair::isDamageAtStart(row.error, row.path), row.damage);
        if (row.damage) {
            // Every error judged damage must still be damage after asDamage converts it.
            EXPECT_TRUE(DatabaseRepair::isDamage(DatabaseRepair::asDamage(row.error)));
        }
    }
}

// The start's read-through is bounded by the file's size: pages whose links all name one other
// page (SQLite walks it once per link, and a chain of them multiplies the walk beyond any wait)
// run out of the bound and count as damage, while a sound file, also one of rows of a few bytes,
// stays far within it.
TEST(StartCheck, AReadThroughPastWhatTheFileCanHoldIsDamage)
{
    // Each row builds a Tasks table, may rewire its middle tree level, and then runs
    // readEveryTree.
    struct Row
    {
        const char *name;
        int tasks;
        int nameLength;
        // Which pages of the middle level of the task table's tree link where.
        QList<QPair<int, int>> links;
    };
    // Example: { 0, 1 }, { 2, 1 } makes the first and third middle pages link every child to the
    // second; the chain row makes 0 link to 1, 1 to 2 and 2 to 3.
    const Row rows[] = {
        { "sound, long rows", 5000, 700, {} },
        { "sound, short rows", 30000, 0, {} },
        { "two interior pages sharing one child", 5000, 700, { { 0, 1 }, { 2, 1 } } },
        { "interior pages linking down a chain", 5000, 700, { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        // Root page of the Tasks table, read while the connection that wrote it is still open.
        qint64 root = 0;
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE(addTasks(**opened, row.tasks, row.nameLength).ok());
            root = (*opened)
                       ->sync([](Database &db) {
                           return db.fetchValue(QStringLiteral("select rootpage from sqlite_master "
                                                               "where name = 'Tasks'"));
                       })
                       .valueOr(QVariant())
                       .toLongLong();
        }
        if (!row.links.isEmpty()) {
            test::CraftedFile file(path);
            // The root's children form the middle level; the links use indices up to 3, so at
            // least four pages are needed.
            const QList<quint32> middle = file.children(root);
            ASSERT_GE(middle.size(), 4);
            for (const auto &[from, to] : row.links) {
                // Both ends must be interior pages for the rewiring to make pages reached more
                // than once.
                ASSERT_TRUE(file.isInterior(middle[from]) && file.isInterior(middle[to]));
                ASSERT_TRUE(file.linkAllTo(middle[from], middle[to]));
            }
        }
        test::Watchdog watchdog(
            std::string("the read-through of ") + row.name, std::chrono::minutes(2));
        auto opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        DatabaseRepair::ReadThroughFigures figures;
        // readEveryTree fills figures with its counts and budgets, which are printed below whether
        // the read passed or failed.
        const Result<void> read = (*opened)->sync(
            [&](Database &db) { return DatabaseRepair::readEveryTree(db, &figures); });
        // Figures for whoever runs it; not a timed check.
        std::printf("read-through of %s: %s\n", row.name,
            read.ok()
                ? qPrintable(QStringLiteral("%1 page reads of %2, %3 steps of %4 and %5 ms of "
                                            "work of %6 for %7 pages")
                                 .arg(figures.fetches)
                                 .arg(figures.fetchBudget)
                                 .arg(figures.steps)
                                 .arg(figures.stepBudget)
                                 .arg(figures.work)
                                 .arg(figures.workBudget)
                                 .arg(figures.pages))
                : qPrintable(read.error().detail));
        if (row.links.isEmpty()) {
            ASSERT_TRUE(read.ok()) << read.error().detail.toStdString();
            // Room for a later SQLite's walk, and for rows smaller still.
            EXPECT_LT(figures.fetches * 2, figures.fetchBudget);
            EXPECT_LT(figures.steps * 8, figures.stepBudget);
        } else {
            // A rewired tree must run out of a bound and fail as damage instead of reading on.
            ASSERT_FALSE(read.ok());
            EXPECT_TRUE(DatabaseRepair::isDamage(read.error()))
                << read.error().detail.toStdString();
        }
    }
}

// What the file makes the start run, beside the judgement of its schema, is bounded in
// processor time as well as in steps: work of few steps and many seconds each (rows of a call
// that makes a 100 MB value) ends there and counts as damage. Here the judgement is not run, as
// if it had let such an object through: the migrations meet it, as the start runs them.
TEST(StartCheck, WhatTheFileMakesTheStartRunEndsWithinItsBoundOfTime)
{
    // Each row is one call of about half a second; without an end, hours of them.
    const QString slowRows
        = QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 + 0 * "
                         "length(randomblob(50000000)) from c) select 'v' || i from c");
    // Each row's script runs on a prepared file, and the migrations then meet what the script
    // left.
    struct Row
    {
        const char *name;
        QString script; // run on the migrated file
    };
    // The first row makes reading the record a run of slow rows; the second deletes v13 and adds a
    // trigger that reads slow rows on any insert into the record.
    const Row rows[] = {
        { "a view of slow rows in place of the migrations' record",
            QStringLiteral("drop table velmora_migrations; create view velmora_migrations "
                           "(identifier) as ")
                + slowRows + QLatin1Char(';') },
        { "a trigger on the migrations' record reading slow rows, its last row gone",
            QStringLiteral("create trigger keep_order after insert on velmora_migrations begin "
                           "select count(*) from (")
                + slowRows
                + QStringLiteral("); end; delete from velmora_migrations where identifier = "
                                 "'v13';") },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            ASSERT_TRUE(
                (*opened)->sync([&](Database &db) { return db.executeScript(row.script); }).ok());
        }
        test::Watchdog watchdog(
            std::string("the migrations on ") + row.name, std::chrono::minutes(2));
        auto opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        Migrator migrator;
        // No version is given, so every migration is registered.
        DatabaseSetup::registerMigrations(migrator);
        const Result<void> migrated = (*opened)->sync([&](Database &db) {
            // The migrations run inside withinStartBudget, which must end them and return an
            // error.
            return DatabaseRepair::withinStartBudget(db, [&] { return migrator.migrate(db); });
        });
        ASSERT_FALSE(migrated.ok());
        std::printf("%s: %s\n", row.name, qPrintable(migrated.error().detail));
        // The failure from the budget must be judged damage.
        EXPECT_TRUE(DatabaseRepair::isDamage(migrated.error()))
            << migrated.error().detail.toStdString();
    }
}

// The read-through counts the file's own pages through SQLite's page statistics, never through
// an object of the file's of that name: a view named so would be read in their place and say
// what it pleases (here a page reached twice in a sound file, or none in a file whose overflow
// chain loops).
TEST(StartCheck, TheReadThroughCountsPagesNotAViewOfTheirName)
{
    // A view named dbstat in the file must not stand in for SQLite's page statistics.
    struct Row
    {
        const char *name;
        std::optional<test::DamagedDatabase::Crafted> damage;
        const char *view;
        bool sound;
    };
    // The first row's view lies about a sound file and the second row's view hides a loop; the
    // read must follow the file in both cases.
    const Row rows[] = {
        { "a sound file, the view naming one page twice", std::nullopt,
            "select 2 as pageno union all select 2", true },
        { "an overflow page linked to itself, the view naming none",
            test::DamagedDatabase::Crafted::OverflowSelfLoop, "select 2 as pageno where 0", false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        test::DamagedDatabase::CraftPages pages;
        {
            auto opened = DbQueue::open(path);
            ASSERT_TRUE(opened.ok());
            ASSERT_TRUE(DatabaseSetup::prepare(**opened).ok());
            // fillForCrafting adds the rows, and craftPagesOf notes their pages while the
            // connection is open, so craft can alter them after it closes.
            ASSERT_TRUE(test::DamagedDatabase::fillForCrafting(**opened).ok());
            pages = test::DamagedDatabase::craftPagesOf(**opened);
            ASSERT_TRUE((*opened)
                            ->sync([&](Database &db) {
                                // The view is an ordinary object of the file, given the same name
                                // as the page statistics.
                                return db.execute(QStringLiteral("create view dbstat as ")
                                    + QLatin1String(row.view));
                            })
                            .ok());
        }
        if (row.damage) {
            // The pages are altered on the closed file.
            ASSERT_TRUE(test::DamagedDatabase::craft(path, *row.damage, pages));
        }
        auto opened = DbQueue::open(path);
        ASSERT_TRUE(opened.ok());
        const Result<void> read
            = (*opened)->sync([](Database &db) { return DatabaseRepair::readEveryTree(db); });
        EXPECT_EQ(read.ok(), row.sound) << (read.ok() ? "" : read.error().detail.toStdString());
        // Damage is checked only where the row expects failure; an unexpected result has already
        // been reported by the check above.
        if (!row.sound && !read.ok()) {
            EXPECT_TRUE(DatabaseRepair::isDamage(read.error()));
        }
    }
}

} // namespace
