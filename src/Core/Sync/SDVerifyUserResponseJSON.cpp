/*
 * Applies a VerifyUser reply to local state: the own user row, the employees table, the account
 * and organisation settings, the information message, the invite info and the server settings.
 * loadFromDictionary() reads the stored own user through a snapshot connection, or builds one from
 * the stored login. applyEmployees() may retitle that user before saveCurrentUser() writes it
 * through the shared queue. A database failure does not stop the run: each is logged and the first
 * one becomes the result, while settings are still applied. Names of invited users who joined
 * collect in a process-wide list guarded by a mutex.
 */
#include "Core/Sync/SDVerifyUserResponseJSON.h"

#include "Core/Database/DbQueue.h"
#include "Core/Database/DbSnapshotReader.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/BoundedJson.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Utils/Utils.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <mutex>
#include <vector>

namespace velmora {

namespace {

using K = SETTINGS_KEY;

// The fixed uid of the own user row, used both to read it and to insert it.
QString currentUserUid()
{
    return QStringLiteral("current_user");
}

// Shared by every response object; every read, take and append locks the mutex.
struct InvitedNames
{
    std::mutex mutex;
    QStringList names;
};

InvitedNames &invitedNames()
{
    // A function-local static, created on first use; C++ makes its initialisation thread-safe.
    static InvitedNames instance;
    return instance;
}

// Only JSON strings count. A number or null gives none, so an employee with "email": 5 is skipped.
std::optional<QString> textValueOf(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A missing or non-string value yields an invalid QVariant rather than leaving the key out, so
// setDic receives every key.
QVariant textOrRemove(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? QVariant(value.toString()) : QVariant();
}

QVariant int64OrRemove(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return QVariant();
    // A fraction is cut to its integer; a number outside the 64-bit range (casting it would be
    // undefined) is no usable value at all.
    const double number = value.toDouble();
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // A NaN fails both comparisons and is dropped, and so is 1e19. 3.7 is not a whole number, so
    // toInteger returns its default, the cast value 3.
    if (!(number >= -kLimit && number < kLimit))
        return QVariant();
    return QVariant(value.toInteger(static_cast<qint64>(number)));
}

} // namespace

SDVerifyUserResponseJSON::SDVerifyUserResponseJSON(SDSoapContext context)
    : m_context(std::move(context))
{
}

QStringList SDVerifyUserResponseJSON::successInvitedUserNames()
{
    InvitedNames &s = invitedNames();
    std::lock_guard lock(s.mutex);
    return s.names;
}

// Copy and clear happen under one lock, so two takers never both get the same name.
QStringList SDVerifyUserResponseJSON::takeSuccessInvitedUserNames()
{
    InvitedNames &s = invitedNames();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.names, QStringList());
}

void SDVerifyUserResponseJSON::appendSuccessInvitedUserName(const QString &name)
{
    InvitedNames &s = invitedNames();
    std::lock_guard lock(s.mutex);
    s.names.append(name);
}

// Only the first failure of a run is kept (a Database-kind error with the generic sync text);
// later ones are only logged.
void SDVerifyUserResponseJSON::noteDatabaseFailure(const QString &what)
{
    VLOG_E(QStringLiteral("VerifyUser: ") + what);
    if (!m_failure) {
        m_failure = Error::inDomain(Error::Kind::Database, SDSoapRequestErrorDomain,
                                    SDSoapRequestError::kLocalFailureCode,
                                    SDLocalization::localizedStringForKey(
                                        QStringLiteral("STR_Sync_server_error")));
    }
}

Result<void> SDVerifyUserResponseJSON::loadFromDictionary(const SDSoapRequestJSON &,
                                                          const QByteArray &data)
{
    const QJsonDocument document = BoundedJson::document(data);
    // An unparsable body or a non-object reply counts as success with nothing applied.
    if (!document.isObject())
        return {};
    const QJsonObject reply = document.object();
    // Cleared so that a parser used for a second reply does not return the first run's failure.
    m_failure.reset();

    DbQueue *queue = m_context.queue();
    bool databaseUsable = queue != nullptr;
    std::optional<CurrentUser> user;
    // What is stored is read through a connection of the reply's own: every run applies this
    // reply, and at a launch the screens' first reads hold the shared queue for most of a
    // second. Only a change to store waits for it.
    DbSnapshotReader reader;
    // read points into the local reader and is valid only inside this call.
    DbQueue *read = queue ? &reader.queueFor(*queue) : nullptr;
    // Without a queue the user and employees are skipped, but settings, message and invite are
    // still applied below.
    if (!queue) {
        noteDatabaseFailure(QStringLiteral("no database"));
    } else {
        const Result<std::optional<Row>> fetched = read->sync([](Database &db) {
            return db.fetchOne(QStringLiteral("select * from users where uid = ?"),
                               {currentUserUid()});
        });
        if (!fetched.ok()) {
            noteDatabaseFailure(QStringLiteral("reading the own user failed: ")
                                + fetched.error().detail);
            databaseUsable = false;
        } else if (const std::optional<Row> &row = fetched.value()) {
            CurrentUser found;
            found.existed = true;
            found.login = row->text(QStringLiteral("login"));
            // A null title falls back to the login.
            found.title = row->optionalText(QStringLiteral("title")).value_or(found.login);
            // A non-zero counter marks a local rename that has not been sent yet.
            found.titleUsn = row->int64(QStringLiteral("titleUsn"));
            user = found;
        }
    }
    // An early return here also skips the settings, the message and the invite info, not only the
    // database work.
    if (databaseUsable && !user) {
        const QVariant login = m_context.userDefaults().value(K::Login);
        // Nobody to attach the organisation to: the reply is taken as it is, nothing applied.
        if (login.typeId() != QMetaType::QString || login.toString().isEmpty())
            return {};
        CurrentUser made;
        made.login = login.toString();
        made.title = made.login;
        made.save = true;
        user = made;
    }

    // Employees are applied before the user is saved, so a new title taken from the list is
    // written in the same save.
    if (databaseUsable && reply.contains(QLatin1StringView("employees")))
        applyEmployees(reply.value(QLatin1StringView("employees")), *user, *read);
    if (databaseUsable)
        saveCurrentUser(*user);

    // These run even after a database failure, so a reply that returns an error has still stored
    // its settings.
    applySettings(reply);
    applyInformationMessage(reply.value(QLatin1StringView("offer_info")));

    const QJsonValue invite = reply.value(QLatin1StringView("invite_info"));
    if (invite.isObject() && m_context.inviteInfo)
        m_context.inviteInfo(invite.toObject());
    const QJsonValue settings = reply.value(QLatin1StringView("settings"));
    if (settings.isObject())
        m_context.settings().update(settings.toObject());

    // The first database failure is returned only after everything else has been applied.
    if (m_failure)
        return *m_failure;
    return {};
}

// Replaces the employees table with the reply's list, but only when it differs from what is
// stored. It updates the own user's title from the matching entry and records invitations the
// server reports as accepted.
void SDVerifyUserResponseJSON::applyEmployees(
    const QJsonValue &employees, CurrentUser &user, DbQueue &read)
{
    struct Stored
    {
        QString name;
        bool isCurrentUser = false;
    };
    struct Fresh
    {
        QString email;
        QString name;
        bool isCurrentUser = false;
        std::optional<QString> phone;
    };

    // A single object is taken as a one-element list; any other value gives an empty list.
    QJsonArray list;
    if (employees.isArray())
        list = employees.toArray();
    else if (employees.isObject())
        list.append(employees);

    const Result<Rows> rows = read.sync(
        [](Database &db) { return db.fetchAll(QStringLiteral("select * from employees")); });
    if (!rows.ok()) {
        noteDatabaseFailure(QStringLiteral("reading the employees failed: ")
                            + rows.error().detail);
        return;
    }
    // Keyed by email, so rows that share an email collapse into the last one read.
    QHash<QString, Stored> stored;
    for (const Row &row : rows.value())
        stored.insert(row.text(QStringLiteral("email")),
                      Stored{row.text(QStringLiteral("name")),
                             row.boolean(QStringLiteral("isCurrentUser"))});

    SDUserDefaults &defaults = m_context.userDefaults();
    // The stored invitations are a string holding each email wrapped in commas, as ",email,".
    std::optional<QString> invited = defaults.stringValue(K::invitedUsers);
    std::vector<Fresh> fresh;
    bool changeFound = false;
    for (const QJsonValue &element : list) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const std::optional<QString> email = textValueOf(object.value(QLatin1StringView("email")));
        if (!email)
            continue;
        Fresh employee;
        employee.email = *email;
        // The name falls back to the email.
        employee.name = textValueOf(object.value(QLatin1StringView("name"))).value_or(*email);
        employee.phone = textValueOf(object.value(QLatin1StringView("phone")));
        employee.isCurrentUser = employee.email == user.login;

        const QString entry = QLatin1Char(',') + employee.email + QLatin1Char(',');
        // When the server sends invite "0" for an email in that string, every copy of its entry is
        // removed, the string is saved, and the name joins the accepted-invitation list.
        if (textValueOf(object.value(QLatin1StringView("invite"))) == QStringLiteral("0") && invited
            && !invited->isEmpty() && invited->contains(entry)) {
            invited->remove(entry);
            defaults.setValue(*invited, K::invitedUsers);
            appendSuccessInvitedUserName(employee.name);
        }

        // Each unchanged employee is removed from the stored map; the first new or different one
        // ends the comparison. A duplicate email in the reply is not found a second time, so it
        // counts as a change.
        if (!changeFound) {
            const auto old = stored.constFind(employee.email);
            if (old != stored.constEnd() && old->name == employee.name
                && old->isCurrentUser == employee.isCurrentUser)
                stored.erase(old);
            else
                changeFound = true;
        }

        // A local rename still waiting to be sent wins over the server's list.
        if (employee.isCurrentUser && !(user.existed && user.titleUsn != 0)
            && (user.title != employee.name || !user.existed)) {
            // The title is taken when the user row is new, or when it exists with no unsent rename
            // and a different title; save makes saveCurrentUser() write it.
            user.title = employee.name;
            user.save = true;
        }
        fresh.push_back(std::move(employee));
    }

    // Leftovers in the map mean employees the server dropped. Stored {a, b} with reply {a} leaves
    // {b}, which is a change; an identical reply empties the map, which is no change. An empty
    // reply never counts, so it never clears the table.
    const bool changed = changeFound || (!stored.isEmpty() && !fresh.empty());
    if (!changed)
        return;
    // Writes go through the shared queue in one transaction, not through the snapshot reader; the
    // first failed statement returns its error at once.
    const Result<void> replaced = m_context.queue()->inTransaction([&](Database &db) -> Result<void> {
        if (Result<void> cleared = db.execute(QStringLiteral("delete from employees"));
            !cleared.ok())
            return cleared;
        for (const Fresh &employee : fresh) {
            Result<void> inserted = db.execute(
                QStringLiteral("insert into employees (email, name, isCurrentUser, phone) "
                               "values (?, ?, ?, ?)"),
                {employee.email, employee.name, employee.isCurrentUser ? 1 : 0,
                 employee.phone ? QVariant(*employee.phone) : QVariant()});
            if (!inserted.ok())
                return inserted;
        }
        return {};
    });
    if (!replaced.ok()) {
        noteDatabaseFailure(QStringLiteral("replacing the employees failed, the old list stays: ")
                            + replaced.error().detail);
        return;
    }
    // The navigator is refreshed only after a successful replacement.
    if (m_context.updateNavigator)
        m_context.updateNavigator();
}

// Writes nothing unless save is set. An existing row only gets its title updated; a new row is
// inserted with usn 1, a zero title counter and the current-user flag set.
void SDVerifyUserResponseJSON::saveCurrentUser(const CurrentUser &user)
{
    if (!user.save)
        return;
    DbQueue &queue = *m_context.queue();
    const Result<void> saved = queue.sync([&](Database &db) {
        // A rename made here since the row was read (its counter no longer 0) is waiting to be
        // sent, and wins over the server's name as it would have had it been read.
        if (user.existed)
            return db.execute(QStringLiteral("update users set title = ? where uid = ? "
                                             "and coalesce(titleUsn, 0) = 0"),
                {user.title, currentUserUid()});
        return db.execute(QStringLiteral("insert into users (usn, uid, login, title, titleUsn, "
                                         "isCurrentUser) values (1, ?, ?, ?, 0, 1)"),
                          {currentUserUid(), user.login, user.title});
    });
    if (!saved.ok())
        noteDatabaseFailure(QStringLiteral("saving the own user failed: ") + saved.error().detail);
}

// Every key is written on each run; a missing value is written as an invalid QVariant.
void SDVerifyUserResponseJSON::applySettings(const QJsonObject &reply)
{
    SettingsDic dic;
    const QJsonValue userId = reply.value(QLatin1StringView("userid"));
    // Kept as the server sends it, a number or a text.
    dic.insert(K::userID,
               userId.isString() || userId.isDouble() ? userId.toVariant() : QVariant());
    dic.insert(K::countBytes, int64OrRemove(reply, QLatin1StringView("count_bytes")));
    dic.insert(K::availableBytes, int64OrRemove(reply, QLatin1StringView("available_bytes")));

    // A missing or non-object org_info gives an empty object, so all four organisation keys get
    // invalid values.
    const QJsonObject org = reply.value(QLatin1StringView("org_info")).toObject();
    dic.insert(K::nameOrg, textOrRemove(org, QLatin1StringView("name_org")));
    dic.insert(K::emailDirector, textOrRemove(org, QLatin1StringView("email_director")));
    dic.insert(K::nameDirector, textOrRemove(org, QLatin1StringView("name_director")));
    dic.insert(K::strUsnFoto, textOrRemove(org, QLatin1StringView("str_usn_foto")));
    m_context.userDefaults().setDic(dic);
}

void SDVerifyUserResponseJSON::applyInformationMessage(const QJsonValue &offer)
{
    if (!offer.isObject())
        return;
    const QJsonObject o = offer.toObject();
    // The variant of the interface language, else the English one.
    const QString language = SDLocalization::currentLocale().left(2).toLower();
    auto variant = [&o, &language](const QString &field) -> std::optional<QString> {
        for (const QString &code : { language, QStringLiteral("en") }) {
            const QJsonValue value = o.value(field + QLatin1Char('_') + code);
            if (value.isString() && !value.toString().trimmed().isEmpty())
                return value.toString();
        }
        return std::nullopt;
    };
    const std::optional<QString> text = variant(QStringLiteral("text"));
    const std::optional<QString> link = variant(QStringLiteral("link"));
    const QJsonValue beginValue = o.value(QLatin1StringView("date_begin"));
    const QJsonValue endValue = o.value(QLatin1StringView("date_end"));
    const std::optional<QDateTime> begin
        = beginValue.isString() ? Utils::serverDate(beginValue.toString()) : std::nullopt;
    const std::optional<QDateTime> end
        = endValue.isString() ? Utils::serverDate(endValue.toString()) : std::nullopt;
    // A message needs text and a begin date; the link and the end date are optional.
    if (!text || !begin)
        return;
    SDUserDefaults &settings = m_context.userDefaults();
    // The same message again (its begin date is its identity) keeps the user's dismissal; its
    // text follows the interface language, which may have changed since it was stored.
    if (settings.dateValue(K::offerDateBegin) == begin) {
        // With the same text and link there is nothing to write and no refresh.
        if (settings.stringValue(K::offerTextRu) == text && settings.stringValue(K::offerLink) == link)
            return;
        SettingsDic dic;
        dic.insert(K::offerTextRu, *text);
        dic.insert(K::offerLink, link ? QVariant(*link) : QVariant());
        settings.setDic(dic);
        if (m_context.updateNavigator)
            m_context.updateNavigator();
        return;
    }
    // A new message clears the hide flag, so dismissing an earlier message does not hide this one.
    SettingsDic dic;
    dic.insert(K::offerTextRu, *text);
    dic.insert(K::offerLink, link ? QVariant(*link) : QVariant());
    dic.insert(K::offerDateBegin, *begin);
    dic.insert(K::offerDateEnd, end ? QVariant(*end) : QVariant());
    dic.insert(K::offerHide, QVariant());
    settings.setDic(dic);
    VLOG_I(QStringLiteral("a new information message arrived"));
    // The navigator shows it with its next refresh.
    if (m_context.updateNavigator)
        m_context.updateNavigator();
}

} // namespace velmora
