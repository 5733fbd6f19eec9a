/*
 * Adds the usn column, not null with default 0, on top of the base table. It copies usn between
 * server data and rows, and reads and writes it on the record after the base level's columns.
 */
#include "Core/Records/EntityWithUsn.h"

#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"
#include "Core/Utils/Utils.h"

namespace velmora {

void EntityWithUsn::Meta::createColumns(TableDefinition &t) const
{
    SDRecord::Meta::createColumns(t);
    t.column(FN_usn, QStringLiteral("INTEGER")).notNull().defaults(0);
}

Result<void> EntityWithUsn::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                            QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = SDRecord::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    const QString usn = FN_usn;
    // The server key and the column share the name "usn".
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, usn, usn); !r.ok())
        return r;
    if (resType == RESULT_TYPE::INSERT) {
        // The record counter is compared as a 32-bit integer by every later merge.
        const QString text = resDic.value(usn).toString();
        // A server text that parses as a 32-bit integer is rewritten in its plain number form;
        // anything else, such as a value beyond the 32-bit range, drops the key, so the new row
        // gets the column's default 0.
        if (std::optional<qint32> value = Utils::parseInt32(text)) {
            resDic.insert(usn, QString::number(*value));
        } else {
            VLOG_W(QStringLiteral(
                "server usn \"%1\" of a new %2 row is no 32-bit integer; stored as 0")
                       .arg(Utils::excerpt(text), databaseTableName()));
            resDic.remove(usn);
        }
    }
    return {};
}

Result<void> EntityWithUsn::decode(const Row &row)
{
    Result<qint32> usn = RowRead::int32(row, FN_usn);
    if (!usn.ok())
        return usn.error();
    m_usn = *usn;
    return SDRecord::decode(row);
}

void EntityWithUsn::encode(ColumnValues &to) const
{
    SDRecord::encode(to);
    to.put(FN_usn, m_usn);
}

} // namespace velmora
