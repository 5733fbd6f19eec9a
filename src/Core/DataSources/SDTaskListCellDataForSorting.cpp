/*
 * Reads the fields a task list needs for ordering from a database row and writes the ordering
 * fields back. fromRow returns a parse error when customerIsCurrentUser, orderNew, orderNewUsn or
 * usn is absent, while every other field may be missing. encode writes only id, uid and the three
 * order fields. setOrderNew increments the order counter and zeroes usn whenever the value
 * actually changes.
 */
#include "Core/DataSources/SDTaskListCellDataForSorting.h"

#include "Core/Database/Row.h"

#include <limits>

namespace velmora {

namespace {

// An absent column and a value that does not convert to a 64-bit integer both give no value rather
// than an error.
std::optional<qint64> optionalInt64(const Row &row, const QString &name)
{
    const QVariant v = row.value(name);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 value = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Unlike optionalInt64, an absent column or a value that is not a 32-bit integer is an error whose
// message names the column.
Result<qint32> requiredInt32(const Row &row, const QString &name)
{
    if (!row.value(name).isValid())
        return Error::parse(name + QStringLiteral(" is missing"));
    const std::optional<qint32> value = row.int32(name);
    if (!value)
        return Error::parse(name + QStringLiteral(" is not a 32-bit integer"));
    return *value;
}

} // namespace

Result<SDTaskListCellDataForSorting> SDTaskListCellDataForSorting::fromRow(const Row &row)
{
    SDTaskListCellDataForSorting r;
    r.id = optionalInt64(row, FN_id);
    r.uid = row.optionalText(FN_uid);
    r.termBegin = row.date(FN_termBegin);
    r.termEnd = row.date(FN_termEnd);
    r.customerTermBegin = row.date(FN_customerTermBegin);
    r.customerTermEnd = row.date(FN_customerTermEnd);
    if (!row.value(FN_customerIsCurrentUser).isValid())
        return Error::parse(QStringLiteral("customerIsCurrentUser is missing"));
    r.customerIsCurrentUser = row.boolean(FN_customerIsCurrentUser);
    r.createTime = row.date(FN_createTime);
    r.markerOrderInt = row.int32(FN_markerOrderInt);
    r.parentUid = row.optionalText(FN_parentUid);
    if (!row.value(FN_orderNew).isValid())
        return Error::parse(QStringLiteral("orderNew is missing"));
    r.m_orderNew = row.real(FN_orderNew);
    const Result<qint32> orderNewUsn = requiredInt32(row, FN_orderNewUsn);
    if (!orderNewUsn.ok())
        return orderNewUsn.error();
    r.m_orderNewUsn = orderNewUsn.value();
    const Result<qint32> usn = requiredInt32(row, FN_usn);
    if (!usn.ok())
        return usn.error();
    r.m_usn = usn.value();
    r.projectUid = row.optionalText(FN_projectUid);
    return r;
}

void SDTaskListCellDataForSorting::encode(SDRecord::ColumnValues &to) const
{
    // A missing id or uid is stored as a null QVariant, so the column is written as null.
    to.put(FN_id, id ? QVariant(*id) : QVariant());
    to.put(FN_uid, uid ? QVariant(*uid) : QVariant());
    to.put(FN_orderNew, m_orderNew);
    to.put(FN_orderNewUsn, m_orderNewUsn);
    to.put(FN_usn, m_usn);
}

void SDTaskListCellDataForSorting::setOrderNew(double value)
{
    // "==" is false for a NaN on either side, so a NaN always counts as a change.
    if (value == m_orderNew)
        return;
    m_orderNew = value;
    // The counter stops at the qint32 maximum instead of overflowing; otherwise, for example, 5
    // becomes 6. Either way usn is reset to 0.
    if (m_orderNewUsn < std::numeric_limits<qint32>::max())
        ++m_orderNewUsn;
    m_usn = 0;
}

} // namespace velmora
