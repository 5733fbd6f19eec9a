#include "Core/Records/ServerDic.h"

#include <limits>

namespace velmora {

namespace {

Error readerError(int code, QString message)
{
    return Error::inDomain(Error::Kind::Parse, ServerDic::errorDomain(), code, std::move(message));
}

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

Result<QString> ServerDic::getString(const QJsonObject &dic, const QString &key)
{
    const auto it = dic.constFind(key);
    if (it == dic.constEnd() || !it->isString())
        return readerError(3, QStringLiteral("failed cast to String in getString key:") + key);
    return it->toString();
}

Result<qint32> ServerDic::getInt32(const QJsonObject &dic, const QString &key)
{
    const auto it = dic.constFind(key);
    if (it == dic.constEnd() || !it->isString())
        return readerError(1, QStringLiteral("failed cast to String in getInt32 key:") + key);
    const QString text = it->toString();
    if (std::optional<qint32> value = parseInt32(text))
        return *value;
    return readerError(2, QStringLiteral("failed cast to Int32 getInt32 key:") + key + QStringLiteral(" str:") + text);
}

Result<QJsonArray> ServerDic::getArray(const QJsonObject &dic, const QString &key)
{
    const auto it = dic.constFind(key);
    if (it == dic.constEnd() || !it->isArray())
        return readerError(3, QStringLiteral("failed cast to Array in getArray key:") + key);
    return it->toArray();
}

Result<QDateTime> ServerDic::getDate(const QJsonObject &dic, const QString &key,
                                     const std::optional<QString> &failedValue)
{
    Result<QString> text = getString(dic, key);
    if (!text.ok())
        return text.error();
    if ((failedValue && *text == *failedValue) || !parseServerDate(*text))
        return readerError(4, QStringLiteral("failed cast to Date in getDate key:") + key);
    return *parseServerDate(*text);
}

std::optional<qint32> ServerDic::parseInt32(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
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
