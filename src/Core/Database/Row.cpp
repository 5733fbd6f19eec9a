/*
 * Implements Row: a column list shared by the rows of one result, plus one value per column. All
 * the typed readers go through indexOf and value, so a missing column, a NULL and an unconvertible
 * value each become an empty text, a fallback or nothing. Dates are parsed by hand from
 * fixed-width UTC text, with one template serving both QString and UTF-8 input. toMap and
 * operator== work on the values as stored, keeping their storage types apart.
 */
#include "Core/Database/Row.h"

#include <limits>

namespace velmora {

namespace {
const QStringList &emptyColumns()
{
    // A static empty list lets columns() return a reference for a default-constructed Row, whose
    // column pointer is null.
    static const QStringList empty;
    return empty;
}
} // namespace

Row::Row(std::shared_ptr<const QStringList> columns, QVariantList values)
    : m_columns(std::move(columns)), m_values(std::move(values))
{
}

const QStringList &Row::columns() const
{
    return m_columns ? *m_columns : emptyColumns();
}

int Row::indexOf(const QString &name) const
{
    if (!m_columns)
        return -1;
    const QStringList &cols = *m_columns;
    // An exact match is sought over all columns before any case-insensitive one, so with columns
    // "id" and "ID" a lookup of "ID" finds the second.
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i] == name)
            return i;
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant Row::value(const QString &name) const
{
    const int i = indexOf(name);
    // QList::value gives an invalid QVariant for an index past the values, so a column beyond the
    // last value reads as NULL.
    return i < 0 ? QVariant() : m_values.value(i);
}

QString Row::text(const QString &name) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return {};
    // A BLOB read as text is taken as UTF-8 bytes.
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

std::optional<QString> Row::optionalText(const QString &name) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return std::nullopt;
    return text(name);
}

qint64 Row::int64(const QString &name, qint64 fallback) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    return ok ? r : fallback;
}

std::optional<qint32> Row::int32(const QString &name) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    qint64 r = 0;
    // Text is parsed as base-10 digits, so "42" gives 42 while "4.2" or "0x2A" give nothing; a
    // REAL is refused outright, even 3.0.
    if (v.typeId() == QMetaType::QString)
        r = v.toString().toLongLong(&ok, 10);
    else if (v.typeId() == QMetaType::Double)
        return std::nullopt;
    else
        r = v.toLongLong(&ok);
    // The range is checked on the 64-bit value, so 3000000000 gives nothing instead of wrapping to
    // a negative 32-bit number.
    if (!ok || r < std::numeric_limits<qint32>::min() || r > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(r);
}

double Row::real(const QString &name, double fallback) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const double r = v.toDouble(&ok);
    return ok ? r : fallback;
}

bool Row::boolean(const QString &name) const
{
    // Any nonzero integer is true; NULL, a missing column and non-integral text such as "true" all
    // read as false through the fallback 0.
    return int64(name, 0) != 0;
}

std::optional<QDateTime> Row::date(const QString &name) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toUTC();
    if (v.typeId() == QMetaType::QByteArray)
        return parseDate(QString::fromUtf8(v.toByteArray()));
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return parseDate(v.toString());
}

namespace {
char16_t unit(QChar c)
{
    return c.unicode();
}

char16_t unit(char c)
{
    return char16_t(uchar(c));
}

template <typename Text>
int digits(const Text &text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        // unit() turns QChar and char into one 16-bit code so the same loop serves both inputs;
        // every byte of a multibyte UTF-8 sequence is at least 0x80 and fails the digit test.
        const char16_t c = unit(text[i]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + int(c - u'0');
    }
    return value;
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil-days algorithm):
// the load of every task reads several dates per row, and QDateTime's own constructor from a
// date and a time costs more than the rest of the parse.
qint64 daysFromCivil(int y, int m, int d)
{
    // Months are counted from March so the leap day falls last. For 1970-01-01: y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; then 4·146097 + 135080 − 719468 gives 0.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

template <typename Text>
std::optional<QDateTime> parseDateText(const Text &text)
{
    const auto c = [&text](qsizetype i) { return unit(text[i]); };
    // Only two widths are accepted, 19 for "yyyy-MM-dd HH:mm:ss" and 23 with ".zzz"; checking the
    // size first keeps every c(i) below in bounds.
    if (text.size() != 19 && text.size() != 23)
        return std::nullopt;
    if (c(4) != u'-' || c(7) != u'-' || (c(10) != u' ' && c(10) != u'T') || c(13) != u':' || c(16) != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    int millis = 0;
    if (text.size() == 23) {
        if (c(19) != u'.')
            return std::nullopt;
        millis = digits(text, 20, 3);
    }
    // digits returns -1 on any non-digit, so this one test covers every field.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || millis < 0)
        return std::nullopt;
    static constexpr int kMonthDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // 2024-02-29 passes because 2024 is a leap year; 2023-02-29, second 60 and year 0000 are
    // refused.
    if (year == 0 || month < 1 || month > 12 || day < 1
        || day > kMonthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    // For "1970-01-02 00:00:01.500": one day gives 1440 minutes, and 1440 × 60000 is 86,400,000;
    // adding 1000 and 500 gives 86,401,500.
    const qint64 msecs =
        ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 + second * 1000 + millis;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}
} // namespace

std::optional<QDateTime> Row::parseDate(QStringView text)
{
    // Hand-parsed: QDateTime::fromString re-reads its format on every call, which shows when a
    // list of thousands of tasks is read.
    return parseDateText(text);
}

std::optional<QDateTime> Row::parseDate(QByteArrayView utf8)
{
    return parseDateText(utf8);
}

QVariantMap Row::toMap() const
{
    QVariantMap map;
    const QStringList &cols = columns();
    // Stops at the shorter of columns and values; a repeated column name keeps its last value,
    // since insert replaces.
    for (int i = 0; i < cols.size() && i < m_values.size(); ++i)
        map.insert(cols[i], m_values[i]);
    return map;
}

bool Row::operator==(const Row &other) const
{
    if (m_values.size() != other.m_values.size())
        return false;
    for (int i = 0; i < m_values.size(); ++i) {
        const QVariant &a = m_values[i];
        const QVariant &b = other.m_values[i];
        // The type is compared as well as the content, so an INTEGER 1 and a REAL 1.0 count as
        // different.
        if (a.isValid() != b.isValid() || (a.isValid() && (a.typeId() != b.typeId() || a != b)))
            return false;
    }
    // Columns are compared by content last, so rows of two results with equal names and values are
    // equal.
    return columns() == other.columns();
}

} // namespace velmora
