#pragma once

#include "Core/Records/Record.h"
#include "Core/Records/SDRecord.h"

namespace velmora {

// Projection of one integer column of the task table: the tasks' day numbers (the month
// calendar reads the distinct days of a range with it). Read-only: built from rows only.
class RecordInt : public Record<RecordInt, SDRecord>
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        QString databaseTableName() const override { return QStringLiteral("Tasks"); }
    };
    static const Meta &meta();

    static constexpr QLatin1String FN_ordinalDayInEra{"ordinalDayInEra"};

    explicit RecordInt(DecodeTag tag) : Record(tag) {}

    qint32 ordinalDayInEra() const { return m_ordinalDayInEra; }
    void setOrdinalDayInEra(qint32 value) { m_ordinalDayInEra = value; }

    // The row must hold "ordinalDayInEra" as a 32-bit integer; otherwise an error.
    Result<void> decode(const Row &row) override;

private:
    qint32 m_ordinalDayInEra = 0;
};

} // namespace velmora
