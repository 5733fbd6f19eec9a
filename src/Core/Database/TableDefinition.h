#pragma once

#include <QString>
#include <QVariant>

#include <vector>

namespace velmora {

// Column declarations of a record table, turned into CREATE TABLE / ALTER TABLE text. Names and
// types come from the program's own schema code, never from outside input; defaults are
// rendered as SQL literals here.
class ColumnDefinition
{
public:
    ColumnDefinition(QString name, QString type) : m_name(std::move(name)), m_type(std::move(type)) {}

    ColumnDefinition &notNull()
    {
        m_notNull = true;
        return *this;
    }
    ColumnDefinition &primaryKey()
    {
        m_primaryKey = true;
        return *this;
    }
    ColumnDefinition &unique()
    {
        m_unique = true;
        return *this;
    }
    ColumnDefinition &defaults(const QVariant &value)
    {
        m_default = value;
        m_hasDefault = true;
        return *this;
    }

    const QString &name() const { return m_name; }
    const QString &type() const { return m_type; }
    bool isNotNull() const { return m_notNull; }
    bool isPrimaryKey() const { return m_primaryKey; }
    bool hasDefault() const { return m_hasDefault; }
    QString sql() const;

private:
    QString m_name;
    QString m_type;
    bool m_notNull = false;
    bool m_primaryKey = false;
    bool m_unique = false;
    bool m_hasDefault = false;
    QVariant m_default;
};

class TableDefinition
{
public:
    // Declared types used by the schema: "INTEGER", "TEXT", "DOUBLE", "DATE", "BOOLEAN", "BLOB".
    ColumnDefinition &column(const QString &name, const QString &type);
    const std::vector<ColumnDefinition> &columns() const { return m_columns; }
    bool isEmpty() const { return m_columns.empty(); }

    QString createSql(const QString &table) const;
    // One ALTER TABLE ADD COLUMN statement per column.
    QStringList alterSql(const QString &table) const;

private:
    std::vector<ColumnDefinition> m_columns;
};

QString quoteIdentifier(const QString &name);

} // namespace velmora
