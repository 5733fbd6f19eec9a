#pragma once

#include <QString>
#include <QVariantList>

namespace velmora {

// A statement (or a fragment of one) with the values for its "?" placeholders, in the order they
// appear in the text. Task lists are built from such pieces so that search texts, logins, uids
// and dates always reach SQLite bound, never written into the statement.
struct TaskListSql
{
    QString sql;
    QVariantList binds;

    bool isEmpty() const { return sql.trimmed().isEmpty(); }

    TaskListSql &operator<<(const QString &text)
    {
        sql += text;
        return *this;
    }
    TaskListSql &operator<<(const TaskListSql &piece)
    {
        sql += piece.sql;
        binds += piece.binds;
        return *this;
    }
    // A "?" in the text and its value.
    TaskListSql &bind(const QVariant &value)
    {
        sql += QLatin1Char('?');
        binds << value;
        return *this;
    }
};

} // namespace velmora
