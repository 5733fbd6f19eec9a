#pragma once

#include <QString>

namespace velmora {

class Database;
class File;

// Deletes the bytes of a File row removed inside a transaction that belongs to someone else
// (the change-document applier's hooks) only once that removal is committed: a rollback then
// leaves row and bytes as they were, never a row whose bytes are gone.
//
// Pending removals are checked after every block of the process-wide queue that commits a
// change of "files": the bytes of each pending file go when no row with its uid exists then;
// a pending file whose row exists (the removal was rolled back) is forgotten. Outside a
// transaction the removal is already committed and the bytes go at once.
//
// Thread: afterCommit() inside a block on any thread; the check runs on the thread that
// committed, after its block.
class DeferredFileRemoval
{
public:
    static void afterCommit(Database &db, const File &file);

    // Removals waiting for a commit (tests).
    static int pendingCount();
};

} // namespace velmora
