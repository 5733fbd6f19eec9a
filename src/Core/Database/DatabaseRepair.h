#pragma once

#include "Core/Utils/Result.h"

#include <QString>

#include <functional>
#include <optional>

class QDateTime;
class QJsonObject;

namespace velmora {

class Database;
class DataFolder;
class DbQueue;

// What start-up does with a local database whose file is damaged (cut short, overwritten,
// not a database at all): the file is never deleted and never written. It is set aside under a
// name of its own, a new database is built beside it under a temporary name with what can still
// be read of the records not yet sent to the server (and of the deletions and photos not yet
// sent), and only once that is committed does the new file take the database's name. The
// account comes back from the server with a full sync; the server holds everything else.
//
// Every step leaves the folder in a state the next launch picks up: a small marker file names
// the file set aside from before it is moved until the new database is in place, so a repair
// that failed or was killed at any step (a full disk while the schema is made, a kill during the
// salvage or before the rename) is finished by the next launch, with the same report.
//
// The salvage reads a file that is damaged by definition, so whatever it does with it (crash,
// loop, exhaust memory) must not keep the program from starting: the caller may run it
// elsewhere (a process of its own, bounded in time and memory). A salvage that ends without a
// report is recorded in the marker and never tried again: the new database starts empty, and
// the report says the kept file's changes could not be read. So does a salvage that was started
// twice and never ended (the launch that ran it was killed each time). A salvage that could not
// run for the machine's reasons (salvageNotRun()) is no verdict on the file: the repair stops
// there, nothing of it in place yet, and the next launch tries the salvage again, up to three
// launches in all; the last of them goes on as after a salvage that failed.
//
// Thread: start-up, before any other thread uses the database.
class DatabaseRepair
{
public:
    struct Report
    {
        // Where the damaged file now is.
        QString keptAside;
        // Whether anything of the damaged file could be read at all.
        bool readable = false;
        // Changes not yet sent (records, deletions, photos waiting for upload) carried into the
        // new database, each counted once: a row carried only to go with one of them (the users
        // row of a photo waiting for upload) is not a change of its own.
        int savedRecords = 0;
        // Changes read that could not be saved: the new database refused them (a damaged value
        // in a column that refuses it), or a uid of them is none this program or its server
        // gives. They stay in the kept file only. Counted apart from savedRecords, never in it.
        int refusedRecords = 0;
        // Of savedRecords, those carried with a text that held bytes that are not UTF-8 (damage
        // inside the text), each broken sequence read as U+FFFD, as a reader of that text through
        // SQLite sees it: the record is carried, with the rest of that text as it was.
        int mendedRecords = 0;
        // Tables that can hold changes not yet sent and could not be read to their end.
        int unreadTables = 0;
        // Whether changes not yet sent may have existed when the file was damaged: the sync
        // engine's last word (false once a run sent everything), true when it is unknown.
        bool unsentMayHaveExisted = true;
        // The salvage ended without a report (it crashed, ran out of time or memory, or was
        // started twice and never ended): nothing of the kept file was read, and the new
        // database started empty.
        bool salvageFailed = false;

        // Something not yet sent may be missing from what was carried over.
        bool someMayBeLost() const
        {
            return (!readable || unreadTables > 0)
                && (unsentMayHaveExisted || savedRecords > 0 || refusedRecords > 0);
        }
    };

    // True for the errors that say a file's content is damaged: SQLite's "database disk image
    // is malformed" and "file is not a database". Locks, rights, a full disk and a missing file
    // are not damage: setting the file aside would not cure them.
    static bool isDamage(const Error &error);
    // True for SQLite's "out of memory".
    static bool isOutOfMemory(const Error &error);
    // What a Salvager returns when the salvage could not run to its end for the machine's
    // reasons (its process could not be started; its deadline passed while it waited on the
    // disk), with `why` in words; and the test for it. See the class comment for what follows.
    static Error salvageNotRun(const QString &why);
    static bool isSalvageNotRun(const Error &error);
    // Whether SQLite's failure to open, migrate or check the existing database at
    // `databasePath` is the file's: anything but what plainly belongs to the machine (a lock,
    // a full or failing disk, memory, a file that cannot be opened, another connection's passing
    // state (isPassingState), and a database that cannot be written because of the rights on it
    // or its folder; those rights are checked, since a header that makes SQLite take the file as
    // read-only is damage). A file whose schema
    // SQLite reads as a format it does not know, a migration that meets columns or tables
    // already there, a read-through that meets a table no longer there: all damage. Errors
    // that are not SQLite's (the program's own) are not the file's.
    static bool isDamageAtStart(const Error &error, const QString &databasePath);
    // True for the states SQLite passes through while another connection changes the file's
    // schema (SQLITE_SCHEMA) or the write-ahead log's shared memory (SQLITE_PROTOCOL): they say
    // nothing of the file, and the start tries again before it judges it.
    static bool isPassingState(const Error &error);
    // Whether the database at `databasePath`, its companions and its folder let this process
    // read and write them.
    static bool rightsAllowWriting(const QString &databasePath);
    // `error` as the damage isDamage() takes; its text and SQLite's own code go into the text.
    static Error asDamage(const Error &error);

    // The start's check of what SQLite reads of the file's header against what this program
    // writes: text in UTF-8, no bytes reserved at the end of each page, no auto-vacuum, a file
    // SQLite lets it write; and, while no write-ahead log holds newer pages, the header's own
    // bytes: read and write versions 1 or 2, schema format 4. A mismatch is damage; a database
    // SQLite only reads fails with SQLITE_READONLY (isDamageAtStart() tells rights from header).
    static Result<void> checkHeader(Database &db);

    // Reads every table and index of the open database down to its last page, with every cell
    // checked against its page and every row's record header read to its end, so damage in the
    // middle of a table or inside one row shows at start and not at the first query that
    // reaches it (what this leaves unread, such as the bytes of a row's overflow pages, fails
    // that query, and the program takes it as damage then). Every overflow chain is followed
    // too, and a page reached twice (a chain that loops, which SQLite's reads would not notice)
    // is damage, and so is a walk of them that SQLite cannot finish (a link past the pages it
    // can address), and a free list that SQLite would refuse when it next needs a page or that
    // names a page a tree holds (SQLite would hand it out over the rows on it).
    // Each index is read through the table the live schema gives it (SQLite's own list of the
    // table's indexes), never through the table name stored beside it. The walk is bounded by
    // the file's size (StepBudget::forPages() of the pages the file and its log hold: pages
    // fetched and steps taken): a file whose pages share children, which SQLite walks once per
    // link, runs out of it and counts as damaged. Damage found is an error isDamage() takes.
    // Cheap next to the task cache's own load, which reads the task rows right after.
    // What the walk took of its budget (benchmarks, and tests of its margin on sound files).
    struct ReadThroughFigures
    {
        qint64 pages = 0;
        qint64 fetches = 0;
        qint64 fetchBudget = 0;
        qint64 steps = 0;
        qint64 stepBudget = 0;
    };
    static Result<void> readEveryTree(Database &db, ReadThroughFigures *figures = nullptr);
    // Runs `steps` (the migrations and the start step, after the read-through) on the open
    // database under the same bound as readEveryTree(): whatever the file makes them run (a
    // view or a trigger of its own that never ends) is interrupted there and counts as damage,
    // also when the step that met the interruption logged it and went on.
    static Result<void> withinStartBudget(Database &db, const std::function<Result<void>()> &steps);

    // Moves `databasePath` and its "-wal", "-shm" and "-journal" companions to `asidePath`
    // (plus the same suffixes); a companion that cannot be moved is copied there and only then
    // removed from beside the database, where it would be taken for the new database's own.
    // Fails, leaving the database file in place, when it cannot be moved, and fails when a
    // companion can be neither moved nor copied.
    static Result<void> setAside(const QString &databasePath, const QString &asidePath);

    // Copies from the damaged file at `damagedPath` (with its "-wal", read as SQLite would, and
    // never written) what can be read of the records that were not yet sent (their "usn" is 0
    // or their "needSendObject" is 1), of every pending deletion (the removal tables) and of the
    // photos waiting for upload into the same tables of `fresh`, a migrated database with
    // nothing in it yet, in one transaction: row by row, so that a row the new table refuses is
    // counted and the others still go. A row whose uid, or a uid it links to, is none this
    // program or its server gives (text of printable ASCII, and not a UUID one flipped bit has
    // made: a letter of the other case among the rest, one character out of the UUID's shape;
    // see DatabaseFileReader for how the file is read) is not carried, and is counted with the
    // refused ones; a text that held bytes that are not UTF-8 is carried with each read as U+FFFD,
    // and its row counted in mendedRecords too. A row written before a migration added columns to
    // its table gets their defaults, as SQLite reads it. `unsentMayHaveExisted` goes into the
    // report. Fails only when the new database cannot be written (a full disk): what could not
    // be read is in the report. Rows are written as they are read, never held together.
    static Result<Report> salvage(
        const QString &damagedPath, DbQueue &fresh, bool unsentMayHaveExisted = true);

    // Builds the new database at `newPath` (no file there yet): migrated, with what salvage()
    // carries from the damaged file at `damagedPath`. Fails when the new database cannot be
    // written; its report otherwise. What a salvage process of its own runs.
    static Result<Report> salvageInto(
        const QString &damagedPath, const QString &newPath, bool unsentMayHaveExisted);

    // How a repair builds its new database: salvageInto()'s contract, run wherever the caller
    // chooses. A report with `salvageFailed` (the salvage ended without one: a crash, its
    // deadline, its memory limit) is recorded and the repair goes on with an empty database; an
    // error (the new database cannot be written, a full disk; the salvage could not run,
    // salvageNotRun()) stops the repair, and the next launch tries again. Empty: salvageInto(),
    // in the calling thread.
    using Salvager = std::function<Result<Report>(
        const QString &damagedPath, const QString &newPath, bool unsentMayHaveExisted)>;

    // The whole repair of `folder`'s database, found damaged: the file set aside under a name
    // made from `now`, the new database built and salvaged, then put in place. Fails at the first
    // step that cannot be done (a salvage that could not run, isSalvageNotRun(), among them),
    // leaving what resume() needs.
    static Result<Report> repair(const DataFolder &folder, const QDateTime &now,
        bool unsentMayHaveExisted, const Salvager &salvager = {});

    // Finishes a repair an earlier launch left unfinished; none when there is none to finish
    // (also when it had not yet moved the damaged file, which is then found damaged again).
    // Without the database in place the repair is always finished, never left to SQLite's new
    // empty file: a marker that cannot be read names its kept file by the name still legible in
    // it, else by the newest kept file, which is salvaged; a marker whose kept file is gone
    // builds a new database with a report that says nothing could be read (and no kept file).
    static std::optional<Result<Report>> resume(
        const DataFolder &folder, const Salvager &salvager = {});

    // After a repair: the files kept aside by earlier repairs are removed with their companions
    // but for the newest one, so that at most two stay, `keep` (the one just kept) among them.
    // A file that cannot be removed is logged and left.
    static void pruneKeptCopies(const DataFolder &folder, const QString &keep);
    // The files kept aside in `folder` (without their companions), oldest first.
    static QStringList keptCopies(const DataFolder &folder);

    // A report as the marker and a salvage process write it (without the kept file's path), and
    // read back; numbers out of range are taken as none.
    static QJsonObject reportToJson(const Report &report);
    static Report reportFromJson(const QJsonObject &object);
};

} // namespace velmora
