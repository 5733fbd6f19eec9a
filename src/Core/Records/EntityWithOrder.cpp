/*
 * Adds an order column and its counter to the uid records and merges the server's order after the
 * base's keys. It also picks the next order value for a new record from the largest orderInt
 * stored in its table.
 */
#include "Core/Records/EntityWithOrder.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RowRead.h"

#include <limits>

namespace velmora {

void EntityWithOrder::Meta::createColumns(TableDefinition &t) const
{
    EntityWithUid::Meta::createColumns(t);
    t.column(FN_order, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_orderUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
}

Result<void> EntityWithOrder::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                              QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityWithUid::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    return updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_order"), QStringLiteral("Order"),
                       key<FN_orderUsn>(), key<FN_order>());
}

bool EntityWithOrder::calcNextOrderInt(DbQueue &queue, bool asc)
{
    // Runs the Database overload inside the queue and returns its result.
    return queue.sync([&](Database &db) { return calcNextOrderInt(db, asc); });
}

// The direction argument is ignored; the value is always one above the largest stored.
bool EntityWithOrder::calcNextOrderInt(Database &db, bool)
{
    const QString table = recordMeta().databaseTableName();
    // For tree tables only top-level rows (null parentUid) count, so a new root is placed after
    // the last root.
    const QString sql = recordMeta().hasChildren()
        ? QStringLiteral("select orderInt from %1 where parentUid is null order by orderInt desc limit 1").arg(table)
        : QStringLiteral("select orderInt from %1 order by orderInt desc limit 1").arg(table);
    const Result<QVariant> last = db.fetchValue(sql, {});
    // The value stays 1 when the query fails, the table has no rows (invalid value), the value is
    // not a number, or it already equals the qint32 maximum. For example, a largest value of 41
    // gives 42.
    qint32 next = 1;
    if (!last.ok()) {
        VLOG_E(QStringLiteral("next order of %1 not read: %2").arg(table, last.error().detail));
    } else if (last->isValid()) {
        bool ok = false;
        const qint64 value = last->toLongLong(&ok);
        if (ok && value < std::numeric_limits<qint32>::max())
            next = qint32(value + 1);
    }
    setOrder(next);
    // The order is set even on failure; the result only reports whether the read worked.
    return last.ok();
}

bool EntityWithOrder::calcNextOrderInt(bool asc)
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    if (!queue) {
        VLOG_E(QStringLiteral("calcNextOrderInt: the database is not open"));
        // With no database the order is 1 and the result is false, as on a failed read.
        setOrder(1);
        return false;
    }
    return calcNextOrderInt(*queue, asc);
}

Result<void> EntityWithOrder::decode(const Row &row)
{
    // Both columns are read before either field is set.
    Result<qint32> order = RowRead::int32(row, FN_order);
    if (!order.ok())
        return order.error();
    Result<qint32> orderUsn = RowRead::int32(row, FN_orderUsn);
    if (!orderUsn.ok())
        return orderUsn.error();
    m_order = *order;
    m_orderUsn = *orderUsn;
    return EntityWithUid::decode(row);
}

void EntityWithOrder::encode(ColumnValues &to) const
{
    EntityWithUid::encode(to);
    to.put(FN_order, m_order);
    to.put(FN_orderUsn, m_orderUsn);
}

} // namespace velmora
