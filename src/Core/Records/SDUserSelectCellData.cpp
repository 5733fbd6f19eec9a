#include "Core/Records/SDUserSelectCellData.h"

#include "Core/Database/DbQueue.h"
#include "Core/Database/Row.h"
#include "Core/Log/Log.h"
#include "Core/Records/LoginList.h"
#include "Core/Records/User.h"

#include <QSet>

namespace velmora {

namespace {

// One row per employee: a user may have more than one photo row (a stored one beside a pending
// one), which would otherwise list the person twice or hide the stored photo.
const QString kEmployeeColumns = QStringLiteral(
    "emps.email as login, case when u.title is not null then u.title else emps.name end as title, "
    "UserPhotos.pathToFile as userImageFile from Employees emps "
    "left join users u on emps.email = u.login "
    "left join (select userUid, max(pathToFile) as pathToFile from UserPhotos group by userUid) "
    "UserPhotos on u.uid = UserPhotos.userUid ");

std::vector<SDUserSelectCellData> fetch(DbQueue &queue, const QString &sql, const QVariantList &args)
{
    Result<Rows> rows = queue.sync([&](Database &db) { return db.fetchAll(sql, args); });
    std::vector<SDUserSelectCellData> out;
    if (!rows.ok()) {
        VLOG_E(QStringLiteral("Employee rows could not be read: %1").arg(rows.error().detail));
        return out;
    }
    out.reserve(rows.value().size());
    for (const Row &row : rows.value())
        out.emplace_back(row);
    return out;
}

bool hasList(const std::optional<QString> &list)
{
    return list.has_value() && !list->isEmpty();
}

} // namespace

SDUserSelectCellData::SDUserSelectCellData(const Row &row)
    : login(row.text(QLatin1String(FN_login)))
    , title(row.text(QLatin1String(FN_title)))
    , userImageFile(row.optionalText(QLatin1String(FN_userImageFile)))
{
    if (!row.isNull(QLatin1String(FN_id)))
        id = row.int64(QLatin1String(FN_id));
    uid = row.optionalText(QLatin1String(FN_uid));
}

SDUserSelectCellData::SDUserSelectCellData(const User &user)
    : id(user.id())
    , uid(user.uid())
    , login(user.login())
    , title(user.title())
{ }

QString SDUserSelectCellData::memberCondition(const QString &column)
{
    return QStringLiteral("instr('..' || lower(?1) || '..', '..' || lower(%1) || '..') > 0")
        .arg(column);
}

std::pair<std::vector<SDUserSelectCellData>, std::optional<SDUserSelectCellData>>
SDUserSelectCellData::allUsersAsignToCellData(
    DbQueue &queue, const std::optional<QString> &selectedUserEmail)
{
    // One grouped count instead of a count per employee: the same order, one pass over tasks.
    const QString sql = QStringLiteral(
        "select emps.id as id, u.uid as uid, ") + kEmployeeColumns
        + QStringLiteral(
            "left join (select performerEmail, count(*) as c from tasks "
            "where customerIsCurrentUser = 1 group by performerEmail) counts "
            "on counts.performerEmail = emps.email "
            "group by emps.id order by coalesce(max(counts.c), 0) desc, emps.id");
    std::vector<SDUserSelectCellData> rows = fetch(queue, sql, {});
    std::optional<SDUserSelectCellData> chosen;
    if (selectedUserEmail) {
        for (const SDUserSelectCellData &row : rows)
            if (row.login == *selectedUserEmail)
                chosen = row;
    }
    return { std::move(rows), std::move(chosen) };
}

std::pair<std::vector<SDUserSelectCellData>, std::vector<SDUserSelectCellData>>
SDUserSelectCellData::allUsersExludeUsersEmail(
    DbQueue &queue, const std::optional<QString> &excludeEmails)
{
    const QString base = QStringLiteral("select emps.id as id, u.uid as uid, ") + kEmployeeColumns
        + QStringLiteral("where emps.isCurrentUser = 0 ");
    const QString tail = QStringLiteral("group by emps.id order by emps.id");
    std::vector<SDUserSelectCellData> all = fetch(queue, base + tail, {});
    // Only an absent list chooses everybody; the empty text is a list that names nobody, so a
    // task shared with nobody is never offered as shared with the whole organisation.
    if (!excludeEmails)
        return { all, all };
    if (excludeEmails->isEmpty())
        return { std::move(all), {} };
    std::vector<SDUserSelectCellData> chosen = fetch(queue,
        base + QStringLiteral("and ") + memberCondition(QStringLiteral("emps.email")) + u' ' + tail,
        { *excludeEmails });
    return { std::move(all), std::move(chosen) };
}

std::vector<SDUserSelectCellData> SDUserSelectCellData::allUsersExludeUsersEmails(
    DbQueue &queue, const std::optional<QString> &excludeEmails)
{
    QString sql = QStringLiteral("select u.id as id, u.uid as uid, ") + kEmployeeColumns
        + QStringLiteral("where emps.isCurrentUser = 0 ");
    QVariantList args;
    if (hasList(excludeEmails)) {
        sql += QStringLiteral("and not ") + memberCondition(QStringLiteral("emps.email")) + u' ';
        args << *excludeEmails;
    }
    return fetch(queue, sql + QStringLiteral("group by emps.id order by emps.id"), args);
}

std::vector<SDUserSelectCellData> SDUserSelectCellData::allUsersByEmails(
    DbQueue &queue, const std::optional<QString> &byEmails)
{
    if (!hasList(byEmails))
        return {};
    std::vector<SDUserSelectCellData> rows = fetch(queue,
        QStringLiteral("select u.id as id, u.uid as uid, ") + kEmployeeColumns
            + QStringLiteral("where ") + memberCondition(QStringLiteral("emps.email"))
            + QStringLiteral(" group by emps.id order by emps.id"),
        { *byEmails });

    // Entries no employee matched (by the same whole-entry, case-blind rule) may still be users.
    QSet<QString> found;
    for (const SDUserSelectCellData &row : rows)
        found.insert(row.login.toLower());
    QStringList rest;
    for (const QString &entry : LoginList::split(*byEmails))
        if (!entry.isEmpty() && !found.contains(entry.toLower()) && !rest.contains(entry))
            rest << entry;
    if (rest.isEmpty())
        return rows;
    std::vector<SDUserSelectCellData> users = fetch(queue,
        QStringLiteral("select u.id as id, u.uid as uid, u.login as login, u.title as title, "
                       "null as userImageFile from users u where ")
            + memberCondition(QStringLiteral("u.login")) + QStringLiteral(" order by u.id"),
        { LoginList::join(rest) });
    rows.insert(rows.end(), users.begin(), users.end());
    return rows;
}

std::vector<SDUserSelectCellData> SDUserSelectCellData::allUsersExludeUsersEmailTitle(
    DbQueue &queue, const std::optional<QString> &excludeEmails)
{
    if (!hasList(excludeEmails))
        return {};
    return fetch(queue,
        QStringLiteral("select emps.id as id, u.uid as uid, ") + kEmployeeColumns
            + QStringLiteral("where ") + memberCondition(QStringLiteral("emps.email"))
            + QStringLiteral(" group by emps.id order by emps.id"),
        { *excludeEmails });
}

} // namespace velmora
