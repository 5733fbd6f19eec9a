#pragma once

#include "Core/Records/SDRecord.h"

#include <limits>

namespace velmora {

// A record with the record-level change counter `usn`: 0 = changed here and not yet confirmed
// by the server; every row with usn 0 is sent at the next upload.
class EntityWithUsn : public SDRecord
{
public:
    class Meta : public SDRecord::Meta
    {
    public:
        void createColumns(TableDefinition &t) const override;
        // "usn" as a plain copy; an INSERT keeps it only when it reads as a 32-bit integer.
        Result<void> updateDic(Database *db, const ServerRecord *inDic, const Row *inRow, QVariantMap &resDic,
                               RESULT_TYPE resType) const override;
    };

    static constexpr QLatin1String FN_usn{"usn"};

    EntityWithUsn() = default;
    explicit EntityWithUsn(DecodeTag tag) : SDRecord(tag) {}

    qint32 usn() const { return m_usn; }
    void setUsn(qint32 usn) { m_usn = usn; }

    Result<void> decode(const Row &row) override;
    void encode(ColumnValues &to) const override;

protected:
    // The change rule of synchronised fields: when `value` differs from `field`, store it, raise
    // `counter` by one (held at the largest 32-bit value rather than wrapping) and set usn to 0.
    // Returns whether the value changed, so the caller can run the field's hook.
    template <typename T>
    bool changeTracked(T &field, const T &value, qint32 &counter)
    {
        if (field == value)
            return false;
        field = value;
        raiseCounter(counter);
        return true;
    }
    void raiseCounter(qint32 &counter)
    {
        // A negative counter is a dated field's mark of a date the server sent as not set
        // (SDRecord::notSetCounter): the edit goes on from the server's number.
        counter = SDRecord::datedCounter(counter);
        if (counter < std::numeric_limits<qint32>::max())
            ++counter;
        m_usn = 0;
    }

private:
    qint32 m_usn = 0;
};

} // namespace velmora
