/*
 * Wraps each RowRead call so a record's decoder can read a long run of columns without checking
 * every result. take() hands back the read value, or the given fallback after a failure, and keeps
 * the first error it meets; result() reports that error once the decoder is done.
 */
#include "Core/Records/RowFields.h"

#include "Core/Records/RowRead.h"

namespace velmora {

template <typename T> T RowFields::take(Result<T> r, T fallback)
{
    if (r.ok())
        return std::move(r.value());
    // Later failures are dropped, so result() names the column that failed first.
    if (!m_error)
        m_error = r.error();
    return fallback;
}

QString RowFields::text(const QString &column)
{
    return take(RowRead::text(m_row, column), QString());
}

std::optional<QString> RowFields::optionalText(const QString &column)
{
    return take(RowRead::optionalText(m_row, column), std::optional<QString>());
}

qint32 RowFields::int32(const QString &column)
{
    return take(RowRead::int32(m_row, column), qint32(0));
}

bool RowFields::boolean(const QString &column)
{
    return take(RowRead::boolean(m_row, column), false);
}

bool RowFields::booleanOrFalse(const QString &column)
{
    // Only NULL or an absent column becomes false; a value of the wrong kind is still a failure
    // and is kept.
    return take(RowRead::optionalBoolean(m_row, column), std::optional<bool>()).value_or(false);
}

double RowFields::realOrZero(const QString &column)
{
    return take(RowRead::optionalReal(m_row, column), std::optional<double>()).value_or(0.0);
}

std::optional<QDateTime> RowFields::optionalDate(const QString &column)
{
    return take(RowRead::optionalDate(m_row, column), std::optional<QDateTime>());
}

std::optional<qint64> RowFields::optionalInt64(const QString &column)
{
    return take(RowRead::optionalInt64(m_row, column), std::optional<qint64>());
}

Result<void> RowFields::result() const
{
    if (m_error)
        return *m_error;
    return {};
}

} // namespace velmora
