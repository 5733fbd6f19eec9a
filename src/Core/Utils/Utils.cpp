/*
 * Reads typed values out of server records, given either as a QJsonObject or as a ServerRecord.
 * Each pair of overloads funnels into one shared helper, so both give the same answers and error
 * codes. Dates are parsed by hand with readNumber and readChar, which advance one position through
 * the text and fail on any deviation, then built as UTC by utcDateTime; formatting goes the other
 * way with asprintf. The integer helpers read ASCII digits only, with explicit range limits, and
 * the byte-size formatter picks its unit by repeated division.
 */
#include "Core/Utils/Utils.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/ServerRecord.h"

#include <QDate>
#include <QJsonValue>
#include <QTime>

#include <array>

namespace velmora {

namespace {

Error readerError(int code, const QString &message)
{
    // Every reader failure is of kind Parse in SDUtilsErrorDomain; only the code and message vary
    // with the caller.
    return Error::inDomain(Error::Kind::Parse, QString(Utils::SDUtilsErrorDomain), code, message);
}

bool isAsciiDigit(QChar c)
{
    // Only '0' to '9': Arabic-Indic or fullwidth digits, which QChar::isDigit accepts, are
    // refused.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads `minDigits` to `maxDigits` ASCII digits at `pos`, advancing it.
std::optional<int> readNumber(QStringView text, qsizetype &pos, int minDigits, int maxDigits)
{
    int value = 0;
    int count = 0;
    // Stops at maxDigits even if more digits follow, leaving them for the next readChar to refuse:
    // "123.1" read with a maximum of 2 takes 12, then fails on '3'. No sign is read.
    while (pos < text.size() && count < maxDigits && isAsciiDigit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - '0');
        ++pos;
        ++count;
    }
    // Zero digits at a separator, or too few for a fixed-width field, gives none.
    if (count < minDigits)
        return std::nullopt;
    return value;
}

bool readChar(QStringView text, qsizetype &pos, char expected)
{
    // At the end of the text or on another character, pos is left where it was.
    if (pos >= text.size() || text[pos] != QLatin1Char(expected))
        return false;
    ++pos;
    return true;
}

std::optional<QDateTime> utcDateTime(
    int year, int month, int day, int hour, int minute, int second, int msec = 0)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // QDate and QTime reject values such as day 31 of February or hour 24, so an impossible date
    // becomes none rather than an invalid QDateTime.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

// Found through the object's iterator rather than value(): no QJsonValue is made on the way.
Result<QString> Utils::getString(const QJsonObject &dic, const QString &key)
{
    const auto value = dic.constFind(key);
    if (value == dic.constEnd() || !value->isString())
        return readerError(
            NotTextOrArray, QStringLiteral("failed cast to String in getString key:") + key);
    return value->toString();
}

Result<QString> Utils::getString(const ServerRecord &record, const QString &key)
{
    const std::optional<QStringView> text = record.textView(key);
    if (!text)
        return readerError(
            NotTextOrArray, QStringLiteral("failed cast to String in getString key:") + key);
    return text->toString();
}

namespace {

// getInt32 of the text found under `key` (nothing: missing or not text).
Result<qint32> utilsInt32OfText(std::optional<QStringView> text, const QString &key)
{
    if (!text)
        return readerError(Utils::NotTextForInt32,
            QStringLiteral("failed cast to String in getInt32 key:") + key);
    // "+42" gives 42, while " 42" or "4.2" gives error 2 with an excerpt of the text.
    const std::optional<qint32> number = Utils::parseInt32(*text);
    if (!number) {
        return readerError(Utils::NotInt32,
            QStringLiteral("failed cast to Int32 getInt32 key:") + key + QStringLiteral(" str:")
                + Utils::excerpt(*text));
    }
    return *number;
}

} // namespace

Result<qint32> Utils::getInt32(const QJsonObject &dic, const QString &key)
{
    const auto value = dic.constFind(key);
    // A JSON number, a null or a missing key all end in error 1 through the same helper.
    if (value == dic.constEnd() || !value->isString())
        return utilsInt32OfText(std::nullopt, key);
    // The decoded QString is kept alive here so the view handed on stays valid for the whole call.
    const QString text = value->toString();
    return utilsInt32OfText(QStringView(text), key);
}

Result<qint32> Utils::getInt32(const ServerRecord &record, const QString &key)
{
    return utilsInt32OfText(record.textView(key), key);
}

QString Utils::excerpt(QStringView text)
{
    if (text.size() <= kExcerptLength)
        return text.toString();
    // Never cut a surrogate pair in two.
    qsizetype keep = kExcerptLength;
    // A text of 100 characters gives its first 64 followed by "… (100 characters)"; when the 64th
    // unit is a high surrogate, only 63 are kept.
    if (text[keep - 1].isHighSurrogate())
        --keep;
    return text.left(keep).toString() + QStringLiteral("… (%1 characters)").arg(text.size());
}

Result<QJsonArray> Utils::getArray(const QJsonObject &dic, const QString &key)
{
    // value() yields Undefined for a missing key, which isArray rejects like any other kind.
    const QJsonValue value = dic.value(key);
    if (!value.isArray())
        return readerError(
            NotTextOrArray, QStringLiteral("failed cast to Array in getArray key:") + key);
    return value.toArray();
}

Result<QJsonArray> Utils::getArray(const ServerRecord &record, const QString &key)
{
    if (record.kind(key) != ServerRecord::Kind::Array)
        return readerError(
            NotTextOrArray, QStringLiteral("failed cast to Array in getArray key:") + key);
    return record.value(key).toArray();
}

namespace {

// getDate of the text found under `key` (nothing: missing or not text).
Result<QDateTime> utilsDateOfText(std::optional<QStringView> text, const QString &key,
    const std::optional<QString> &failedValue)
{
    // A missing or non-text value gets getString's code 3 and message, so both getDate overloads
    // fail alike.
    if (!text)
        return readerError(Utils::NotTextOrArray,
            QStringLiteral("failed cast to String in getString key:") + key);
    std::optional<QDateTime> date;
    // The marker is matched before any parsing: getBeginDate of "01.01.1900 00:00:00" fails with
    // code 4 even though the text is a valid server date.
    if (!failedValue || *text != QStringView(*failedValue))
        date = Utils::serverDate(*text);
    if (!date)
        return readerError(
            Utils::NotDate, QStringLiteral("failed cast to Date in getDate key:") + key);
    return *date;
}

// The marker texts made once: every task has a begin and an end read through these.
const std::optional<QString> &utilsAbsentBegin()
{
    // Function-local statics are built on first use, and returning them by reference lets every
    // getBeginDate or getEndDate call reuse one text.
    static const std::optional<QString> absent = QString(Utils::kAbsentBeginDateText);
    return absent;
}

const std::optional<QString> &utilsAbsentEnd()
{
    static const std::optional<QString> absent = QString(Utils::kAbsentEndDateText);
    return absent;
}

} // namespace

Result<QDateTime> Utils::getDate(
    const QJsonObject &dic, const QString &key, const std::optional<QString> &failedValue)
{
    // getString's own error (code 3) is passed on unchanged.
    const Result<QString> text = getString(dic, key);
    if (!text)
        return text.error();
    return utilsDateOfText(QStringView(*text), key, failedValue);
}

Result<QDateTime> Utils::getDate(
    const ServerRecord &record, const QString &key, const std::optional<QString> &failedValue)
{
    return utilsDateOfText(record.textView(key), key, failedValue);
}

Result<QDateTime> Utils::getBeginDate(const QJsonObject &dic, const QString &key)
{
    return getDate(dic, key, utilsAbsentBegin());
}

Result<QDateTime> Utils::getEndDate(const QJsonObject &dic, const QString &key)
{
    return getDate(dic, key, utilsAbsentEnd());
}

Result<QDateTime> Utils::getBeginDate(const ServerRecord &record, const QString &key)
{
    return getDate(record, key, utilsAbsentBegin());
}

Result<QDateTime> Utils::getEndDate(const ServerRecord &record, const QString &key)
{
    return getDate(record, key, utilsAbsentEnd());
}

std::optional<QString> Utils::getStringFromDate(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return std::nullopt;
    return serverDateString(*date);
}

QString Utils::getStringFromDateNonOptional(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    // Fields are taken after conversion to UTC, so 10:00 local time at UTC+2 is written as 08:00.
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(),
        t.hour(), t.minute(), t.second());
}

QString Utils::serverDateString(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // Day and month are padded to two digits here, although serverDate also reads them unpadded.
    return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d", d.day(), d.month(), d.year(),
        t.hour(), t.minute(), t.second());
}

std::optional<QDateTime> Utils::serverDate(QStringView text)
{
    // Parsed by hand: a date formatter would read the interface language's calendar and digits
    // and the system zone (where 31.03.2024 02:30:00 does not exist in Central Europe).
    qsizetype pos = 0;
    // Each field is read, then its separator; the first mismatch ends the parse with none.
    const auto day = readNumber(text, pos, 1, 2);
    if (!day || !readChar(text, pos, '.'))
        return std::nullopt;
    const auto month = readNumber(text, pos, 1, 2);
    if (!month || !readChar(text, pos, '.'))
        return std::nullopt;
    const auto year = readNumber(text, pos, 4, 4);
    if (!year || !readChar(text, pos, ' '))
        return std::nullopt;
    const auto hour = readNumber(text, pos, 1, 2);
    if (!hour || !readChar(text, pos, ':'))
        return std::nullopt;
    const auto minute = readNumber(text, pos, 1, 2);
    if (!minute || !readChar(text, pos, ':'))
        return std::nullopt;
    const auto second = readNumber(text, pos, 1, 2);
    // Nothing may follow the seconds, so a trailing space or fraction is refused.
    if (!second || pos != text.size())
        return std::nullopt;
    return utcDateTime(*year, *month, *day, *hour, *minute, *second);
}

QString Utils::databaseDateStringWithMilliseconds(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    const QTime t = date.toUTC().time();
    // The milliseconds come from the same UTC conversion, giving a text ending such as ":00.123".
    return getStringFromDateNonOptional(date) + QString::asprintf(".%03d", t.msec());
}

std::optional<QDateTime> Utils::databaseDate(QStringView text)
{
    qsizetype pos = 0;
    const auto year = readNumber(text, pos, 4, 4);
    if (!year || !readChar(text, pos, '-'))
        return std::nullopt;
    const auto month = readNumber(text, pos, 2, 2);
    if (!month || !readChar(text, pos, '-'))
        return std::nullopt;
    const auto day = readNumber(text, pos, 2, 2);
    if (!day || !readChar(text, pos, ' '))
        return std::nullopt;
    const auto hour = readNumber(text, pos, 2, 2);
    if (!hour || !readChar(text, pos, ':'))
        return std::nullopt;
    const auto minute = readNumber(text, pos, 2, 2);
    if (!minute || !readChar(text, pos, ':'))
        return std::nullopt;
    const auto second = readNumber(text, pos, 2, 2);
    if (!second)
        return std::nullopt;
    int msec = 0;
    // The fraction is optional, but any text after the seconds must be a '.' followed by one to
    // three digits and nothing more.
    if (pos < text.size()) {
        if (!readChar(text, pos, '.'))
            return std::nullopt;
        const qsizetype fractionStart = pos;
        const auto fraction = readNumber(text, pos, 1, 3);
        if (!fraction || pos != text.size())
            return std::nullopt;
        const qsizetype digits = pos - fractionStart;
        // The digits are scaled to milliseconds by their count: "5" gives 500, "05" gives 50,
        // "123" gives 123.
        msec = *fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
    }
    return utcDateTime(*year, *month, *day, *hour, *minute, *second, msec);
}

QString Utils::canonicalIntText(const QString &text, qint64 value)
{
    const qsizetype size = text.size();
    const qsizetype first = size > 0 && text[0] == QLatin1Char('-') ? 1 : 0;
    // The text's sign must match the value's; an empty text or a lone "-" fails on size > first.
    bool canonical = size > first && (value < 0) == (first == 1);
    for (qsizetype i = first; canonical && i < size; ++i)
        canonical = text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
    // No leading zero, except the number 0 itself ("-0" is not how 0 is written).
    if (canonical && text[first] == QLatin1Char('0'))
        canonical = size == 1;
    // The digits must also be the value's own.
    if (canonical) {
        const std::optional<qint64> digits = plainDecimal(text);
        // plainDecimal handles up to 18 digits; longer texts fall back to toLongLong.
        canonical = (digits ? *digits : text.toLongLong()) == value;
    }
    // "42" for 42 is returned as is; "+42" and "042" become "42", and "-0" for 0 becomes "0".
    return canonical ? text : QString::number(value);
}

std::optional<qint64> Utils::plainDecimal(QStringView text)
{
    const qsizetype first = !text.isEmpty() && text[0] == u'-' ? 1 : 0;
    const qsizetype digits = text.size() - first;
    // 18 digits at most stay below the qint64 maximum of 19 digits, so the loop needs no overflow
    // check; an empty text, a lone "-" or 19 digits give none.
    if (digits < 1 || digits > 18)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    // "-0" yields 0.
    return first ? -value : value;
}

namespace {

// Utils::parseInt32 over UTF-16 or UTF-8 text alike: only ASCII signs and digits count, so a byte
// of a longer UTF-8 sequence is no digit just as its character is not.
template <typename Text> std::optional<qint32> utilsParseInt32(Text text)
{
    // Each code unit is widened to char32_t; over QLatin1StringView each UTF-8 byte is one unit,
    // and bytes of 0x80 and above lie outside '0' to '9'.
    const auto unit = [&text](qsizetype at) { return char32_t(uint(text[at].unicode())); };
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (unit(pos) == U'+' || unit(pos) == U'-')) {
        negative = unit(pos) == U'-';
        ++pos;
    }
    // An empty text or a lone sign gives none.
    if (pos == text.size())
        return std::nullopt;
    // Magnitude limit: 2147483647, or 2147483648 for a negative number.
    const qint64 limit = negative ? qint64(2147483648LL) : qint64(2147483647LL);
    qint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const char32_t c = unit(pos);
        if (c < U'0' || c > U'9')
            return std::nullopt;
        value = value * 10 + qint64(c - U'0');
        // Checking after every digit keeps value at most ten times the limit plus 9, well inside
        // qint64.
        if (value > limit)
            return std::nullopt;
    }
    // "-2147483648" reaches value 2147483648, allowed for a negative number; negating it gives
    // exactly the qint32 minimum.
    return static_cast<qint32>(negative ? -value : value);
}

} // namespace

std::optional<qint32> Utils::parseInt32(QStringView text)
{
    return utilsParseInt32(text);
}

std::optional<qint32> Utils::parseInt32(QByteArrayView utf8)
{
    // The UTF-8 bytes are viewed as Latin-1 without decoding, one unit per byte.
    return utilsParseInt32(QLatin1StringView(utf8));
}

QString Utils::unitStringFromBytes(qint64 bytes)
{
    static constexpr std::array<const char *, 3> kUnitKeys { "STR_BYTE_LETTER", "STR_KILO_LETTER",
        "STR_MEGA_LETTER" };
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // 1536 bytes gives 1.5 and "1.50 " with the kilo key. The unit is capped at index 2, so 3 GiB
    // shows as 3072.00 with the mega key. A negative size is never at least 1024 and stays in
    // bytes.
    while (value >= 1024.0 && unit + 1 < kUnitKeys.size()) {
        value /= 1024.0;
        ++unit;
    }
    // Every unit with two decimals ("1023.00 B", "1.50 KB"), as attachments are sized
    // everywhere. asprintf formats with the C locale: a point as separator whatever the user's
    // language.
    return QString::asprintf("%0.2f ", value)
        + SDLocalization::localizedStringForKey(QString::fromLatin1(kUnitKeys[unit]));
}

} // namespace velmora
