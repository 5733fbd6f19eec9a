/*
 * Maps User records to the "users" table. It covers the column definitions (with the phone columns
 * added at v5) and turns server objects into column values with their change counters. It also
 * reads and writes rows, looks up the account's own row, and answers the director checks by
 * comparing stored settings. updateDic handles the base's keys before User's own. decode reads
 * every User column before assigning any member, so a failed column read leaves those members
 * unchanged.
 */
#include "Core/Records/User.h"

#include "Core/Database/TableDefinition.h"
#include "Core/Log/Log.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Records/RowRead.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/CommonConstants.h"

namespace velmora {

const User::Meta &User::meta()
{
    static const Meta instance {};
    return instance;
}

QString User::Meta::databaseTableName() const
{
    return QStringLiteral("users");
}

std::optional<QString> User::Meta::roza() const
{
    return QStringLiteral("RozaEmp");
}

QString User::Meta::shortLabel() const
{
    return QStringLiteral("emps");
}

void User::Meta::createColumns(TableDefinition &t) const
{
    // Base columns come first; users add the login, the title with its counter, and the
    // current-user flag.
    EntityWithOrder::Meta::createColumns(t);
    t.column(FN_login, QStringLiteral("TEXT")).notNull();
    t.column(FN_title, QStringLiteral("TEXT")).notNull();
    t.column(FN_titleUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    t.column(FN_isCurrentUser, QStringLiteral("BOOLEAN")).notNull().defaults(0);
}

void User::Meta::alterColumns(TableDefinition &t, MIGRATION_VERSION version) const
{
    EntityWithOrder::Meta::alterColumns(t, version);
    // Phone and its counter exist only from v5 on, which is why decode reads both as possibly
    // absent.
    if (version == MIGRATION_VERSION::v5) {
        t.column(FN_phone, QStringLiteral("TEXT"));
        t.column(FN_phoneUsn, QStringLiteral("INTEGER")).notNull().defaults(0);
    }
}

Result<void> User::Meta::updateDic(Database *db, const ServerRecord *inDic, const Row *inRow,
    QVariantMap &resDic, RESULT_TYPE resType) const
{
    // A failure in the base, or in the required Login and Title fields, stops the update with that
    // error.
    if (Result<void> r = EntityWithOrder::Meta::updateDic(db, inDic, inRow, resDic, resType);
        !r.ok())
        return r;
    if (Result<void> r
        = updateField(inDic, inRow, resDic, resType, QStringLiteral("Login"), FN_login);
        !r.ok())
        return r;
    if (Result<void> r = updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_title"),
            QStringLiteral("Title"), FN_titleUsn, FN_title);
        !r.ok())
        return r;
    // The phone came later to the server's objects: its absence is no fault of the record.
    (void)updateField(inDic, inRow, resDic, resType, QStringLiteral("usn_phone"),
        QStringLiteral("Phone"), FN_phoneUsn, FN_phone);
    // An upload stops here: the title fallback and the isCurrentUser value below apply only to
    // values written locally.
    if (resType == RESULT_TYPE::UPLOAD)
        return {};

    // Applies only when the title was put into resDic and is null or empty. An insert takes the
    // login instead, if it is text; any other case removes the key so the stored title stays.
    // Example: a new colleague with Title "" and Login "a@b" is stored with the title "a@b".
    const auto title = resDic.constFind(QString(FN_title));
    if (title != resDic.constEnd() && (isNullValue(*title) || title->toString().isEmpty())) {
        const QVariant login = resDic.value(QString(FN_login));
        if (resType == RESULT_TYPE::INSERT && login.typeId() == QMetaType::QString)
            resDic.insert(QString(FN_title), login.toString());
        else
            resDic.remove(QString(FN_title));
    }

    // Whenever resDic holds a textual login, it is compared with the signed-in e-mail. If there is
    // no signed-in e-mail, the flag becomes "0"; it is stored as the text "1" or "0".
    const QVariant login = resDic.value(QString(FN_login));
    if (login.typeId() == QMetaType::QString) {
        const std::optional<QString> me = RecordHooks::currentUserEmail();
        resDic.insert(QString(FN_isCurrentUser),
            me && *me == login.toString() ? QStringLiteral("1") : QStringLiteral("0"));
    }
    return {};
}

User::User(const QString &uid, const QString &login, const QString &title)
    : Record(uid)
    , m_login(login)
    , m_title(title)
{ }

std::optional<User> User::currentUser(DbQueue &queue)
{
    // Looks up the fixed uid kUserCurrentUserUid; fetchOne decides how a missing row or an error
    // is reported.
    return fetchOne(queue, QStringLiteral("select * from users where uid = ?"),
        { QString(kUserCurrentUserUid) });
}

std::optional<User> User::currentUser()
{
    return fetchOne(
        QStringLiteral("select * from users where uid = ?"), { QString(kUserCurrentUserUid) });
}

namespace {

std::optional<QString> storedText(const SDUserDefaults &settings, const QString &key)
{
    // Anything but a string, including a missing key, counts as absent, so a stored number never
    // equals a login.
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

bool User::currentUserIsDirector(const SDUserDefaults &settings)
{
    const std::optional<QString> login = storedText(settings, QStringLiteral("Login"));
    const std::optional<QString> director = storedText(settings, QStringLiteral("emailDirector"));
    // Example: Login "x@y" and emailDirector "x@y" give true. If either key is missing or not
    // text, the answer is false.
    return login && director && *login == *director;
}

bool User::currentUserIsDirector()
{
    return currentUserIsDirector(SDUserDefaults::shared());
}

bool User::userIsDirector(const SDUserDefaults &settings)
{
    // Differs from currentUserIsDirector only in where the login comes from.
    const std::optional<QString> login = settings.login();
    const std::optional<QString> director = storedText(settings, QStringLiteral("emailDirector"));
    return login && director && *login == *director;
}

bool User::userIsDirector()
{
    return userIsDirector(SDUserDefaults::shared());
}

Result<void> User::decode(const Row &row)
{
    Result<QString> login = RowRead::text(row, FN_login);
    if (!login.ok())
        return login.error();
    Result<std::optional<QString>> title = RowRead::optionalText(row, FN_title);
    if (!title.ok())
        return title.error();
    Result<qint32> titleUsn = RowRead::int32(row, FN_titleUsn);
    if (!titleUsn.ok())
        return titleUsn.error();
    Result<bool> isCurrentUser = RowRead::boolean(row, FN_isCurrentUser);
    if (!isCurrentUser.ok())
        return isCurrentUser.error();
    Result<std::optional<QString>> phone = RowRead::optionalText(row, FN_phone);
    if (!phone.ok())
        return phone.error();
    // A row written before the phone columns existed reads with counter 0.
    Result<std::optional<qint32>> phoneUsn = RowRead::optionalInt32(row, FN_phoneUsn);
    if (!phoneUsn.ok())
        return phoneUsn.error();
    // Members are set only after every column above has been read successfully.
    m_login = *login;
    m_title = title->value_or(*login);
    m_titleUsn = *titleUsn;
    m_isCurrentUser = *isCurrentUser;
    m_phone = *phone;
    m_phoneUsn = phoneUsn->value_or(0);
    // The base decode runs last, so if it fails the User members above are already assigned.
    return EntityWithOrder::decode(row);
}

void User::encode(ColumnValues &to) const
{
    // The password is never put into the row.
    EntityWithOrder::encode(to);
    to.put(FN_login, m_login);
    to.put(FN_title, m_title);
    to.put(FN_titleUsn, m_titleUsn);
    to.put(FN_isCurrentUser, m_isCurrentUser);
    // An absent phone is written as a null QVariant.
    to.put(FN_phone, m_phone ? QVariant(*m_phone) : QVariant());
    to.put(FN_phoneUsn, m_phoneUsn);
}

} // namespace velmora
