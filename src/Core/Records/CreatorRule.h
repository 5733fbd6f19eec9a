#pragma once

#include "Core/Database/Row.h"
#include "Core/Utils/Result.h"

#include <QString>
#include <QVariantMap>

namespace velmora {

class Database;
class ServerRecord;

// The creator parts of the key maps of projects, tags, markers and boards.
//
// Thread: runs inside the caller's block (the applier's, on the sync thread).
class CreatorRule
{
public:
    // After an INSERT mapping: when the result holds a text under `creatorColumn`, also
    // "creatorIsCurrentUser" = "1" when it equals the signed-in e-mail (exact; none counts as
    // unequal), else "0". An UPDATE result holds no creator, so the stored flag stays.
    static void deriveCreatorIsCurrentUser(QVariantMap &resDic, const QString &creatorColumn);

    // A server UPDATE naming another creator than the stored one: the local row is deleted (it
    // comes back from the full sync asked for here, with its new creator and a fresh flag).
    // A missing "EmailCreator" or "UID", no stored row, no database or a failed delete is an
    // error, and the applier skips the record.
    static Result<void> applyCreatorChange(Database *db, const ServerRecord *inDic, const Row *inRow,
        const QString &table, const QString &creatorColumn);
};

} // namespace velmora
