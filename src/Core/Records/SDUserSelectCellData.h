#pragma once

#include "Core/Utils/Result.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velmora {

class Database;
class DbQueue;
class Row;
class User;

// One person of the organisation as pick lists and member lists show them: an employee joined
// with its users row and photo, or, for a listed login that is no employee, the users row alone.
// Read-only; the login is the row's identity everywhere.
//
// Member list texts are logins joined by "..". Membership compares whole entries, ignoring ASCII
// case, and the text is always a bound value, so "_" and "%" are plain characters and a quote
// cannot change the statement.
//
// Thread: the queries with a queue enter it synchronously (never call them inside a block), log a
// failure and give empty results; those with a `Database &` run inside the caller's block and
// return the error.
class SDUserSelectCellData
{
public:
    static constexpr const char *FN_id = "id";
    static constexpr const char *FN_uid = "uid";
    static constexpr const char *FN_login = "login";
    static constexpr const char *FN_title = "title";
    static constexpr const char *FN_userImageFile = "userImageFile";

    SDUserSelectCellData() = default;
    explicit SDUserSelectCellData(const Row &row);
    explicit SDUserSelectCellData(const User &user);

    std::optional<qint64> id;
    std::optional<QString> uid;
    QString login;
    QString title;
    // Relative to the data folder; resolved only through DataFolder.
    std::optional<QString> userImageFile;

    QString selectViewItemUid() const { return login; }
    bool operator==(const SDUserSelectCellData &) const = default;

    // Every employee, the signed-in user included, those performing most of the signed-in
    // user's tasks first (then by employee row), one row per employee; and the last row whose
    // login equals `selectedUserEmail` exactly.
    using Assignable
        = std::pair<std::vector<SDUserSelectCellData>, std::optional<SDUserSelectCellData>>;
    static Assignable allUsersAsignToCellData(
        DbQueue &queue, const std::optional<QString> &selectedUserEmail);
    static Result<Assignable> allUsersAsignToCellData(
        Database &db, const std::optional<QString> &selectedUserEmail);
    // Every employee but the signed-in user; and those of them the list names (all of them when
    // no list is given; none for the empty text). Note the name: it excludes nobody from the
    // first list.
    using Members = std::pair<std::vector<SDUserSelectCellData>, std::vector<SDUserSelectCellData>>;
    static Members allUsersExludeUsersEmail(
        DbQueue &queue, const std::optional<QString> &excludeEmails);
    static Result<Members> allUsersExludeUsersEmail(
        Database &db, const std::optional<QString> &excludeEmails);
    // Employees but the signed-in user whose e-mail the list does not name; `id` is the users
    // row id.
    static std::vector<SDUserSelectCellData> allUsersExludeUsersEmails(
        DbQueue &queue, const std::optional<QString> &excludeEmails);
    static Result<std::vector<SDUserSelectCellData>> allUsersExludeUsersEmails(
        Database &db, const std::optional<QString> &excludeEmails);
    // The people of a member list: the employees it names, then users rows for the entries no
    // employee matched (without photo). Empty for no list.
    static std::vector<SDUserSelectCellData> allUsersByEmails(
        DbQueue &queue, const std::optional<QString> &byEmails);
    // Employees (the signed-in user included) the list names; empty for no list.
    static std::vector<SDUserSelectCellData> allUsersExludeUsersEmailTitle(
        DbQueue &queue, const std::optional<QString> &excludeEmails);

    // The SQL condition "the bound list ?1 names `column`", whole entry, ASCII case ignored.
    static QString memberCondition(const QString &column);
};

} // namespace velmora
