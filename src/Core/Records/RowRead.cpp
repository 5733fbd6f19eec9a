/*
 * Converts the QVariant that a fetched row holds for a column into a typed value. Each required
 * read calls its optional twin and turns an absent value into a "missing or NULL" error, so both
 * share one set of kind rules. The integer, 32-bit and boolean reads all go through asInteger. It
 * accepts integer, boolean, whole-double and decimal-text values. Failures are parse errors that
 * name the column and, for a wrong kind, the type that was found.
 */
#include "Core/Records/RowRead.h"

#include <cmath>
#include <limits>

namespace velmora {

namespace {

Error missing(const QString &column)
{
    return Error::parse(QStringLiteral("column %1 is missing or NULL").arg(column));
}

Error wrongKind(const QString &column, const QString &expected, const QVariant &value)
{
    return Error::parse(QStringLiteral("column %1 holds %2, not %3")
                            .arg(column, QString::fromLatin1(value.typeName()), expected));
}

// A double counts only when it is finite, whole and within about ±9.2e18, just inside the qint64
// range, so the cast cannot overflow: 3.0 gives 3, while 3.5, NaN or 1e19 give nothing. Text must
// parse as a base-10 integer: "42" gives 42, "4.2" gives nothing.
std::optional<qint64> asInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool: return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return qint64(d);
        return std::nullopt;
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 r = v.toString().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(r) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace

Result<QString> RowRead::text(const Row &row, const QString &column)
{
    Result<std::optional<QString>> r = optionalText(row, column);
    if (!r.ok())
        return r.error();
    if (!r->has_value())
        return missing(column);
    return **r;
}

Result<std::optional<QString>> RowRead::optionalText(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    // An invalid variant stands for NULL or a column the query did not select; both read as absent
    // rather than as an error.
    if (!v.isValid())
        return std::optional<QString>();
    if (v.typeId() == QMetaType::QString)
        return std::optional<QString>(v.toString());
    // Blob bytes are read as UTF-8 text.
    if (v.typeId() == QMetaType::QByteArray)
        return std::optional<QString>(QString::fromUtf8(v.toByteArray()));
    // A number in a text column (a server value stored through column affinity) reads as its text.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
        return std::optional<QString>(v.toString());
    return wrongKind(column, QStringLiteral("text"), v);
}

Result<qint32> RowRead::int32(const Row &row, const QString &column)
{
    Result<std::optional<qint32>> r = optionalInt32(row, column);
    if (!r.ok())
        return r.error();
    if (!r->has_value())
        return missing(column);
    return **r;
}

std::optional<qint32> RowRead::int32Value(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    const std::optional<qint64> n = asInteger(value);
    // Unlike optionalInt32, a wrong kind or an out-of-range value gives nothing here, not an
    // error: a LongLong of 3000000000 is above 2147483647 and reads as absent.
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*n);
}

Result<std::optional<qint32>> RowRead::optionalInt32(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (!v.isValid())
        return std::optional<qint32>();
    const std::optional<qint64> n = asInteger(v);
    // The 64-bit value is range-checked before the narrowing cast, so 2147483648 fails as a wrong
    // kind instead of wrapping to a negative number.
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        return wrongKind(column, QStringLiteral("a 32-bit integer"), v);
    return std::optional<qint32>(qint32(*n));
}

Result<qint64> RowRead::int64(const Row &row, const QString &column)
{
    Result<std::optional<qint64>> r = optionalInt64(row, column);
    if (!r.ok())
        return r.error();
    if (!r->has_value())
        return missing(column);
    return **r;
}

Result<std::optional<qint64>> RowRead::optionalInt64(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (!v.isValid())
        return std::optional<qint64>();
    const std::optional<qint64> n = asInteger(v);
    if (!n)
        return wrongKind(column, QStringLiteral("an integer"), v);
    return n;
}

Result<double> RowRead::real(const Row &row, const QString &column)
{
    Result<std::optional<double>> r = optionalReal(row, column);
    if (!r.ok())
        return r.error();
    if (!r->has_value())
        return missing(column);
    return **r;
}

Result<std::optional<double>> RowRead::optionalReal(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (!v.isValid())
        return std::optional<double>();
    // Integers widen to double; a boolean is not accepted as a number here, unlike in the integer
    // reads.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return std::optional<double>(v.toDouble());
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // Text must parse as a double, so "1.5" gives 1.5; text that does not parse falls through
        // to the wrong-kind error.
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return std::optional<double>(d);
    }
    return wrongKind(column, QStringLiteral("a number"), v);
}

Result<bool> RowRead::boolean(const Row &row, const QString &column)
{
    Result<std::optional<bool>> r = optionalBoolean(row, column);
    if (!r.ok())
        return r.error();
    if (!r->has_value())
        return missing(column);
    return **r;
}

Result<std::optional<bool>> RowRead::optionalBoolean(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (!v.isValid())
        return std::optional<bool>();
    const std::optional<qint64> n = asInteger(v);
    if (!n)
        return wrongKind(column, QStringLiteral("a boolean"), v);
    // Any non-zero integer is true, so 2 or the text "2" reads as true; non-numeric text is an
    // error.
    return std::optional<bool>(*n != 0);
}

Result<QDateTime> RowRead::date(const Row &row, const QString &column)
{
    Result<std::optional<QDateTime>> r = optionalDate(row, column);
    if (!r.ok())
        return r.error();
    if (!r->has_value())
        return missing(column);
    return **r;
}

Result<std::optional<QDateTime>> RowRead::optionalDate(const Row &row, const QString &column)
{
    const QVariant v = row.value(column);
    if (!v.isValid())
        return std::optional<QDateTime>();
    // The date conversion is Row's own. A non-NULL value that it cannot read as a date is reported
    // as a wrong kind, not as absent.
    if (std::optional<QDateTime> d = row.date(column))
        return d;
    return wrongKind(column, QStringLiteral("a date"), v);
}

} // namespace velmora
