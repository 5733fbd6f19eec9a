/*
 * Adds the favorite, group and show marks to the tree records. Each mark is a nullable BOOLEAN
 * column with a NOT NULL counter that defaults to 0. Meta::updateDic() merges the server's three
 * keys after the base's keys, and decode() and encode() map the six columns, leaving the tree
 * columns to EntityHasChildren.
 */
#include "Core/Records/EntityForGrouping.h"

#include "Core/Database/TableDefinition.h"
#include "Core/Records/RowRead.h"

namespace velmora {

namespace {
// An absent mark becomes a null QVariant, so the column stores NULL and the third state stays
// apart from false.
QVariant optionalBool(std::optional<bool> value)
{
    return value ? QVariant(*value) : QVariant();
}
} // namespace

void EntityForGrouping::Meta::createColumns(TableDefinition &t) const
{
    EntityHasChildren::Meta::createColumns(t);
    // The marks have no NOT NULL because NULL is their absent state.
    t.column(FN_isFavorite, QStringLiteral("BOOLEAN"));
    t.column(FN_isFavoriteUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isGroup, QStringLiteral("BOOLEAN"));
    t.column(FN_isGroupUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isShow, QStringLiteral("BOOLEAN"));
    t.column(FN_isShowUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
}

Result<void> EntityForGrouping::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
                                                QVariantMap &resDic, RESULT_TYPE resType) const
{
    if (Result<void> r = EntityHasChildren::Meta::updateDic(db, inDic, inRow, resDic, resType); !r.ok())
        return r;
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_favorite"), QStringLiteral("Favorite"),
                      FN_isFavoriteUsn, FN_isFavorite);
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_group"), QStringLiteral("Group"),
                      FN_isGroupUsn, FN_isGroup);
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_show"), QStringLiteral("Show"),
                      FN_isShowUsn, FN_isShow);
    // This is reached even when a mark's merge failed, because those results are discarded.
    return {};
}

Result<void> EntityForGrouping::decode(const Row &row)
{
    // All six columns are read before any check. The loop then returns the first error in the
    // listed order, starting with isFavorite, and no field is assigned unless all six reads
    // succeed.
    Result<std::optional<bool>> isFavorite = RowRead::optionalBoolean(row, FN_isFavorite);
    Result<qint32> isFavoriteUsn = RowRead::int32(row, FN_isFavoriteUsn);
    Result<std::optional<bool>> isGroup = RowRead::optionalBoolean(row, FN_isGroup);
    Result<qint32> isGroupUsn = RowRead::int32(row, FN_isGroupUsn);
    Result<std::optional<bool>> isShow = RowRead::optionalBoolean(row, FN_isShow);
    Result<qint32> isShowUsn = RowRead::int32(row, FN_isShowUsn);
    for (const Error *e : {isFavorite.ok() ? nullptr : &isFavorite.error(), isFavoriteUsn.ok() ? nullptr : &isFavoriteUsn.error(),
                           isGroup.ok() ? nullptr : &isGroup.error(), isGroupUsn.ok() ? nullptr : &isGroupUsn.error(),
                           isShow.ok() ? nullptr : &isShow.error(), isShowUsn.ok() ? nullptr : &isShowUsn.error()})
        if (e)
            return *e;
    m_isFavorite = *isFavorite;
    m_isFavoriteUsn = *isFavoriteUsn;
    m_isGroup = *isGroup;
    m_isGroupUsn = *isGroupUsn;
    m_isShow = *isShow;
    m_isShowUsn = *isShowUsn;
    // These fields are already set when the base columns are decoded.
    return EntityHasChildren::decode(row);
}

void EntityForGrouping::encode(ColumnValues &to) const
{
    EntityHasChildren::encode(to);
    to.put(FN_isFavorite, optionalBool(m_isFavorite));
    to.put(FN_isFavoriteUsn, m_isFavoriteUsn);
    to.put(FN_isGroup, optionalBool(m_isGroup));
    to.put(FN_isGroupUsn, m_isGroupUsn);
    to.put(FN_isShow, optionalBool(m_isShow));
    to.put(FN_isShowUsn, m_isShowUsn);
}

} // namespace velmora
