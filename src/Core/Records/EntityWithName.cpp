/*
 * Adds the NOT NULL name column and its counter to the positioned records. The server's name is
 * merged after the base's keys, and decode() and encode() map both columns before handing the rest
 * to EntityWithOrder.
 */
#include "Core/Records/EntityWithName.h"

#include "Core/Database/TableDefinition.h"
#include "Core/Records/RowRead.h"

namespace velmora {

void EntityWithName::Meta::createColumns(TableDefinition &t) const
{
    EntityWithOrder::Meta::createColumns(t);
    t.column(FN_name, QStringLiteral("TEXT")).notNull();
    t.column(FN_nameUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
}

Result<void> EntityWithName::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                             QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityWithOrder::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    // Unlike the levels built on it, this level returns the merge result, so a failed name also
    // ends the mapping for every subclass.
    return updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_name"), QStringLiteral("Name"), key<FN_nameUsn>(),
                       key<FN_name>(), EmptyText::StoresEmpty);
}

void EntityWithName::setName(const QString &name)
{
    if (changeTracked(m_name, name, m_nameUsn))
        nameUpdated();
}

Result<void> EntityWithName::decode(const Row &row)
{
    // Both columns are read before either field is set, so a failed read leaves the record
    // unchanged.
    Result<QString> name = RowRead::text(row, FN_name);
    if (!name.ok())
        return name.error();
    Result<qint32> nameUsn = RowRead::int32(row, FN_nameUsn);
    if (!nameUsn.ok())
        return nameUsn.error();
    m_name = *name;
    m_nameUsn = *nameUsn;
    return EntityWithOrder::decode(row);
}

void EntityWithName::encode(ColumnValues &to) const
{
    EntityWithOrder::encode(to);
    to.put(FN_name, m_name);
    to.put(FN_nameUsn, m_nameUsn);
}

} // namespace velmora
