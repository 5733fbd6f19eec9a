#pragma once

#include "Core/Utils/Result.h"

#include <QString>

#include <optional>

namespace velmora {

class DataFolder;

// Damage SQLite reports after the start (a query of the task list, a reminder, a sync's apply,
// an edit answered "malformed") is repaired as damage found at the start is: the next start sets
// the file aside and rebuilds the database. What asks for it is a small file beside the
// database, written as soon as the damage is met and removed only once a repair has been done,
// so no start can skip it: not after a kill, a crash or a start that failed.
//
// A request the repair was done for but that cannot be removed (a folder in its place, a file
// the system refuses to delete) is noted as served beside it, by what it looked like then: it is
// reported once and repaired for once, not at every start. Damage met later asks again.
//
// Thread: any.
class DatabaseRepairRequest
{
public:
    // Asks the next start of `folder` to repair its database; `why` (SQLite's answer) goes to
    // that start's log. A request already there stays as it is (and counts again when it had
    // been served). Fails when the file cannot be written.
    [[nodiscard]] static Result<void> write(const DataFolder &folder, const QString &why);
    // The damage a request names, as the error the start repairs for; none without a request,
    // or for a request already served. A request that cannot be read still asks for the repair.
    static std::optional<Error> pending(const DataFolder &folder);
    // The repair asked for has been done: the request goes, or is noted as served.
    static void drop(const DataFolder &folder);
};

} // namespace velmora
