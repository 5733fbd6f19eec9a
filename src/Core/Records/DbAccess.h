#pragma once

#include "Core/Database/Row.h"
#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velmora {

class Database;
class DbQueue;

// One-shot value reads for code outside a database block: each enters the queue with one block
// (the queue given, else the process-wide one), logs a failure at error level and gives an
// absent result, so callers never handle database errors. An empty result and a failure both
// give "nothing"; the log tells them apart. Never call them from inside a block.
//
// Value types: QString, qint32, qint64, double, bool, QDateTime. A value that does not convert
// to the type (a NULL, a text in a number column) is a failure of the read.
class DbAccess
{
public:
    // The first column of every row.
    template <typename V>
    static std::optional<QList<V>> fetchAll(DbQueue &queue, const QString &sql, const QVariantList &args = {});
    template <typename V>
    static std::optional<QList<V>> fetchAll(const QString &sql, const QVariantList &args = {});
    // The first column of the first row; nothing when there is no row or the value is NULL.
    template <typename V>
    static std::optional<V> fetchOne(DbQueue &queue, const QString &sql, const QVariantList &args = {});
    template <typename V>
    static std::optional<V> fetchOne(const QString &sql, const QVariantList &args = {});
    // The first row as it is.
    static std::optional<Row> fetchOneRow(DbQueue &queue, const QString &sql, const QVariantList &args = {});
    static std::optional<Row> fetchOneRow(const QString &sql, const QVariantList &args = {});

    template <typename V>
    static std::optional<V> convert(const QVariant &value);

private:
    static DbQueue *sharedQueue();
    static Result<QVariantList> firstColumn(DbQueue &queue, const QString &sql, const QVariantList &args, bool onlyFirstRow);
    static void logFailure(const QString &what);
};

template <>
std::optional<QString> DbAccess::convert<QString>(const QVariant &value);
template <>
std::optional<qint32> DbAccess::convert<qint32>(const QVariant &value);
template <>
std::optional<qint64> DbAccess::convert<qint64>(const QVariant &value);
template <>
std::optional<double> DbAccess::convert<double>(const QVariant &value);
template <>
std::optional<bool> DbAccess::convert<bool>(const QVariant &value);
template <>
std::optional<QDateTime> DbAccess::convert<QDateTime>(const QVariant &value);

template <typename V>
std::optional<QList<V>> DbAccess::fetchAll(DbQueue &queue, const QString &sql, const QVariantList &args)
{
    Result<QVariantList> values = firstColumn(queue, sql, args, false);
    if (!values.ok()) {
        logFailure(values.error().detail);
        return std::nullopt;
    }
    QList<V> out;
    out.reserve(values->size());
    for (const QVariant &v : *values) {
        std::optional<V> converted = convert<V>(v);
        if (!converted) {
            logFailure(QStringLiteral("a value of \"%1\" does not convert").arg(sql));
            return std::nullopt;
        }
        out << *converted;
    }
    return out;
}

template <typename V>
std::optional<QList<V>> DbAccess::fetchAll(const QString &sql, const QVariantList &args)
{
    DbQueue *queue = sharedQueue();
    return queue ? fetchAll<V>(*queue, sql, args) : std::nullopt;
}

template <typename V>
std::optional<V> DbAccess::fetchOne(DbQueue &queue, const QString &sql, const QVariantList &args)
{
    Result<QVariantList> values = firstColumn(queue, sql, args, true);
    if (!values.ok()) {
        logFailure(values.error().detail);
        return std::nullopt;
    }
    if (values->isEmpty() || !values->first().isValid())
        return std::nullopt;
    std::optional<V> converted = convert<V>(values->first());
    if (!converted)
        logFailure(QStringLiteral("the value of \"%1\" does not convert").arg(sql));
    return converted;
}

template <typename V>
std::optional<V> DbAccess::fetchOne(const QString &sql, const QVariantList &args)
{
    DbQueue *queue = sharedQueue();
    return queue ? fetchOne<V>(*queue, sql, args) : std::nullopt;
}

} // namespace velmora
