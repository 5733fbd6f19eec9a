#pragma once

#include "Core/Utils/Result.h"

#include <QString>

namespace velmora {

class Database;
class DbQueue;

// What start-up does with a local database whose file is damaged (cut short, overwritten,
// not a database at all): the file is never deleted. It is set aside under a name of its own
// beside the new one, what can still be read of the records not yet sent to the server (and of
// the deletions not yet sent) is carried into the new database, and the account comes back
// from the server with a full sync. The server holds everything else.
//
// Thread: start-up, before any other thread uses the database.
class DatabaseRepair
{
public:
    struct Report
    {
        // Where the damaged file now is.
        QString keptAside;
        // Whether the damaged file could be opened and its tables listed at all.
        bool readable = false;
        // Records not yet sent, and deletions not yet sent, carried into the new database.
        int savedRecords = 0;
        // Tables of the damaged file that could not be read to their end.
        int unreadTables = 0;
    };

    // True for the errors that say a file's content is damaged: SQLite's "database disk image
    // is malformed" and "file is not a database". Locks, rights, a full disk and a missing file
    // are not damage: setting the file aside would not cure them.
    static bool isDamage(const Error &error);

    // Reads every table and index of the open database down to its last page, so damage in the
    // middle of a table shows at start and not at the first query that reaches it. Cheap next to
    // the task cache's own load, which reads the same pages right after.
    static Result<void> readEveryTree(Database &db);

    // Moves `databasePath` and its "-wal" and "-shm" companions to `asidePath` (plus the same
    // suffixes). Fails, leaving the files in place, when the database file cannot be moved.
    static Result<void> setAside(const QString &databasePath, const QString &asidePath);

    // Copies from the damaged file at `damagedPath` what can be read of the records that were not
    // yet sent (their "usn" is 0 or their "needSendObject" is 1) and of every pending deletion
    // (the removal tables) into the same tables of `fresh`, in one transaction. Rows past a
    // damaged page are still sought. The damaged file is only read.
    static Report salvage(const QString &damagedPath, DbQueue &fresh);
};

} // namespace velmora
