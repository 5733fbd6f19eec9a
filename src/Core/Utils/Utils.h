#pragma once

#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

class ServerRecord;

// Typed readers of one record of a server dictionary, and the date texts exchanged with the
// server and written into SQL.
//
// The server sends every value as text (numbers and dates included); the readers accept no JSON
// number. A failure is an Error of the domain SDUtilsErrorDomain (kind Parse) whose code and
// detail are those the callers match on; nothing is logged here, as the caller decides what a
// missing field means.
//
// Dates are read and written with the Gregorian calendar, ASCII digits and UTC whatever the
// interface language or the system time zone, so the wire text never depends on the user.
//
// Thread: every member may be called from any thread.
class Utils
{
public:
    static constexpr QLatin1StringView SDUtilsErrorDomain { "SDUtilsErrorDomain" };

    enum ErrorCode {
        NotTextForInt32 = 1, // getInt32: missing or not text
        NotInt32 = 2, // getInt32: text that is no decimal 32-bit integer
        NotTextOrArray = 3, // getString / getArray: missing or of another kind
        NotDate = 4, // getDate: the failed value, or no server date
    };

    // The server's texts for a term without a begin and for an end or date that is not set.
    static constexpr QLatin1StringView kAbsentBeginDateText { "01.01.1900 00:00:00" };
    static constexpr QLatin1StringView kAbsentEndDateText { "01.01.9000 23:59:59" };

    // The text under `key`; error 3 when missing, null or not text.
    static Result<QString> getString(const QJsonObject &dic, const QString &key);
    // The decimal 32-bit integer held as text under `key`: error 1 when missing or not text,
    // error 2 when the text is not [+-]digits within range.
    static Result<qint32> getInt32(const QJsonObject &dic, const QString &key);
    // The array under `key`, of any content; error 3 otherwise.
    static Result<QJsonArray> getArray(const QJsonObject &dic, const QString &key);
    // The server date under `key`: error 3 as getString, error 4 when the text equals
    // `failedValue` or is no server date.
    static Result<QDateTime> getDate(const QJsonObject &dic, const QString &key,
        const std::optional<QString> &failedValue = std::nullopt);
    // getDate with the absent-begin marker as failed value.
    static Result<QDateTime> getBeginDate(const QJsonObject &dic, const QString &key);
    // getDate with the absent-end marker as failed value.
    static Result<QDateTime> getEndDate(const QJsonObject &dic, const QString &key);

    // The same readers over a record of a change document, with the same answers.
    static Result<QString> getString(const ServerRecord &record, const QString &key);
    static Result<qint32> getInt32(const ServerRecord &record, const QString &key);
    static Result<QJsonArray> getArray(const ServerRecord &record, const QString &key);
    static Result<QDateTime> getDate(const ServerRecord &record, const QString &key,
        const std::optional<QString> &failedValue = std::nullopt);
    static Result<QDateTime> getBeginDate(const ServerRecord &record, const QString &key);
    static Result<QDateTime> getEndDate(const ServerRecord &record, const QString &key);

    // The server text of a date; none for none (or an invalid date).
    static std::optional<QString> getStringFromDate(const std::optional<QDateTime> &date);
    // The database text "yyyy-MM-dd HH:mm:ss" (UTC) that hand-built SQL compares with stored
    // date columns; the empty text for an invalid date.
    static QString getStringFromDateNonOptional(const QDateTime &date);

    // The server form "dd.MM.yyyy HH:mm:ss" of the date's UTC clock; empty for an invalid date.
    static QString serverDateString(const QDateTime &date);
    // A server date text read as a UTC moment: day, month, hour, minute and second of one or two
    // ASCII digits, a four-digit year, nothing around it; none for anything else or an
    // impossible date.
    static std::optional<QDateTime> serverDate(QStringView text);

    // The stored form of a date column, "yyyy-MM-dd HH:mm:ss.zzz" in UTC; empty when invalid.
    static QString databaseDateStringWithMilliseconds(const QDateTime &date);
    // A stored date text read as a UTC moment: "yyyy-MM-dd HH:mm:ss" with an optional
    // fraction of a second (one to three digits); none for anything else.
    static std::optional<QDateTime> databaseDate(QStringView text);

    // A server value as a log line may show it: whole up to kExcerptLength characters, else that
    // many followed by its length, so one huge field cannot flood the log.
    static constexpr qsizetype kExcerptLength = 64;
    static QString excerpt(QStringView text);

    // [+-]digits within the 32-bit range, leading zeros allowed; nothing else (no spaces).
    static std::optional<qint32> parseInt32(QStringView text);
    // The same over UTF-8 bytes (any byte past ASCII makes it no integer).
    static std::optional<qint32> parseInt32(QByteArrayView utf8);
    // `text` when it is the decimal form QString::number(value) would write, else that form: a
    // counter that arrived in its usual form is kept without making the text again.
    static QString canonicalIntText(const QString &text, qint64 value);
    // An optional '-' and 1 to 18 ASCII digits (which cannot overflow) read at once; none for any
    // other text, which the caller reads the general way. Counters and flags of every record are
    // such texts, and Qt's conversion costs several times more.
    static std::optional<qint64> plainDecimal(QStringView text);

    // The size text of an attached file: the whole number of bytes, or "%0.2f" of the size in
    // kilobytes or megabytes (steps of 1024), a space and the unit's text. Sizes of 1024
    // megabytes and more stay in megabytes, the largest unit there is.
    static QString unitStringFromBytes(qint64 bytes);
};

} // namespace velmora
