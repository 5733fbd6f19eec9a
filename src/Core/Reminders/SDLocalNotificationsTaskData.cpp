#include "Core/Reminders/SDLocalNotificationsTaskData.h"

#include "Core/Database/Row.h"
#include "Core/Records/RowRead.h"
#include "Core/Utils/Utils.h"

namespace velmora {

namespace {

// The three kinds are disjoint (author or not; performer term present or not), so UNION ALL
// gives the rows UNION would, without sorting them to drop duplicates.
// clang-format off
constexpr QLatin1StringView kReminderSql(
    "select id, uid, name, customerTermBegin as beginDate, customerTermEnd as endDate from tasks "
    "where customerIsCurrentUser = 1 and (performerIsCurrentUser = 1 or existperformer = 0) "
    "and customerTermBegin >= ? "
    "and not (status == 1 or status == 7)"
    " UNION ALL "
    "select id, uid, name, termBegin as beginDate, termEnd as endDate from tasks "
    "where customerIsCurrentUser = 0 and performerIsCurrentUser = 1 "
    "and termBegin >= ? "
    "and not (status == 1 or status == 7 "
    "or (customerIsCurrentUser = 0 and (status == 5 or status == 8)))"
    " UNION ALL "
    "select id, uid, name, customerTermBegin as beginDate, customerTermEnd as endDate from tasks "
    "where customerIsCurrentUser = 0 and performerIsCurrentUser = 1 "
    "and termBegin is null and customerTermBegin >= ? "
    "and not (status == 1 or status == 7 "
    "or (customerIsCurrentUser = 0 and (status == 5 or status == 8)))");
// clang-format on

} // namespace

SDLocalNotificationsTaskData::Query SDLocalNotificationsTaskData::sql(const QDateTime &date)
{
    // Stored terms are "yyyy-MM-dd HH:mm:ss.zzz"; the threshold without the fraction compares
    // below every stored text of the same second, so a term beginning exactly at the threshold
    // qualifies.
    const QString threshold = Utils::getStringFromDateNonOptional(date);
    return { QString(kReminderSql), { threshold, threshold, threshold } };
}

Result<SDLocalNotificationsTaskData> SDLocalNotificationsTaskData::fromRow(
    const Row &row, const QDateTime &now)
{
    SDLocalNotificationsTaskData data;

    Result<std::optional<qint64>> id = RowRead::optionalInt64(row, FN_id);
    if (!id.ok())
        return id.error();
    data.id = *id;

    Result<QString> uid = RowRead::text(row, FN_uid);
    if (!uid.ok())
        return uid.error();
    data.uid = std::move(uid).value();

    Result<QString> name = RowRead::text(row, FN_name);
    if (!name.ok())
        return name.error();
    data.name = std::move(name).value();

    Result<std::optional<QDateTime>> begin = RowRead::optionalDate(row, FN_beginDate);
    if (!begin.ok())
        return begin.error();
    data.beginDate = begin->value_or(now);

    Result<std::optional<QDateTime>> end = RowRead::optionalDate(row, FN_endDate);
    if (!end.ok())
        return end.error();
    data.endDate = end->value_or(now);

    return data;
}

} // namespace velmora
