#pragma once

#include "Core/Records/RESULT_TYPE.h"
#include "Core/Records/SDRecord.h"
#include "Core/Utils/Result.h"

#include <QJsonObject>
#include <QVariantMap>

namespace velmora {

class Database;
class Row;
class TaskServices;

// The task's own part of its server key map (Task::Meta::updateDic runs the bases' keys first):
// the field rows with their error rules, the series block, the author check of an UPDATE, and
// on receipt (INSERT, UPDATE) the values derived locally: lower-case copies, the author and
// performer flags, the read mark of tasks in quiet projects, the day number, the two in-app
// notifications and the reminder moment.
//
// `db` is the caller's open block (the applier's transaction or the upload builder's); its own
// statements (the deletion of a task whose author changed, the project lookup) bind every value.
// Thread: the caller's.
class TaskKeyMap
{
public:
    static Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
        QVariantMap &resDic, RESULT_TYPE resType, const TaskServices &services);

    // The applier's quick test of a task that brings nothing new (SDRecord::Meta::UnchangedTest).
    // With every counter below missing from the server's task or equal to the stored one, the
    // author unchanged and "UID", "EmailCustomer" and "Readed" present as text, UPDATE maps
    // nothing: no field is newer on either side, the author check keeps the row, the derived
    // values are derived only from fields that arrived, and the reminder moment only when one of
    // its inputs arrived. Keep it in step with the merges of updateDic and of the bases.
    static const SDRecord::Meta::UnchangedTest &unchangedTest();

    // All 21 series values and "SeriesEnd" move together under "usn_series". INSERT needs every
    // series key as a decimal 32-bit text; UPDATE replaces all of them when the server's counter
    // is newer (a value that is missing or no such text is stored as NULL, which the row writer
    // leaves out so the column keeps its value); UPLOAD sends each as decimal text.
    static Result<void> updateSeriesFields(
        const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic, RESULT_TYPE resType);
};

} // namespace velmora
