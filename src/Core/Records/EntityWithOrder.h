#pragma once

#include "Core/Records/EntityWithUid.h"

namespace velmora {

class Database;

class DbQueue;

// A synchronised record with a whole-number position `order` (column "orderInt") among the rows
// of its table, and its counter.
class EntityWithOrder : public EntityWithUid
{
public:
    class Meta : public EntityWithUid::Meta
    {
    public:
        void createColumns(TableDefinition &t) const override;
        // The base's keys, then "Order"/"usn_order".
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                               RESULT_TYPE resType) const override;
    };

    static constexpr QLatin1String FN_order{"orderInt"};
    static constexpr QLatin1String FN_orderUsn{"orderIntUsn"};

    explicit EntityWithOrder(const QString &uid) : EntityWithUid(uid) {}
    explicit EntityWithOrder(DecodeTag tag) : EntityWithUid(tag) {}

    qint32 order() const { return m_order; }
    // Follows the change rule.
    void setOrder(qint32 order) { changeTracked(m_order, order, m_orderUsn); }
    qint32 orderUsn() const { return m_orderUsn; }
    void setOrderUsn(qint32 value) { m_orderUsn = value; }

    // Gives the record the position after the last one of its table (for tree records, after
    // the last root), through the setter; 1 for an empty table, and 1 with a logged failure and
    // a false result when the read fails. `asc` does not change the result. Enters the queue:
    // never call it inside a block.
    bool calcNextOrderInt(DbQueue &queue, bool asc);
    bool calcNextOrderInt(bool asc);
    // The same inside an open access, for writes that must share one transaction.
    bool calcNextOrderInt(Database &db, bool asc);

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

private:
    qint32 m_order = 0;
    qint32 m_orderUsn = 0;
};

} // namespace velmora
