#pragma once

#include "Core/Records/MIGRATION_VERSION.h"
#include "Core/Records/SDRecord.h"
#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace velmora {

class Database;
class DbQueue;
class Migrator;

// Opening, migrating and preparing the local database "db.sqlite", and the process-wide queue
// every part of the program reaches it through.
//
// Schema: migration "v2" creates the 26 tables of allTables() (each from its class's
// createColumns) and the full-text table "users_ft"; "v3" … "v13" drop the system's triggers and
// add each class's columns of that version; "v9" … "v13" create the triggers again. Every start
// then drops and creates the seven triggers and creates the kanban tables a file made before
// them lacks. No index besides SQLite's own for PRIMARY KEY and UNIQUE.
//
// Thread: setupDatabase() runs once, on the main thread, before anything else touches the
// database. dbQueue() may be read from any thread afterwards.
class DatabaseSetup
{
public:
    // Opens (creating when missing) the file at `path`: its schema's size is checked against
    // the program's before SQLite reads it (checkSchemaSize), then its schema is judged before
    // any other statement (checkBeforeMigrations), its header checked and every table and index
    // read through (DatabaseRepair::checkHeader and readEveryTree, before anything is written),
    // the migrations not applied yet applied, the schema checked against the one the program
    // makes (checkSchema), the start step run and the queue made the process-wide one. Every
    // step under the read-through's bound of steps and processor time
    // (DatabaseRepair::withinStartBudget), so that no file holds the start for long. Fails when
    // the file cannot be opened, checked or read through, or a migration fails (then no queue is
    // installed). Any failure on a file that was there before is the damage
    // DatabaseRepair::isDamage() takes unless it plainly belongs to the machine
    // (DatabaseRepair::isDamageAtStart); so is damage any statement of the start step met, and
    // a failure of the start step that is not damage is logged and does not fail. A damaged
    // file is closed as it was found. A passing state of SQLite's
    // (DatabaseRepair::isPassingState) is tried again a few times, after a short pause each,
    // before the file is judged. Call once.
    static Result<void> setupDatabase(const QString &path);

    // Whether the schema of the database whose file `readFile` reads (with its write-ahead log
    // at `walPath`) holds no more objects, and no more bytes, than a schema the program makes
    // can: counted from its pages (SchemaFootprint), before SQLite reads it, whose time to read
    // a schema grows with the square of its objects. More is damage (DatabaseRepair::isDamage());
    // pages that cannot be read as a schema are left to SQLite to judge.
    static Result<void> checkSchemaSize(
        const std::function<QByteArray(qint64 offset, int size)> &readFile, const QString &walPath);

    // The judgement of the open database's schema, before anything else reads the file: every
    // object in it (its type, name, table and statement, every clause of it) is one that the
    // program's schema holds as some migration leaves it (the migrations' record alone, then
    // "v2" … "v13", then the start's), or a table SQLite makes of its own (its statistics),
    // and the system's triggers are the program's by name and table (every start makes their
    // text again before any can fire). So nothing the migrations, the start step or the
    // read-through run is the file's own: no view in place of a table, no clause or expression
    // the program never writes, no index of its own. Objects may be missing (an older file's).
    // Anything else is damage (DatabaseRepair::isDamage()).
    static Result<void> checkBeforeMigrations(Database &db);

    // Whether the schema of the open database, migrated, is the one the start leaves, object for
    // object as checkBeforeMigrations() compares them; the kanban tables may still be missing
    // (the start step makes them), and so may the system's triggers. A mismatch is damage
    // (DatabaseRepair::isDamage()).
    static Result<void> checkSchema(Database &db);

    // The kanban tables' classes: a file made before them gets their tables at the start.
    static const std::vector<const SDRecord::Meta *> &kanbanTables();

    // Closes the queue setupDatabase() opened, so that a later start-up in the same process opens
    // its own file (tests; the program keeps its queue for the life of the process). Nothing may
    // use the queue any more.
    static void closeDatabase();

    // The process-wide queue; null before setupDatabase() succeeded.
    static DbQueue *dbQueue();

    // Migrations and the start step on a queue of the caller's (tests run them on their own).
    static Result<void> prepare(DbQueue &queue);
    // Registers "v2" … "v<lastVersion>" in order (lastVersion 2 … 13).
    static void registerMigrations(Migrator &migrator, int lastVersion = 13);
    // The start step of every launch: triggers dropped and created, missing kanban tables made.
    static Result<void> runStartStep(Database &db);

    // The 26 record classes that own a table, in the order tables are created, altered and
    // emptied.
    static const std::vector<const SDRecord::Meta *> &allTables();

    // The system's seven triggers (names containing "trigger"). Failures of single statements
    // are logged and the others still run; neither fails as a whole.
    static void dropAllTriggers(Database &db);
    static void createTriggers(Database &db, MIGRATION_VERSION version);
    static QStringList triggerStatements();

    // FTS4 over users.title (accents kept distinct), kept in step by triggers of its own whose
    // names do not contain "trigger", filled from the users already stored.
    static Result<void> createUsersFullText(Database &db);

    // Installs `queue` as the process-wide one for the life of this object (tests only: the
    // program installs its queue once, through setupDatabase()).
    class ScopedSharedQueue
    {
    public:
        explicit ScopedSharedQueue(DbQueue *queue);
        ~ScopedSharedQueue();
        ScopedSharedQueue(const ScopedSharedQueue &) = delete;
        ScopedSharedQueue &operator=(const ScopedSharedQueue &) = delete;

    private:
        DbQueue *m_previous;
    };
};

} // namespace velmora
