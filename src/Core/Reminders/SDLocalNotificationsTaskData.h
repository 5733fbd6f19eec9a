#pragma once

#include "Core/Utils/Result.h"

#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velmora {

class Row;

// One candidate row of the reminder query: a task that may get a reminder, with the term it is
// reminded by (the author's or the performer's, see sql()).
//
// Thread: a plain value.
class SDLocalNotificationsTaskData
{
public:
    static constexpr QLatin1String FN_id { "id" };
    static constexpr QLatin1String FN_uid { "uid" };
    static constexpr QLatin1String FN_name { "name" };
    static constexpr QLatin1String FN_beginDate { "beginDate" };
    static constexpr QLatin1String FN_endDate { "endDate" };

    static QString databaseTableName() { return QStringLiteral("tasks"); }

    // A query with its bound values.
    struct Query
    {
        QString sql;
        QVariantList arguments;
    };

    // The tasks whose reminder moment has not passed, for the threshold `date` (the wall-clock
    // now plus the lead time, as stored date text). Three kinds qualify, each with its term:
    //   - the user's own task (author, and performer or no performer): the author's term;
    //     completed (1) and cancelled (7) left out;
    //   - a task the user performs for another author, with a performer term: that term;
    //     1, 7, ready (5) and rejected (8) left out;
    //   - the same without a performer term (termBegin NULL): the author's term; 1, 7, 5, 8 out.
    // The term's begin must be at or after the threshold. Rows come in no particular order.
    static Query sql(const QDateTime &date);

    // Reads a row of sql(). uid and name are required; a NULL end (or begin) reads as `now`.
    static Result<SDLocalNotificationsTaskData> fromRow(const Row &row, const QDateTime &now);

    std::optional<qint64> id;
    QString uid;
    QString name;
    QDateTime beginDate;
    QDateTime endDate;
};

} // namespace velmora
