#pragma once

#include "Core/Database/Row.h"
#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// Typed reads of one column of a fetched row for the records' row readers. A row written from
// server data may hold anything, so a value of the wrong kind is an error value, never a stop.
// Required reads fail on a missing column or NULL; optional reads give nothing for a missing
// column or NULL and fail only on a value of the wrong kind.
class RowRead
{
public:
    static Result<QString> text(const Row &row, const QString &column);
    static Result<std::optional<QString>> optionalText(const Row &row, const QString &column);
    static Result<qint32> int32(const Row &row, const QString &column);
    static Result<std::optional<qint32>> optionalInt32(const Row &row, const QString &column);
    // A stored value (as Row holds it) as int32() reads it: nothing for NULL or a wrong kind.
    static std::optional<qint32> int32Value(const QVariant &value);
    static Result<qint64> int64(const Row &row, const QString &column);
    static Result<std::optional<qint64>> optionalInt64(const Row &row, const QString &column);
    static Result<double> real(const Row &row, const QString &column);
    static Result<std::optional<double>> optionalReal(const Row &row, const QString &column);
    // 0/1 as stored by BOOLEAN columns, also the texts "0"/"1" of text columns holding flags.
    static Result<bool> boolean(const Row &row, const QString &column);
    static Result<std::optional<bool>> optionalBoolean(const Row &row, const QString &column);
    static Result<QDateTime> date(const Row &row, const QString &column);
    static Result<std::optional<QDateTime>> optionalDate(const Row &row, const QString &column);
};

} // namespace velmora
