/*
 * Reads and writes the server's fixed-width date text, "dd.MM.yyyy HH:mm:ss" in UTC, without Qt's
 * format parser. getDate takes the text from a JSON dictionary through Utils::getString and parses
 * it with parseServerDate. serverDateText is the inverse: it builds the text field by field with
 * zero padding.
 */
#include "Core/Records/ServerDic.h"

#include "Core/Utils/Utils.h"

namespace velmora {

namespace {

// Reads `count` decimal digits starting at `from` into an int. It returns -1 at the first
// character outside 0–9, so "0a" gives -1 and "07" gives 7. Indices stay in range because the
// caller checks the length first.
int twoOrFourDigits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + int(c - u'0');
    }
    return value;
}

// Writes `value` as exactly `width` digits, filling from the right: 7 at width 2 becomes "07", and
// 5 at width 4 becomes "0005". The width must fit the 8-byte buffer.
void appendPadded(QString &out, int value, int width)
{
    char buffer[8];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(QLatin1String(buffer, width));
}

} // namespace

Result<QDateTime> ServerDic::getDate(const QJsonObject &dic, const QString &key,
                                     const std::optional<QString> &failedValue)
{
    Result<QString> text = Utils::getString(dic, key);
    if (!text.ok())
        return text.error();
    // The caller's "not set" marker is rejected before parsing, so a marker that happens to be
    // well formed still fails with NotDate.
    if ((failedValue && *text == *failedValue) || !parseServerDate(*text))
        return Error::inDomain(Error::Kind::Parse, QString(Utils::SDUtilsErrorDomain), Utils::NotDate,
            QStringLiteral("failed cast to Date in getDate key:") + key);
    return *parseServerDate(*text);
}

std::optional<QDateTime> ServerDic::parseServerDate(QStringView text)
{
    // Hand-parsed: a change document carries several dates per task, and QDateTime::fromString
    // parses its format string again on every call.
    if (text.size() != 19 || text[2] != u'.' || text[5] != u'.' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':')
        return std::nullopt;
    const int day = twoOrFourDigits(text, 0, 2);
    const int month = twoOrFourDigits(text, 3, 2);
    const int year = twoOrFourDigits(text, 6, 4);
    const int hour = twoOrFourDigits(text, 11, 2);
    const int minute = twoOrFourDigits(text, 14, 2);
    const int second = twoOrFourDigits(text, 17, 2);
    if (day < 0 || month < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    // Digit-only fields can still be out of range. Day 31 with month 04, or hour 24, makes the
    // date or time invalid and the result empty.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QString ServerDic::serverDateText(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    QString out;
    out.reserve(19);
    appendPadded(out, d.day(), 2);
    out.append(QLatin1Char('.'));
    appendPadded(out, d.month(), 2);
    out.append(QLatin1Char('.'));
    appendPadded(out, d.year(), 4);
    out.append(QLatin1Char(' '));
    appendPadded(out, t.hour(), 2);
    out.append(QLatin1Char(':'));
    appendPadded(out, t.minute(), 2);
    out.append(QLatin1Char(':'));
    appendPadded(out, t.second(), 2);
    return out;
}

} // namespace velmora
