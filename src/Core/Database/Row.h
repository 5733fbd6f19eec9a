#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// One fetched row. Values keep SQLite's storage classes: INTEGER → qlonglong, REAL → double,
// TEXT → QString, BLOB → QByteArray, NULL → an invalid QVariant. Column lookup by name is
// case-insensitive, as SQLite's is.
class Row
{
public:
    Row() = default;
    Row(std::shared_ptr<const QStringList> columns, QVariantList values);

    int size() const { return int(m_values.size()); }
    bool hasColumn(const QString &name) const { return indexOf(name) >= 0; }
    int indexOf(const QString &name) const;
    const QStringList &columns() const;

    QVariant value(int index) const { return m_values.value(index); }
    QVariant value(const QString &name) const;
    bool isNull(const QString &name) const { return !value(name).isValid(); }

    QString text(const QString &name) const;
    std::optional<QString> optionalText(const QString &name) const;
    qint64 int64(const QString &name, qint64 fallback = 0) const;
    // A value stored as INTEGER (or integral text) that fits 32 bits, else nothing: rows written
    // from server data must never crash a reader.
    std::optional<qint32> int32(const QString &name) const;
    double real(const QString &name, double fallback = 0.0) const;
    bool boolean(const QString &name) const;
    // A date column as the database binds dates (UTC text "yyyy-MM-dd HH:mm:ss.zzz", the
    // milliseconds optional); nothing when NULL or unreadable.
    std::optional<QDateTime> date(const QString &name) const;
    static std::optional<QDateTime> parseDate(QStringView text);
    static std::optional<QDateTime> parseDate(QByteArrayView utf8);

    const QVariantList &values() const { return m_values; }
    QVariantMap toMap() const;

    bool operator==(const Row &other) const;

private:
    std::shared_ptr<const QStringList> m_columns;
    QVariantList m_values;
};

using Rows = std::vector<Row>;

} // namespace velmora
