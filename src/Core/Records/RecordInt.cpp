/*
 * Decodes the single day-number column of the task projection as a 32-bit integer, then hands the
 * row to the base record to read its row id.
 */
#include "Core/Records/RecordInt.h"

#include "Core/Records/RowRead.h"

namespace velmora {

const RecordInt::Meta &RecordInt::meta()
{
    static const Meta instance{};
    return instance;
}

Result<void> RecordInt::decode(const Row &row)
{
    Result<qint32> day = RowRead::int32(row, FN_ordinalDayInEra);
    if (!day.ok())
        return day.error();
    m_ordinalDayInEra = *day;
    return SDRecord::decode(row);
}

} // namespace velmora
