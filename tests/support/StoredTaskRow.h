#pragma once

#include "Core/Database/Row.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

namespace velmora::test {

// The columns of one stored task that `me` authors and performs, read, as the server knows it
// (usn 1), with `columns` over those defaults; "name_lc" follows the name unless given.
inline QVariantMap ownTaskRow(const QString &uid, const QString &me, const QDateTime &createTime,
    const QVariantMap &columns = {})
{
    QVariantMap row {
        { QStringLiteral("uid"), uid },
        { QStringLiteral("name"), uid },
        { QStringLiteral("customerEmail"), me },
        { QStringLiteral("customerIsCurrentUser"), 1 },
        { QStringLiteral("performerEmail"), me },
        { QStringLiteral("performerIsCurrentUser"), 1 },
        { QStringLiteral("isReaded"), 1 },
        { QStringLiteral("isPerformerReaded"), 1 },
        { QStringLiteral("markerUid"), QStringLiteral("default") },
        { QStringLiteral("createTime"), createTime },
        { QStringLiteral("usn"), 1 },
    };
    for (auto it = columns.begin(); it != columns.end(); ++it)
        row.insert(it.key(), it.value());
    if (!columns.contains(QStringLiteral("name_lc")))
        row.insert(QStringLiteral("name_lc"), row.value(QStringLiteral("name")).toString().toLower());
    return row;
}

// An INSERT of `row` into `table` (the fixtures' own names) and its bound values, in one order.
inline std::pair<QString, QVariantList> insertStatement(const QString &table, const QVariantMap &row)
{
    QStringList marks;
    for (int i = 0; i < row.size(); ++i)
        marks << QStringLiteral("?");
    return { QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (")
            + row.keys().join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
        row.values() };
}

// A date column as the database stores it (text in UTC), read back as the program reads it.
// QVariant::toDateTime() would take the text for the machine's local time, so a test reading a
// stored term that way passes only where the machine's zone is UTC.
inline QDateTime storedDate(const QVariant &stored)
{
    return Row::parseDate(QStringView(stored.toString())).value_or(QDateTime());
}

} // namespace velmora::test
