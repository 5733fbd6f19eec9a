/*
 * Runs one query per call on the given queue or the shared one, and reduces each outcome to an
 * optional. A failure is logged rather than returned. The convert specialisations decide which
 * stored types count as each value type.
 */
#include "Core/Records/DbAccess.h"

#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Log/Log.h"

#include <cmath>
#include <limits>

namespace velmora {

DbQueue *DbAccess::sharedQueue()
{
    DbQueue *queue = DatabaseSetup::dbQueue();
    // Every caller that finds no queue returns nothing, so this log line is the only trace of the
    // failure.
    if (!queue)
        logFailure(QStringLiteral("the database is not open"));
    return queue;
}

void DbAccess::logFailure(const QString &what)
{
    VLOG_E(what);
}

Result<QVariantList> DbAccess::firstColumn(DbQueue &queue, const QString &sql, const QVariantList &args,
                                           bool onlyFirstRow)
{
    return queue.sync([&](Database &db) -> Result<QVariantList> {
        QVariantList values;
        Result<void> r = db.forEach(sql, args, [&](const Row &row) {
            values << row.value(0);
            // Returning !onlyFirstRow makes forEach stop after the first row when only that row is
            // wanted.
            return !onlyFirstRow;
        });
        if (!r.ok())
            return r.error();
        return values;
    });
}

std::optional<Row> DbAccess::fetchOneRow(DbQueue &queue, const QString &sql, const QVariantList &args)
{
    Result<std::optional<Row>> row = queue.sync([&](Database &db) { return db.fetchOne(sql, args); });
    if (!row.ok()) {
        logFailure(row.error().detail);
        return std::nullopt;
    }
    // A query that returns no row gives nullopt without a log entry, unlike a failed query.
    return *row;
}

std::optional<Row> DbAccess::fetchOneRow(const QString &sql, const QVariantList &args)
{
    DbQueue *queue = sharedQueue();
    return queue ? fetchOneRow(*queue, sql, args) : std::nullopt;
}

namespace {
// Integers pass as they are. A double passes only when it is finite, whole and below 9.2e18 in
// magnitude, so the cast to qint64 stays in range: 3.0 gives 3, while 3.5 or NaN gives nothing.
std::optional<qint64> exactInteger(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
            return qint64(d);
    }
    return std::nullopt;
}
} // namespace

template <>
std::optional<QString> DbAccess::convert<QString>(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::QByteArray: return QString::fromUtf8(value.toByteArray());
    case QMetaType::LongLong:
    // Numbers become text, so 42 gives "42". Any other type, NULL included, gives nothing.
    case QMetaType::Double: return value.toString();
    default: return std::nullopt;
    }
}

template <>
std::optional<qint32> DbAccess::convert<qint32>(const QVariant &value)
{
    const std::optional<qint64> n = exactInteger(value);
    // A whole number outside 32 bits, such as 3000000000, gives nothing instead of wrapping.
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*n);
}

template <>
std::optional<qint64> DbAccess::convert<qint64>(const QVariant &value)
{
    return exactInteger(value);
}

template <>
std::optional<double> DbAccess::convert<double>(const QVariant &value)
{
    // An integer becomes a double with no exactness check. Text gives nothing.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong)
        return value.toDouble();
    return std::nullopt;
}

template <>
std::optional<bool> DbAccess::convert<bool>(const QVariant &value)
{
    const std::optional<qint64> n = exactInteger(value);
    if (!n)
        return std::nullopt;
    // Any non-zero whole number is true (2 gives true), while 0.5 gives nothing.
    return *n != 0;
}

template <>
std::optional<QDateTime> DbAccess::convert<QDateTime>(const QVariant &value)
{
    // Only text is parsed as a date, and whatever Row::parseDate returns is passed on as is.
    if (value.typeId() == QMetaType::QString)
        return Row::parseDate(value.toString());
    return std::nullopt;
}

} // namespace velmora
