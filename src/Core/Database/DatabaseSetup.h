#pragma once

#include "Core/Records/MIGRATION_VERSION.h"
#include "Core/Records/SDRecord.h"
#include "Core/Utils/Result.h"

#include <QString>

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
    // Opens (creating when missing) the file at `path`, checks its header and reads every
    // table and index through (DatabaseRepair::checkHeader and readEveryTree, before anything
    // is written), checks the objects the migrations meet (checkBeforeMigrations), applies the
    // migrations not applied yet, checks the schema against the one the program makes
    // (checkSchema), runs the start step and makes the queue the process-wide one; from the
    // check before the migrations to the end of the start step, under the read-through's bound
    // (DatabaseRepair::withinStartBudget). Fails when the file cannot be opened, checked or read
    // through, or a migration fails (then no queue is installed). Any failure on a file that was
    // there before is the damage DatabaseRepair::isDamage() takes unless it plainly belongs to
    // the machine (DatabaseRepair::isDamageAtStart); so is damage any statement of the start
    // step met, and a failure of the start step that is not damage is logged and does not fail.
    // A damaged file is closed as it was found. A passing state of SQLite's
    // (DatabaseRepair::isPassingState) is tried again a few times, after a short pause each,
    // before the file is judged. Call once.
    static Result<void> setupDatabase(const QString &path);

    // Whether what the migrations and the start step run of the open database is the program's
    // own, checked before the first of them runs: the migrations' record is the program's table
    // (no view, no virtual table, its own columns), and the file holds no view, no table or
    // index the program never makes (an index stored for another table than its own included)
    // and no trigger the program does not make (the full-text table's with their own text, the
    // system's by name and table: their text is made again by every start). The columns of an
    // older file's tables are left to checkSchema(), after the migrations. A foreign object is
    // damage (DatabaseRepair::isDamage()).
    static Result<void> checkBeforeMigrations(Database &db);

    // Whether the schema of the open database is the one the program makes: the tables of
    // allTables() (the kanban tables may still be missing: the start step makes them), the
    // migrations' record and the full-text table with its own tables, each with the columns the
    // migrations give it; SQLite's own indexes of those tables, each stored with its own table's
    // name; the full-text table's triggers as the program writes them; nothing else but
    // SQLite's own tables and the system's triggers (by name and table), which every start
    // makes again. A mismatch is damage (DatabaseRepair::isDamage()).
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
