/*
 * Reads the current row of a stepped sqlite3 statement without copying it, through a Cell that
 * pairs one sqlite3_value with its storage class. Every reader calls cellAt once, then converts by
 * class through the shared textOf, int64Of and bytesOf, so the text, number and date readers agree
 * on what each class gives. The column count is read once at construction. Reads must come before
 * the statement steps again; toRow copies every cell into a Row that shares the column list.
 */
#include "Core/Database/RowView.h"

#include "Core/Database/Row.h"
#include "Core/Utils/TextPool.h"

#include <sqlite3.h>

#include <limits>

namespace velmora {

// Each read asks the statement once for the column's value object and then only that object:
// every sqlite3_column_* call goes through the statement's error bookkeeping, which at 30
// columns and 100,000 rows is a good part of a load. The connection runs without SQLite's
// mutexes (the queue serialises it), where the value object needs no protection.
namespace {
struct Cell
{
    sqlite3_value *value;
    int type;
};
} // namespace

RowView::RowView(sqlite3_stmt *stmt, const std::shared_ptr<const QStringList> &columns)
    : m_stmt(stmt)
    , m_columns(columns)
    , m_size(sqlite3_column_count(stmt))
{ }

static Cell cellAt(sqlite3_stmt *stmt, int size, int i)
{
    // A position outside the row yields a NULL cell with no value pointer; every converter checks
    // the type first, so that pointer is never read.
    if (i < 0 || i >= size)
        return { nullptr, SQLITE_NULL };
    sqlite3_value *value = sqlite3_column_value(stmt, i);
    return { value, sqlite3_value_type(value) };
}

static QByteArrayView bytesOf(const Cell &cell)
{
    if (cell.type == SQLITE_TEXT) {
        // The pointer first, then the size: asking for the size first could convert the value.
        const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(cell.value));
        return QByteArrayView(data, sqlite3_value_bytes(cell.value));
    }
    if (cell.type == SQLITE_BLOB) {
        const auto *data = static_cast<const char *>(sqlite3_value_blob(cell.value));
        return QByteArrayView(data, sqlite3_value_bytes(cell.value));
    }
    // INTEGER, FLOAT and NULL cells have no bytes here; only textOf renders numbers as text.
    return {};
}

static std::optional<QString> textOf(const Cell &cell)
{
    switch (cell.type) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(cell.value));
    case SQLITE_FLOAT:
        // FloatingPointShortest writes the fewest digits that read back as the same double, so 0.1
        // gives "0.1".
        return QString::number(
            sqlite3_value_double(cell.value), 'g', QLocale::FloatingPointShortest);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return QString::fromUtf8(bytesOf(cell));
    default:
        return std::nullopt;
    }
}

static std::optional<qint64> int64Of(const Cell &cell)
{
    switch (cell.type) {
    case SQLITE_INTEGER:
        return sqlite3_value_int64(cell.value);
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(cell.value);
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused. The upper bound is strict because the largest qint64 rounds up to 2^63 as a
        // double, and that does not fit.
        if (!(d >= double(std::numeric_limits<qint64>::min())
                && d < double(std::numeric_limits<qint64>::max())))
            return std::nullopt;
        // Rounds to the nearest integer, so 2.5 gives 3.
        return qRound64(d);
    }
    case SQLITE_TEXT: {
        bool ok = false;
        // The text is trimmed and must parse as a whole integer: " 42 " gives 42, while "4.2" and
        // "" give nothing.
        const qint64 n = bytesOf(cell).toByteArray().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

int RowView::type(int i) const
{
    return cellAt(m_stmt, m_size, i).type;
}

bool RowView::isNull(int i) const
{
    return type(i) == SQLITE_NULL;
}

bool RowView::isText(int i) const
{
    return type(i) == SQLITE_TEXT;
}

bool RowView::isInteger(int i) const
{
    return type(i) == SQLITE_INTEGER;
}

QByteArrayView RowView::utf8(int i) const
{
    return bytesOf(cellAt(m_stmt, m_size, i));
}

std::optional<QString> RowView::text(int i) const
{
    return textOf(cellAt(m_stmt, m_size, i));
}

std::optional<QString> RowView::text(int i, TextPool &pool) const
{
    const Cell cell = cellAt(m_stmt, m_size, i);
    // Only TEXT goes through the pool; a BLOB is decoded afresh each time.
    if (cell.type == SQLITE_TEXT)
        return pool.text(bytesOf(cell));
    return textOf(cell);
}

std::optional<qint64> RowView::int64(int i) const
{
    return int64Of(cellAt(m_stmt, m_size, i));
}

std::optional<qint32> RowView::int32(int i) const
{
    const Cell cell = cellAt(m_stmt, m_size, i);
    // A REAL is refused before int64Of, which would round it, so 7.0 reads as nothing here though
    // int64 gives 7.
    if (cell.type == SQLITE_FLOAT)
        return std::nullopt;
    const std::optional<qint64> n = int64Of(cell);
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*n);
}

std::optional<double> RowView::real(int i) const
{
    const Cell cell = cellAt(m_stmt, m_size, i);
    switch (cell.type) {
    case SQLITE_INTEGER:
        // An integer beyond 2^53 can lose precision in the conversion to double.
        return double(sqlite3_value_int64(cell.value));
    case SQLITE_FLOAT:
        return sqlite3_value_double(cell.value);
    case SQLITE_TEXT: {
        bool ok = false;
        const double d = bytesOf(cell).toByteArray().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> RowView::boolean(int i) const
{
    // Goes through int64, so a REAL 0.4 rounds to 0 and reads as false, and the text "1" reads as
    // true.
    const std::optional<qint64> n = int64(i);
    if (!n)
        return std::nullopt;
    return *n != 0;
}

std::optional<QDateTime> RowView::date(int i) const
{
    const Cell cell = cellAt(m_stmt, m_size, i);
    // Only TEXT and BLOB are parsed; a date stored as an INTEGER reads as nothing.
    if (cell.type != SQLITE_TEXT && cell.type != SQLITE_BLOB)
        return std::nullopt;
    return Row::parseDate(bytesOf(cell));
}

QVariant RowView::value(int i) const
{
    const Cell cell = cellAt(m_stmt, m_size, i);
    switch (cell.type) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_value_int64(cell.value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(cell.value));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(bytesOf(cell)));
    case SQLITE_BLOB:
        // The BLOB is copied into a QByteArray because the view's bytes change at the next step.
        return QVariant(bytesOf(cell).toByteArray());
    default:
        return QVariant();
    }
}

Row RowView::toRow() const
{
    QVariantList values;
    values.reserve(m_size);
    for (int i = 0; i < m_size; ++i)
        values.push_back(value(i));
    // The Row keeps its own copy of the shared pointer, so the column list lives on after the
    // view.
    return Row(m_columns, std::move(values));
}

} // namespace velmora
