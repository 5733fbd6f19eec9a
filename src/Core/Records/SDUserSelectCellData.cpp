/*
 * Reads the organisation's people for pick lists and member lists. Every employee query shares one
 * column fragment (login, the user's title or else the employee's name, and the photo path) and
 * ends grouped by employee row. Membership filters use memberCondition, with the whole list bound
 * as ?1. Each Database variant returns its read error. Its DbQueue twin runs it in one synchronous
 * block, and orEmpty turns a failure into a logged, empty result.
 */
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

// Builds one cell per row through the Row constructor. A failed read is returned as it stands, and
// nothing partial comes back.
Result<std::vector<SDUserSelectCellData>> fetch(
    Database &db, const QString &sql, const QVariantList &args)
{
    Result<Rows> rows = db.fetchAll(sql, args);
    if (!rows.ok())
        return rows.error();
    std::vector<SDUserSelectCellData> out;
    out.reserve(rows.value().size());
    for (const Row &row : rows.value())
        out.emplace_back(row);
    return out;
}

// Used by the methods that have no Database variant. It runs the read in its own block, and a
// failure gives an empty vector after the error is logged.
std::vector<SDUserSelectCellData> fetch(DbQueue &queue, const QString &sql, const QVariantList &args)
{
    Result<std::vector<SDUserSelectCellData>> rows
        = queue.sync([&](Database &db) { return fetch(db, sql, args); });
    if (!rows.ok()) {
        VLOG_E(QStringLiteral("Employee rows could not be read: %1").arg(rows.error().detail));
        return {};
    }
    return std::move(rows.value());
}

// A read of a queue's block, or empty (logged) when it failed.
template <typename T>
T orEmpty(Result<T> read)
{
    if (!read.ok()) {
        VLOG_E(QStringLiteral("Employee rows could not be read: %1").arg(read.error().detail));
        return T();
    }
    return std::move(read.value());
}

// An absent list and the empty text both count as no list here.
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
    // The id and uid come from left-joined or users-only columns, so they stay absent when the
    // query yields NULL, for example an employee without a users row.
    if (!row.isNull(QLatin1String(FN_id)))
        id = row.int64(QLatin1String(FN_id));
    uid = row.optionalText(QLatin1String(FN_uid));
}

// The photo path stays absent, because a User carries none.
SDUserSelectCellData::SDUserSelectCellData(const User &user)
    : id(user.id())
    , uid(user.uid())
    , login(user.login())
    , title(user.title())
{ }

// Both the list and the value are wrapped in "..", so only whole entries match. For example, the
// list "a@x..B@y" becomes "..a@x..b@y..". Then "b@y" finds "..b@y..", but "a" looks for "..a..",
// which is not there. The column name is pasted into the text, while the list stays bound.
QString SDUserSelectCellData::memberCondition(const QString &column)
{
    return QStringLiteral("instr('..' || lower(?1) || '..', '..' || lower(%1) || '..') > 0")
        .arg(column);
}

SDUserSelectCellData::Assignable SDUserSelectCellData::allUsersAsignToCellData(
    DbQueue &queue, const std::optional<QString> &selectedUserEmail)
{
    return orEmpty(queue.sync(
        [&](Database &db) { return allUsersAsignToCellData(db, selectedUserEmail); }));
}

// A tie in task count falls back to the employee id. An employee performing none of the tasks gets
// a count of 0 through coalesce.
Result<SDUserSelectCellData::Assignable> SDUserSelectCellData::allUsersAsignToCellData(
    Database &db, const std::optional<QString> &selectedUserEmail)
{
    // One grouped count instead of a count per employee: the same order, one pass over tasks.
    const QString sql = QStringLiteral(
        "select emps.id as id, u.uid as uid, ") + kEmployeeColumns
        + QStringLiteral(
            "left join (select performerEmail, count(*) as c from tasks "
            "where customerIsCurrentUser = 1 group by performerEmail) counts "
            "on counts.performerEmail = emps.email "
            "group by emps.id order by coalesce(max(counts.c), 0) desc, emps.id");
    Result<std::vector<SDUserSelectCellData>> rows = fetch(db, sql, {});
    if (!rows.ok())
        return rows.error();
    std::optional<SDUserSelectCellData> chosen;
    // This compare is case-sensitive, unlike the SQL membership, so "A@x" does not pick a row
    // whose login is "a@x".
    if (selectedUserEmail) {
        for (const SDUserSelectCellData &row : rows.value())
            if (row.login == *selectedUserEmail)
                chosen = row;
    }
    return Assignable { std::move(rows.value()), std::move(chosen) };
}

SDUserSelectCellData::Members SDUserSelectCellData::allUsersExludeUsersEmail(
    DbQueue &queue, const std::optional<QString> &excludeEmails)
{
    return orEmpty(
        queue.sync([&](Database &db) { return allUsersExludeUsersEmail(db, excludeEmails); }));
}

Result<SDUserSelectCellData::Members> SDUserSelectCellData::allUsersExludeUsersEmail(
    Database &db, const std::optional<QString> &excludeEmails)
{
    // The base and tail are kept apart so that the second read can put the membership condition
    // between them.
    const QString base = QStringLiteral("select emps.id as id, u.uid as uid, ") + kEmployeeColumns
        + QStringLiteral("where emps.isCurrentUser = 0 ");
    const QString tail = QStringLiteral("group by emps.id order by emps.id");
    Result<std::vector<SDUserSelectCellData>> all = fetch(db, base + tail, {});
    if (!all.ok())
        return all.error();
    // Only an absent list chooses everybody; the empty text is a list that names nobody, so a
    // task shared with nobody is never offered as shared with the whole organisation.
    if (!excludeEmails)
        return Members { all.value(), all.value() };
    // The empty text skips the second query and gives an empty chosen list.
    if (excludeEmails->isEmpty())
        return Members { std::move(all.value()), {} };
    // The chosen rows are a second read in the same block, filtered by the same employee
    // conditions plus membership.
    Result<std::vector<SDUserSelectCellData>> chosen = fetch(db,
        base + QStringLiteral("and ") + memberCondition(QStringLiteral("emps.email")) + u' ' + tail,
        { *excludeEmails });
    if (!chosen.ok())
        return chosen.error();
    return Members { std::move(all.value()), std::move(chosen.value()) };
}

std::vector<SDUserSelectCellData> SDUserSelectCellData::allUsersExludeUsersEmails(
    DbQueue &queue, const std::optional<QString> &excludeEmails)
{
    return orEmpty(
        queue.sync([&](Database &db) { return allUsersExludeUsersEmails(db, excludeEmails); }));
}

Result<std::vector<SDUserSelectCellData>> SDUserSelectCellData::allUsersExludeUsersEmails(
    Database &db, const std::optional<QString> &excludeEmails)
{
    // Here the id is the users row's id, so an employee without a users row has no id, although
    // the grouping is still by employee.
    QString sql = QStringLiteral("select u.id as id, u.uid as uid, ") + kEmployeeColumns
        + QStringLiteral("where emps.isCurrentUser = 0 ");
    QVariantList args;
    // With a list, "not" turns membership into exclusion. An absent or empty list excludes nobody,
    // and no argument is bound.
    if (hasList(excludeEmails)) {
        sql += QStringLiteral("and not ") + memberCondition(QStringLiteral("emps.email")) + u' ';
        args << *excludeEmails;
    }
    return fetch(db, sql + QStringLiteral("group by emps.id order by emps.id"), args);
}

std::vector<SDUserSelectCellData> SDUserSelectCellData::allUsersByEmails(
    DbQueue &queue, const std::optional<QString> &byEmails)
{
    // No list means no query at all.
    if (!hasList(byEmails))
        return {};
    std::vector<SDUserSelectCellData> rows = fetch(queue,
        QStringLiteral("select u.id as id, u.uid as uid, ") + kEmployeeColumns
            + QStringLiteral("where ") + memberCondition(QStringLiteral("emps.email"))
            + QStringLiteral(" group by emps.id order by emps.id"),
        { *byEmails });

    // Entries no employee matched (by the same whole-entry, case-blind rule) may still be users.
    QSet<QString> found;
    // Matched logins are kept lower-cased, so an entry that differs from an employee's login only
    // in case is not looked up again.
    for (const SDUserSelectCellData &row : rows)
        found.insert(row.login.toLower());
    QStringList rest;
    // An entry is looked up again only if it is not empty and matched no employee; an exact repeat
    // is kept once. For example, "a@x..c@z..c@z", where a@x is an employee, leaves only c@z.
    for (const QString &entry : LoginList::split(*byEmails))
        if (!entry.isEmpty() && !found.contains(entry.toLower()) && !rest.contains(entry))
            rest << entry;
    // If every entry matched an employee, the users table is not read.
    if (rest.isEmpty())
        return rows;
    // The users rows come after the employees, in users id order, with no photo.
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
    // Unlike the method above, there is no isCurrentUser filter, so the signed-in user appears if
    // the list names them, and the ids are employee ids.
    return fetch(queue,
        QStringLiteral("select emps.id as id, u.uid as uid, ") + kEmployeeColumns
            + QStringLiteral("where ") + memberCondition(QStringLiteral("emps.email"))
            + QStringLiteral(" group by emps.id order by emps.id"),
        { *excludeEmails });
}

} // namespace velmora
