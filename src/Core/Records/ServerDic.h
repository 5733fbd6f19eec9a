#pragma once

#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmora {

// Typed readers of one server dictionary (a record object of a change document) and the
// server's date text, as the field merge of the records needs them. Pure; any thread.
//
// A failure is an Error of the domain "SDUtilsErrorDomain" with the reader's code:
// 1 the counter is no text, 2 the text is no decimal 32-bit integer, 3 no text / no array,
// 4 no date (or the date equals the caller's "not set" marker).
class ServerDic
{
public:
    static QString errorDomain() { return QStringLiteral("SDUtilsErrorDomain"); }
    // The server's markers of a date that is not set.
    static QString notSetBegin() { return QStringLiteral("01.01.1900 00:00:00"); }
    static QString notSetEnd() { return QStringLiteral("01.01.9000 23:59:59"); }

    static Result<QString> getString(const QJsonObject &dic, const QString &key);
    // Decimal text only: an optional sign, ASCII digits, within the 32-bit range.
    static Result<qint32> getInt32(const QJsonObject &dic, const QString &key);
    static Result<QJsonArray> getArray(const QJsonObject &dic, const QString &key);
    static Result<QDateTime> getDate(const QJsonObject &dic, const QString &key,
                                     const std::optional<QString> &failedValue = std::nullopt);

    static std::optional<qint32> parseInt32(QStringView text);
    // "dd.MM.yyyy HH:mm:ss" read as UTC; nothing for any other text.
    static std::optional<QDateTime> parseServerDate(QStringView text);
    // The server's text of a date: "dd.MM.yyyy HH:mm:ss" of its UTC clock.
    static QString serverDateText(const QDateTime &date);
};

} // namespace velmora
