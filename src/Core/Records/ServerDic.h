#pragma once

#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmora {

// The server's date text as the field merge of the records reads and writes it: exactly
// "dd.MM.yyyy HH:mm:ss", stricter than Utils::serverDate. The other readers of a server
// dictionary are Utils's (getString, getInt32, getArray). Pure; any thread.
//
// The markers of a date that is not set are Utils::kAbsentBeginDateText and kAbsentEndDateText.
// getDate fails like Utils's readers, in the domain "SDUtilsErrorDomain": code 3 when the key
// holds no text, 4 when the text is no date (or equals the caller's "not set" marker).
class ServerDic
{
public:
    static Result<QDateTime> getDate(const QJsonObject &dic, const QString &key,
                                     const std::optional<QString> &failedValue = std::nullopt);

    // "dd.MM.yyyy HH:mm:ss" read as UTC; nothing for any other text.
    static std::optional<QDateTime> parseServerDate(QStringView text);
    // The server's text of a date: "dd.MM.yyyy HH:mm:ss" of its UTC clock.
    static QString serverDateText(const QDateTime &date);
};

} // namespace velmora
