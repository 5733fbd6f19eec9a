/*
 * Builds SQL schema text: quoteIdentifier wraps names in double quotes, literal renders a column
 * default as an SQL literal, and ColumnDefinition::sql joins a column's name, type and constraints
 * into the text that createSql and alterSql both reuse.
 */
#include "Core/Database/TableDefinition.h"

#include <QStringList>

namespace velmora {

QString quoteIdentifier(const QString &name)
{
    if (!name.contains(QLatin1Char('"'))) {
        QString quoted;
        quoted.reserve(name.size() + 2);
        quoted.append(QLatin1Char('"')).append(name).append(QLatin1Char('"'));
        return quoted;
    }
    // Each embedded quote is doubled, so a"b becomes "a""b".
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

namespace {

QString literal(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    // Seventeen significant digits read back as the same double: 0.1 is written as
    // 0.10000000000000001.
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', 17);
    default: {
        // Any other type goes through its text, with single quotes doubled: O'Neil becomes
        // 'O''Neil'.
        QString text = value.toString();
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    }
}

} // namespace

QString ColumnDefinition::sql() const
{
    QString s = quoteIdentifier(m_name);
    if (!m_type.isEmpty())
        s += QLatin1Char(' ') + m_type;
    // Clauses always come in this order: type, PRIMARY KEY, NOT NULL, UNIQUE, DEFAULT.
    if (m_primaryKey)
        s += QStringLiteral(" PRIMARY KEY");
    if (m_notNull)
        s += QStringLiteral(" NOT NULL");
    if (m_unique)
        s += QStringLiteral(" UNIQUE");
    if (m_hasDefault)
        s += QStringLiteral(" DEFAULT ") + literal(m_default);
    return s;
}

ColumnDefinition &TableDefinition::column(const QString &name, const QString &type)
{
    // The returned reference lasts only until the next column() call, since the vector may
    // reallocate.
    m_columns.emplace_back(name, type);
    return m_columns.back();
}

QString TableDefinition::createSql(const QString &table) const
{
    QStringList parts;
    for (const ColumnDefinition &c : m_columns)
        parts << c.sql();
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(table), parts.join(QStringLiteral(", ")));
}

// Gives one statement per declared column, whatever the table already holds, and an empty list for
// an empty definition.
QStringList TableDefinition::alterSql(const QString &table) const
{
    QStringList statements;
    for (const ColumnDefinition &c : m_columns)
        statements << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(quoteIdentifier(table), c.sql());
    return statements;
}

} // namespace velmora
