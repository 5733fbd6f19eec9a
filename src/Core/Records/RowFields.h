#pragma once

#include "Core/Database/Row.h"
#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// Reads many columns of one row for a record with wide rows (boards, cards), keeping the first
// failure of RowRead: each read answers a default after a failure, and result() tells whether
// the row could be read.
//
// Thread: any.
class RowFields
{
public:
    explicit RowFields(const Row &row)
        : m_row(row)
    { }

    QString text(const QString &column);
    std::optional<QString> optionalText(const QString &column);
    qint32 int32(const QString &column);
    bool boolean(const QString &column);
    // NULL reads as false.
    bool booleanOrFalse(const QString &column);
    // NULL reads as 0.
    double realOrZero(const QString &column);
    std::optional<QDateTime> optionalDate(const QString &column);
    // A column the query may leave out: absent (no failure) when missing.
    std::optional<qint64> optionalInt64(const QString &column);

    Result<void> result() const;

private:
    template <typename T> T take(Result<T> r, T fallback);

    const Row &m_row;
    std::optional<Error> m_error;
};

} // namespace velmora
