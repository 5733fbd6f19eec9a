#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

struct sqlite3_stmt;

namespace velmora {

class Row;
class TextPool;

// The row a statement stands on, read straight from SQLite: no value is copied until asked for,
// and none is boxed. Valid only inside the visit that receives it. Positions outside the row and
// NULL values read as nothing. Conversions follow Row's: INTEGER and REAL read as text in their
// decimal form, integral text reads as a number, a REAL never reads as a 32-bit integer.
class RowView
{
public:
    RowView(sqlite3_stmt *stmt, const std::shared_ptr<const QStringList> &columns);

    int size() const { return m_size; }
    const QStringList &columns() const { return *m_columns; }

    bool isNull(int i) const;
    // The value as Row keeps it: INTEGER → qlonglong, REAL → double, TEXT → QString,
    // BLOB → QByteArray, NULL → an invalid QVariant.
    QVariant value(int i) const;
    std::optional<QString> text(int i) const;
    // A TEXT value through `pool` (one shared string per distinct text); others as text(i).
    std::optional<QString> text(int i, TextPool &pool) const;
    // The stored bytes of a TEXT or BLOB value (SQLite's UTF-8), empty otherwise; they change
    // with the next step.
    QByteArrayView utf8(int i) const;
    bool isText(int i) const;
    bool isInteger(int i) const;
    std::optional<qint64> int64(int i) const;
    std::optional<qint32> int32(int i) const;
    std::optional<double> real(int i) const;
    std::optional<bool> boolean(int i) const;
    // A date as the database binds dates (UTC text "yyyy-MM-dd HH:mm:ss.zzz").
    std::optional<QDateTime> date(int i) const;

    // A copy that outlives the step.
    Row toRow() const;

private:
    int type(int i) const;

    sqlite3_stmt *m_stmt;
    const std::shared_ptr<const QStringList> &m_columns;
    int m_size;
};

} // namespace velmora
