/*
 * Defines the removal table's columns and turns its pending uids into the JSON list that the
 * upload sends. The three addObjectsToRemoveJSON overloads chain. The one without a queue looks up
 * the process-wide queue and fails when no database is open. The queue one runs the read
 * synchronously on that queue. The Database one does the actual read. A row decodes and encodes
 * its uid on top of the base record's row id.
 */
#include "Core/Records/Rem.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"

#include <QJsonArray>

namespace velmora {

void Rem::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    // Added after the base's integer row id; the unique constraint is what rejects a second insert
    // of a pending uid.
    t.column(FN_uid, QStringLiteral("TEXT")).notNull().unique();
}

bool Rem::Meta::addObjectsToRemoveJSON(DbQueue &queue, QJsonObject &to, const QString &parentName) const
{
    return queue.sync([&](Database &db) { return addObjectsToRemoveJSON(db, to, parentName); });
}

bool Rem::Meta::addObjectsToRemoveJSON(Database &db, QJsonObject &to, const QString &parentName) const
{
    QJsonArray list;
    Result<void> r = db.forEach(QStringLiteral("SELECT uid FROM %1 ").arg(databaseTableName()), {},
                                [&list](const Row &row) {
                                    QJsonObject object;
                                    object.insert(QStringLiteral("uid"), QJsonValue::fromVariant(row.value(0)));
                                    list.append(object);
                                    return true;
                                });
    if (!r.ok()) {
        VLOG_E(QStringLiteral("error addObjectsToRemove: ") + r.error().detail + QLatin1Char(' '));
        return false;
    }
    // Put only after the whole read succeeded, so a failed read leaves `to` as it was.
    to.insert(parentName, list);
    return true;
}

bool Rem::Meta::addObjectsToRemoveJSON(QJsonObject &to, const QString &parentName) const
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("addObjectsToRemoveJSON: the database is not open"));
        return false;
    }
    return addObjectsToRemoveJSON(*queue, to, parentName);
}

Result<void> Rem::decode(const Row &row)
{
    Result<QString> uid = RowRead::text(row, FN_uid);
    if (!uid.ok())
        return uid.error();
    m_uid = *uid;
    return SDRecord::decode(row);
}

void Rem::encode(ColumnValues &to) const
{
    SDRecord::encode(to);
    to.put(FN_uid, m_uid);
}

} // namespace velmora
