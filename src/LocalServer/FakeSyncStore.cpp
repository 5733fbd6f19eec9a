/*
 * An in-memory model of the sync service for stateful tests. It keeps accounts by lower-case
 * login, sessions by uid, and per account records by kind and uid, plus file and photo blobs.
 * handle() sends a decoded request to the handler for its action. The handler changes the model
 * through merge(), remove() and mergeSettings(), and answers with a change document of lists per
 * kind. Two counters order everything: m_usn versions records, and m_order stamps each change and
 * is the str_order that sessions acknowledge. noteChange() queues changes for
 * takeRealTimeNotices().
 */
#include "LocalServer/FakeSyncStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace velmora::test {

namespace {

using Lists = QMap<QString, QMap<QString, QJsonArray>>; // entity key -> list key -> elements
using Groups = QHash<QString, QStringList>; // counter key -> value keys

// Records carry "UID" and "usn" at their top level, while removal and verification lists name
// records by a lower-case "uid" (see uidOf).
const QString kUid = QStringLiteral("UID");
const QString kUsn = QStringLiteral("usn");
const QString kSession = QStringLiteral("str_uid_session");
const QString kErrorCode = QStringLiteral("error_code");

// The record kinds putAll() expects as arrays in its body, merged in this order; blobs ("files")
// are not among them.
const QStringList &recordKinds()
{
    static const QStringList kinds = {
        QStringLiteral("tasks"),
        QStringLiteral("emps"),
        QStringLiteral("tags"),
        QStringLiteral("markers"),
        QStringLiteral("boards"),
        QStringLiteral("cards"),
        QStringLiteral("card_msgs"),
        QStringLiteral("card_files"),
        QStringLiteral("prjs"),
        QStringLiteral("task_msgs"),
        QStringLiteral("task_files"),
    };
    return kinds;
}

using KeyMap = QList<std::pair<QString, QString>>;

// Removal list of a PutAll body → kind it removes from. putAll walks these only after every record
// is merged, so a record sent and removed in one request ends removed; projects_to_remove maps to
// the kind "prjs".
const KeyMap &putAllRemovals()
{
    static const KeyMap map = {
        { QStringLiteral("task_files_to_remove"), QStringLiteral("task_files") },
        { QStringLiteral("task_msgs_to_remove"), QStringLiteral("task_msgs") },
        { QStringLiteral("card_files_to_remove"), QStringLiteral("card_files") },
        { QStringLiteral("card_msgs_to_remove"), QStringLiteral("card_msgs") },
        { QStringLiteral("boards_to_remove"), QStringLiteral("boards") },
        { QStringLiteral("cards_to_remove"), QStringLiteral("cards") },
        { QStringLiteral("tasks_to_remove"), QStringLiteral("tasks") },
        { QStringLiteral("projects_to_remove"), QStringLiteral("prjs") },
        { QStringLiteral("tags_to_remove"), QStringLiteral("tags") },
        { QStringLiteral("markers_to_remove"), QStringLiteral("markers") },
    };
    return map;
}

// The same for ProcessAll's rem_ lists. rem_files names blobs rather than records, which remove()
// deletes outright instead of leaving a tombstone.
const KeyMap &processAllRemovals()
{
    static const KeyMap map = {
        { QStringLiteral("rem_task_files"), QStringLiteral("task_files") },
        { QStringLiteral("rem_files"), QStringLiteral("files") },
        { QStringLiteral("rem_tasks"), QStringLiteral("tasks") },
        { QStringLiteral("rem_task_msgs"), QStringLiteral("task_msgs") },
        { QStringLiteral("rem_card_msgs"), QStringLiteral("card_msgs") },
        { QStringLiteral("rem_card_files"), QStringLiteral("card_files") },
        { QStringLiteral("rem_boards"), QStringLiteral("boards") },
        { QStringLiteral("rem_cards"), QStringLiteral("cards") },
        { QStringLiteral("rem_prjs"), QStringLiteral("prjs") },
        { QStringLiteral("rem_tags"), QStringLiteral("tags") },
        { QStringLiteral("rem_markers"), QStringLiteral("markers") },
    };
    return map;
}

// ProcessAll's lists of what the client holds (uid and usn) per kind; each list that is present is
// compared with the store's table of that kind.
const KeyMap &verificationLists()
{
    static const KeyMap map = {
        { QStringLiteral("ver_tasks"), QStringLiteral("tasks") },
        { QStringLiteral("ver_emps"), QStringLiteral("emps") },
        { QStringLiteral("ver_tags"), QStringLiteral("tags") },
        { QStringLiteral("ver_markers"), QStringLiteral("markers") },
        { QStringLiteral("ver_boards"), QStringLiteral("boards") },
        { QStringLiteral("ver_cards"), QStringLiteral("cards") },
        { QStringLiteral("ver_card_msgs"), QStringLiteral("card_msgs") },
        { QStringLiteral("ver_card_files"), QStringLiteral("card_files") },
        { QStringLiteral("ver_prjs"), QStringLiteral("prjs") },
        { QStringLiteral("ver_task_msgs"), QStringLiteral("task_msgs") },
        { QStringLiteral("ver_task_files"), QStringLiteral("task_files") },
    };
    return map;
}

// Groups in which each counter guards exactly one value key, converting the Latin-1 literals to
// QString.
Groups single(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    Groups g;
    for (const auto &[counter, value] : pairs)
        g.insert(QString::fromLatin1(counter), { QString::fromLatin1(value) });
    return g;
}

// Union of two group maps; for a counter both have, QHash::insert(other) keeps b's keys.
Groups joined(Groups a, const Groups &b)
{
    a.insert(b);
    return a;
}

// Which value keys each counter guards, per kind, as the client's record key maps pair them.
// Counters not listed here guard the value key whose lower-case name follows "usn_".
const QHash<QString, Groups> &fieldGroups()
{
    // Built once on first use by an immediately invoked lambda. The shared sets nest (named inside
    // tree inside grouping) and are copied into each kind's map.
    static const QHash<QString, Groups> groups = [] {
        const Groups named = single({ { "usn_order", "Order" }, { "usn_name", "Name" } });
        const Groups tree = joined(named,
            single({ { "usn_uid_parent", "UIDParent" }, { "usn_collapsed", "Collapsed" },
                { "usn_comment", "Comment" } }));
        const Groups grouping = joined(tree,
            single({ { "usn_favorite", "Favorite" }, { "usn_group", "Group" },
                { "usn_show", "Show" } }));
        // Tasks extend the tree groups. The two term counters and the series counter each guard
        // several keys, so they are inserted below rather than through single().
        Groups tasks = joined(tree,
            single({
                { "usn_status", "Status" },
                { "usn_email_performer", "EmailPerformer" },
                { "usn_categories", "Categories" },
                { "usn_order_new", "OrderNew" },
                { "usn_uid_project", "UidProject" },
                { "usn_uid_marker", "UidMarker" },
                { "usn_readed", "Readed" },
                { "usn_focus", "Focus" },
                { "usn_performerreaded", "PerformerReaded" },
                { "usn_customer_order", "OrderCustomer" },
                { "usn_contacts", "Contacts" },
                { "usn_createtime", "CreateTime" },
                { "usn_performtime", "PerformTime" },
                { "usn_completetime", "CompleteTime" },
                { "usn_inworktime", "InWorkTime" },
                { "usn_time", "Time" },
                { "usn_plan", "Plan" },
                { "usn_list_members", "Emails" },
                { "usn_checklist", "CheckList" },
            }));
        tasks.insert(
            QStringLiteral("usn_term"), { QStringLiteral("TermBegin"), QStringLiteral("TermEnd") });
        tasks.insert(QStringLiteral("usn_customer_term"),
            { QStringLiteral("TermBeginCustomer"), QStringLiteral("TermEndCustomer") });
        QStringList series;
        for (const char *key : { "SeriesType", "SeriesAfterType", "SeriesAfterCount",
                 "SeriesWeekCount", "SeriesWeekMon", "SeriesWeekTue", "SeriesWeekWed",
                 "SeriesWeekThu", "SeriesWeekFri", "SeriesWeekSat", "SeriesWeekSun",
                 "SeriesMonthType", "SeriesMonthCount", "SeriesMonthDay", "SeriesMonthWeekType",
                 "SeriesMonthDayOfWeek", "SeriesYearType", "SeriesYearMonth", "SeriesYearMonthDay",
                 "SeriesYearWeekType", "SeriesYearDayOfWeek", "SeriesEnd" })
            series.append(QString::fromLatin1(key));
        tasks.insert(QStringLiteral("usn_series"), series);

        // Task and card messages share these groups, and task and card file links share the next
        // ones. In file links usn_name guards FileName, not Name.
        const Groups messages = single({ { "usn_msg", "Msg" }, { "usn_deleted", "Deleted" } });
        const Groups fileLinks = single({ { "usn_order", "Order" }, { "usn_name", "FileName" },
            { "usn_size", "FileSize" }, { "usn_version", "FileVersion" } });
        // Cards guard OrderNew with usn_order, where the named kinds guard Order.
        Groups cards = single({ { "usn_name", "Name" }, { "usn_comment", "Comment" },
            { "usn_board", "Board" }, { "usn_stage", "Stage" }, { "usn_cost", "Cost" },
            { "usn_user", "User" }, { "usn_datemove", "DateMove" }, { "usn_order", "OrderNew" } });
        cards.insert(QStringLiteral("usn_cover"),
            { QStringLiteral("CoverFile"), QStringLiteral("CoverColor"),
                QStringLiteral("CoverSizeX"), QStringLiteral("CoverSizeY") });

        // A kind missing from this table, or a counter missing from its kind, falls back to the
        // naming rule in guardedKeys().
        return QHash<QString, Groups> {
            { QStringLiteral("tasks"), tasks },
            { QStringLiteral("emps"),
                single({ { "usn_order", "Order" }, { "usn_title", "Title" },
                    { "usn_phone", "Phone" } }) },
            { QStringLiteral("prjs"),
                joined(grouping,
                    single({ { "usn_list_members", "Emails" }, { "usn_quiet", "Quiet" },
                        { "usn_isclosed", "IsClosed" } })) },
            { QStringLiteral("tags"),
                joined(grouping, single({ { "usn_backcolor", "BackColor" } })) },
            { QStringLiteral("markers"),
                joined(named,
                    single({ { "usn_uppercase", "Uppercase" }, { "usn_backcolor", "Backcolor" },
                        { "usn_forecolor", "Forecolor" } })) },
            { QStringLiteral("task_msgs"), messages },
            { QStringLiteral("card_msgs"), messages },
            { QStringLiteral("boards"),
                single({ { "usn_name", "Name" }, { "usn_uid_parent", "UIDParent" },
                    { "usn_publiclinkstatus", "PublicLinkStatus" },
                    { "usn_collapsed", "Collapsed" }, { "usn_admins", "Admins" },
                    { "usn_favorite", "Favorite" }, { "usn_showdate", "ShowDate" },
                    { "usn_reads", "Reads" }, { "usn_color", "Color" }, { "usn_writes", "Writes" },
                    { "usn_order", "OrderNew" }, { "usn_stages", "Stages" } }) },
            { QStringLiteral("cards"), cards },
            { QStringLiteral("task_files"), fileLinks },
            { QStringLiteral("card_files"), fileLinks },
        };
    }();
    return groups;
}

// A value left out and the empty text are one value: the client leaves empty values out.
// The service's texts of a date that is not set, per date key it guards with a counter: the
// begin of a term has its own, every other date the end's.
const QString kNotSetBegin = QStringLiteral("01.01.1900 00:00:00");
const QString kNotSetEnd = QStringLiteral("01.01.9000 23:59:59");

// Example: tasks/TermBegin gets the begin text, and tasks/CompleteTime or cards/DateMove get the
// end text. tasks/Name gets nothing, so storedValue() stores it as the empty text.
std::optional<QString> notSetText(const QString &kind, const QString &key)
{
    static const QHash<QString, QStringList> endKeys {
        { QStringLiteral("tasks"),
            { QStringLiteral("TermEnd"), QStringLiteral("TermEndCustomer"),
                QStringLiteral("CreateTime"), QStringLiteral("PerformTime"),
                QStringLiteral("CompleteTime"), QStringLiteral("InWorkTime") } },
        { QStringLiteral("cards"), { QStringLiteral("DateMove") } },
    };
    if (kind == QLatin1String("tasks")
        && (key == QLatin1String("TermBegin") || key == QLatin1String("TermBeginCustomer")))
        return kNotSetBegin;
    if (endKeys.value(kind).contains(key))
        return kNotSetEnd;
    return std::nullopt;
}

// What the service keeps for a value key of a group the object wins: the value sent, or for one
// left out (or empty) the empty text, or a date's "not set" text.
QJsonValue storedValue(const QString &kind, const QString &key, const QJsonObject &object)
{
    // A missing key, null and "" all count as empty; numbers, booleans, arrays and non-empty
    // strings are kept as sent. Example: a task sent with TermBegin "" stores the begin "not set"
    // text, and one with Name "" stores "".
    const QJsonValue value = object.value(key);
    const bool empty
        = value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty());
    if (!empty)
        return value;
    if (const std::optional<QString> notSet = notSetText(kind, key))
        return *notSet;
    return QString();
}

// Compares values as the client sends them. Undefined, null and "" all equal each other, while
// anything else must match exactly, so 0 and "0" differ.
bool sameValue(const QJsonValue &a, const QJsonValue &b)
{
    const auto empty = [](const QJsonValue &v) {
        return v.isUndefined() || v.isNull() || (v.isString() && v.toString().isEmpty());
    };
    return (empty(a) && empty(b)) || a == b;
}

// The record's own "usn" has no underscore and is not a counter.
bool isCounterKey(const QString &key)
{
    return key.startsWith(QLatin1String("usn_"));
}

// Looks the counter up in the kind's table first. Otherwise it collects, from both objects, each
// non-counter key whose lower-case form after "usn_" spells the counter. Example:
// usn_emailcustomer, with no table entry, guards EmailCustomer, listed once even when both objects
// have it.
QStringList guardedKeys(
    const QString &kind, const QString &counter, const QJsonObject &a, const QJsonObject &b)
{
    const Groups groups = fieldGroups().value(kind);
    if (const auto it = groups.constFind(counter); it != groups.constEnd())
        return *it;
    QStringList keys;
    for (const QJsonObject *o : { &a, &b }) {
        for (auto it = o->begin(); it != o->end(); ++it) {
            if (!isCounterKey(it.key()) && QLatin1String("usn_") + it.key().toLower() == counter
                && !keys.contains(it.key()))
                keys.append(it.key());
        }
    }
    return keys;
}

// Counters travel as decimal text; a number is read as well but reported.
std::optional<qint64> readCounter(
    const QJsonValue &value, const QString &where, QStringList *errors)
{
    // Example: "42" gives 42; the JSON number 42 gives 42 and a report; "4x", true or a missing
    // value give nullopt and a report. With errors null nothing is reported, which is how the
    // store reads its own stored counters.
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().toLongLong(&ok);
        if (ok)
            return n;
    } else if (value.isDouble()) {
        if (errors)
            errors->append(where + QStringLiteral(" is a number, not decimal text"));
        // A fractional number is truncated toward zero: 4.7 reads as 4.
        return qint64(value.toDouble());
    }
    if (errors)
        errors->append(where + QStringLiteral(" is not decimal text"));
    return std::nullopt;
}

// Builds {kind: {list name: [elements]}}. A kind with no lists never appears, so empty lists give
// an empty object until str_order is added.
QJsonObject toDocument(const Lists &lists)
{
    QJsonObject doc;
    for (auto kind = lists.begin(); kind != lists.end(); ++kind) {
        QJsonObject entity;
        for (auto list = kind->begin(); list != kind->end(); ++list)
            entity.insert(list.key(), *list);
        doc.insert(kind.key(), entity);
    }
    return doc;
}

QString uidOf(const QJsonValue &element)
{
    // Anything but an object with a string "uid" yields the empty uid, which the callers report
    // and skip.
    return element.toObject().value(QStringLiteral("uid")).toString();
}

QString newSessionUid()
{
    // A random UUID without braces, so session uids differ between stores and between runs.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

FakeSyncStore::FakeSyncStore() = default;

// ---- accounts and sessions ----------------------------------------------------------------

void FakeSyncStore::addAccount(const QString &login, const QString &password,
    const QString &displayName, const QString &appleId)
{
    // Accounts are keyed by lower-case login, so adding "Ann" after "ann" updates the same account
    // and keeps its user id. The login's own spelling from the latest call is the one answered.
    Account &a = m_accounts[login.toLower()];
    a.login = login;
    a.password = password;
    a.displayName = displayName.isEmpty() ? login : displayName;
    a.appleId = appleId;
    // Only a new account draws the next user id.
    if (a.userId == 0)
        a.userId = m_nextUserId++;
}

bool FakeSyncStore::hasAccount(const QString &login) const
{
    return account(login) != nullptr;
}

QString FakeSyncStore::password(const QString &login) const
{
    const Account *a = account(login);
    return a ? a->password : QString();
}

// An unknown login is ignored, here and in setInformationMessage().
void FakeSyncStore::setEmployees(const QString &login, const QJsonArray &employees)
{
    if (Account *a = account(login))
        a->employees = employees;
}

void FakeSyncStore::setInformationMessage(const QString &login, const QJsonObject &message)
{
    if (Account *a = account(login))
        a->informationMessage = message;
}

QString FakeSyncStore::createSession(const QString &login)
{
    const QString uid = newSessionUid();
    // A new session counts as having acknowledged everything up to the current order, so
    // getSessionChanges() answers only changes made after the session was created.
    m_sessions.insert(uid, Session { login.toLower(), m_order, false });
    return uid;
}

void FakeSyncStore::revokeSession(const QString &sessionUid)
{
    // Revoking keeps the entry, so sessions() and acknowledgedOrder() still see it while
    // isSessionValid() turns false. An unknown uid is ignored.
    if (auto it = m_sessions.find(sessionUid); it != m_sessions.end())
        it->revoked = true;
}

bool FakeSyncStore::isSessionValid(const QString &sessionUid) const
{
    const auto it = m_sessions.constFind(sessionUid);
    return it != m_sessions.constEnd() && !it->revoked;
}

// Revoked sessions are listed too; the login is compared in lower case, as sessions store it.
QStringList FakeSyncStore::sessions(const QString &login) const
{
    QStringList uids;
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if (it->login == login.toLower())
            uids.append(it.key());
    }
    return uids;
}

qint64 FakeSyncStore::acknowledgedOrder(const QString &sessionUid) const
{
    return m_sessions.value(sessionUid).acknowledged;
}

// Lookup by lower-case login in both overloads; nullptr for an unknown login.
FakeSyncStore::Account *FakeSyncStore::account(const QString &login)
{
    const auto it = m_accounts.find(login.toLower());
    return it == m_accounts.end() ? nullptr : &*it;
}

const FakeSyncStore::Account *FakeSyncStore::account(const QString &login) const
{
    const auto it = m_accounts.constFind(login.toLower());
    return it == m_accounts.constEnd() ? nullptr : &*it;
}

FakeSyncStore::Account *FakeSyncStore::accountOfSession(const QString &sessionUid)
{
    // Unknown and revoked sessions both give nullptr, and so does a session whose account is gone.
    return isSessionValid(sessionUid) ? account(m_sessions.value(sessionUid).login) : nullptr;
}

// ---- records --------------------------------------------------------------------------------

QStringList FakeSyncStore::putRecord(
    const QString &login, const QString &kind, const QJsonObject &object)
{
    // A test's own write is merged with an empty changedBy, so every session hears it in
    // getSessionChanges() and in real-time notices. Its errors are returned to the test instead of
    // reaching protocolErrors().
    QStringList errors;
    if (Account *a = account(login))
        merge(*a, kind, object, QString(), errors);
    else
        errors.append(QStringLiteral("no account ") + login);
    return errors;
}

void FakeSyncStore::deleteRecord(const QString &login, const QString &kind, const QString &uid)
{
    // Like putRecord(), an empty changedBy lets every session hear the deletion.
    if (Account *a = account(login))
        remove(*a, kind, uid, QString());
}

std::optional<QJsonObject> FakeSyncStore::record(
    const QString &login, const QString &kind, const QString &uid) const
{
    const Account *a = account(login);
    if (!a)
        return std::nullopt;
    const auto records = a->records.value(kind);
    const auto it = records.constFind(uid);
    // A tombstone reads as absent, the same as a uid never stored.
    if (it == records.constEnd() || it->deleted)
        return std::nullopt;
    return wireObject(uid, *it);
}

QList<QJsonObject> FakeSyncStore::records(const QString &login, const QString &kind) const
{
    QList<QJsonObject> list;
    if (const Account *a = account(login)) {
        const auto records = a->records.value(kind);
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (!it->deleted)
                list.append(wireObject(it.key(), *it));
        }
    }
    return list;
}

bool FakeSyncStore::isDeleted(const QString &login, const QString &kind, const QString &uid) const
{
    const Account *a = account(login);
    // Tests the tombstone flag that remove() sets; a live record gives false.
    return a && a->records.value(kind).value(uid).deleted;
}

QJsonObject FakeSyncStore::settings(const QString &login) const
{
    const Account *a = account(login);
    return a ? a->settings : QJsonObject();
}

void FakeSyncStore::putFile(const QString &login, const QString &fileUid, const QByteArray &data,
    int usn, const QString &emailCreator)
{
    // Replaces any blob under that uid. The usn is taken as given and is not drawn from m_usn.
    if (Account *a = account(login))
        a->files.insert(fileUid, Blob { data, usn, emailCreator });
}

void FakeSyncStore::putPhoto(
    const QString &login, const QString &userUid, const QByteArray &data, int usn)
{
    // A photo's creator is always the account's own login.
    if (Account *a = account(login))
        a->photos.insert(userUid, Blob { data, usn, a->login });
}

std::optional<QByteArray> FakeSyncStore::file(const QString &login, const QString &fileUid) const
{
    const Account *a = account(login);
    if (!a || !a->files.contains(fileUid))
        return std::nullopt;
    return a->files.value(fileUid).data;
}

std::optional<QByteArray> FakeSyncStore::photo(const QString &login, const QString &userUid) const
{
    const Account *a = account(login);
    if (!a || !a->photos.contains(userUid))
        return std::nullopt;
    return a->photos.value(userUid).data;
}

// merge() leaves UID and usn out of the stored fields, so they are added here: UID from the table
// key, usn as decimal text.
QJsonObject FakeSyncStore::wireObject(const QString &uid, const Record &record) const
{
    QJsonObject object = record.fields;
    object.insert(kUid, uid);
    object.insert(kUsn, QString::number(record.usn));
    return object;
}

// Returns whether the record was created or changed; only then does it get a new usn and order and
// a change note. An object without a text UID is reported and skipped.
bool FakeSyncStore::merge(Account &a, const QString &kind, const QJsonObject &object,
    const QString &changedBy, QStringList &errors)
{
    const QString uid = object.value(kUid).toString();
    if (uid.isEmpty()) {
        errors.append(kind + QStringLiteral(": a record without a text \"UID\""));
        return false;
    }
    const QString where = kind + QLatin1Char('/') + uid + QLatin1Char(' ');
    auto &table = a.records[kind];
    const auto existing = table.find(uid);
    // A tombstone stays deleted: a later upload of the same uid changes nothing and returns false.
    if (existing != table.end() && existing->deleted)
        return false;

    // A new record takes every key as sent. Counters are normalised to decimal text, and empty
    // values are replaced through storedValue().
    if (existing == table.end()) {
        Record r;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == kUid || it.key() == kUsn)
                continue;
            if (isCounterKey(it.key())) {
                const auto n = readCounter(*it, where + it.key(), &errors);
                // Example: usn_name sent as the number 3 is stored as "3" with a report; "x" is
                // stored as "0".
                r.fields.insert(it.key(), QString::number(n.value_or(0)));
            } else {
                r.fields.insert(it.key(), storedValue(kind, it.key(), object));
            }
        }
        // The service answers every field of a record; one never given is the empty text, or a
        // date's "not set" text (the client leaves empty values out of its uploads, and its
        // insert needs every field).
        for (const QStringList &keys : fieldGroups().value(kind))
            for (const QString &key : keys)
                if (!r.fields.contains(key))
                    r.fields.insert(key, storedValue(kind, key, object));
        // Each change raises both counters by one, so a new record's usn and order exceed those of
        // every earlier change.
        r.usn = ++m_usn;
        r.order = ++m_order;
        r.changedBy = changedBy;
        table.insert(uid, r);
        noteChange(a, kind, uid, changedBy);
        return true;
    }

    // The update path works counter by counter. Each counter in the object decides, for the keys
    // it guards, whether the object's values replace the stored ones.
    Record &r = *existing;
    bool changed = false;
    // Keys guarded by some counter in the object. These change only through their counter, never
    // through the loop over loose keys below, even when the counter loses.
    QSet<QString> guarded;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &counter = it.key();
        if (!isCounterKey(counter))
            continue;
        const auto incoming = readCounter(*it, where + counter, &errors);
        if (!incoming)
            continue;
        // Read silently; a record stored without that counter counts as 0.
        const qint64 stored = readCounter(r.fields.value(counter), {}, nullptr).value_or(0);
        const QStringList keys = guardedKeys(kind, counter, object, r.fields);
        for (const QString &key : keys)
            guarded.insert(key);
        // A counter of 0 is a value never edited anywhere: it claims nothing, whatever the
        // values beside it.
        if (*incoming == 0)
            continue;
        // Example: stored usn_name "2", incoming "3" with Name "B" stores Name "B" (or "" if Name
        // was left out) and usn_name "3". An incoming counter below the stored one is ignored
        // together with its values.
        if (*incoming > stored) {
            for (const QString &key : keys)
                r.fields.insert(key, storedValue(kind, key, object));
            r.fields.insert(counter, QString::number(*incoming));
            changed = true;
        } else if (*incoming == stored) {
            // Example: both counters at "5", stored Name "A", incoming Name "B": Name stays "A",
            // usn_name becomes "6", and the record counts as changed.
            const bool differs = std::any_of(keys.begin(), keys.end(),
                [&](const QString &key) { return !sameValue(object.value(key), r.fields.value(key)); });
            if (differs) {
                // Two clients raised the same counter to the same value with different values:
                // the stored one stays and outranks both, so the echo settles the sender.
                r.fields.insert(counter, QString::number(stored + 1));
                changed = true;
            }
        }
    }
    // A key with no counter is added only while the record lacks it; a later, different value for
    // it is dropped.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &key = it.key();
        if (key == kUid || key == kUsn || isCounterKey(key) || guarded.contains(key)
            || r.fields.contains(key))
            continue;
        r.fields.insert(key, *it); // a key without a counter is kept from its first arrival
        changed = true;
    }
    // Re-sending an unchanged record leaves usn and order as they were and announces nothing.
    if (changed) {
        r.usn = ++m_usn;
        r.order = ++m_order;
        r.changedBy = changedBy;
        noteChange(a, kind, uid, changedBy);
    }
    return changed;
}

// The kind "files" removes the blob outright and notes no change. A record stays as a tombstone:
// fields cleared, deleted set, and a new order so getSessionChanges() lists it as deleted, while
// its usn is kept. An unknown or already removed uid returns false.
bool FakeSyncStore::remove(
    Account &a, const QString &kind, const QString &uid, const QString &changedBy)
{
    if (kind == QLatin1String("files"))
        return a.files.remove(uid) > 0;
    auto &table = a.records[kind];
    const auto it = table.find(uid);
    if (it == table.end() || it->deleted)
        return false;
    it->fields = {};
    it->deleted = true;
    it->order = ++m_order;
    it->changedBy = changedBy;
    noteChange(a, kind, uid, changedBy);
    return true;
}

void FakeSyncStore::answerRemoval(Account &a, const QString &kind, const QString &uid,
    const QString &session, QMap<QString, QJsonArray> &lists, const QString &copyList)
{
    // The answer set for this uid, else the store-wide one. CarryOut removes the record and
    // confirms it in list_process_deleted. Withhold does nothing. CarryOutUnconfirmed removes it
    // without confirming. Refuse sends the stored record back in copyList so the client keeps it.
    switch (m_removalAnswers.value(uid, m_removalAnswer)) {
    case RemovalAnswer::CarryOut:
        remove(a, kind, uid, session);
        lists[QStringLiteral("list_process_deleted")].append(
            QJsonObject { { QStringLiteral("uid"), uid } });
        return;
    case RemovalAnswer::Withhold:
        return;
    case RemovalAnswer::CarryOutUnconfirmed:
        remove(a, kind, uid, session);
        return;
    case RemovalAnswer::Refuse: {
        const auto &table = a.records[kind];
        const auto stored = table.constFind(uid);
        // A refused record is added once even when several removal lists name it, and not at all
        // when it is unknown or already deleted.
        if (stored != table.constEnd() && !stored->deleted
            && !lists[copyList].contains(wireObject(uid, *stored)))
            lists[copyList].append(wireObject(uid, *stored));
        return;
    }
    }
}

// Each settings key K may carry a counter usn_K. A value wins when the store has no counter for K
// yet, or when the incoming counter is higher; a missing or unreadable incoming counter counts as
// 0. Example: stored usn_Lang "2": Lang with usn_Lang "2" is ignored, and with "3" it replaces the
// stored Lang.
bool FakeSyncStore::mergeSettings(Account &a, const QJsonObject &settings)
{
    bool changed = false;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (isCounterKey(it.key()))
            continue;
        const QString counter = QStringLiteral("usn_") + it.key();
        const qint64 incoming = readCounter(settings.value(counter), {}, nullptr).value_or(0);
        const auto stored = a.settings.contains(counter)
            ? readCounter(a.settings.value(counter), {}, nullptr)
            : std::nullopt;
        if (!stored || incoming > *stored) {
            // Only a different value counts as a change; a raised counter alone is stored but not
            // announced.
            changed = changed || a.settings.value(it.key()) != *it;
            a.settings.insert(it.key(), *it);
            a.settings.insert(counter, QString::number(incoming));
        }
    }
    return changed;
}

// changedBy is the session uid that made the change, empty for a test's own change;
// takeRealTimeNotices() uses it to keep a session from hearing its own change.
void FakeSyncStore::noteChange(
    const Account &a, const QString &kind, const QString &uid, const QString &changedBy)
{
    m_unannounced.append(Change { a.login.toLower(), kind, uid, changedBy });
}

// Drains the queue once for all listeners, so a change is announced once, and a change made while
// no session listens is dropped.
QList<FakeSyncStore::RealTimeNotice> FakeSyncStore::takeRealTimeNotices(
    const QSet<QString> &listening)
{
    // The kinds the real-time form of a change document carries, as this store keeps them.
    static const QSet<QString> documentKinds = {
        QStringLiteral("tasks"),
        QStringLiteral("tags"),
        QStringLiteral("markers"),
        QStringLiteral("emps"),
        QStringLiteral("prjs"),
        QStringLiteral("task_msgs"),
        QStringLiteral("task_files"),
    };
    const QList<Change> changes = std::exchange(m_unannounced, {});
    QList<RealTimeNotice> notices;
    if (changes.isEmpty())
        return notices;
    // Listening names from the real-time side are matched to session uids without regard to case.
    // Unknown or revoked sessions, and sessions of a removed account, get nothing.
    for (const QString &listener : listening) {
        QString uidSession;
        for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it) {
            if (it.key().compare(listener, Qt::CaseInsensitive) == 0) {
                uidSession = it.key();
                break;
            }
        }
        if (uidSession.isEmpty() || !isSessionValid(uidSession))
            continue;
        const QString login = m_sessions.value(uidSession).login;
        const Account *a = account(login);
        if (!a)
            continue;

        Lists lists;
        bool heard = false;
        bool documentable = true;
        QSet<QString> listed; // kind + "/" + uid
        for (const Change &c : changes) {
            // A session hears only its own account's changes, and only those made by someone else.
            if (c.account != login || c.changedBy == uidSession)
                continue;
            heard = true;
            // Any other kind (boards, cards and their messages and files, settings, employees,
            // photos) leaves the notice without a document, which makes the client sync.
            if (!documentKinds.contains(c.kind)) {
                documentable = false;
                continue;
            }
            // Several changes to one record give a single entry, read from its current state: a
            // task changed and then removed is listed only as deleted.
            const QString key = c.kind + QLatin1Char('/') + c.uid;
            if (listed.contains(key))
                continue;
            listed.insert(key);
            const Record r = a->records.value(c.kind).value(c.uid);
            if (r.deleted)
                lists[c.kind][QStringLiteral("list_delete_objects")].append(c.uid);
            else
                lists[c.kind][QStringLiteral("list_add_objects")].append(wireObject(c.uid, r));
        }
        if (!heard)
            continue;
        // Example: session S1 puts task T. Another listening session S2 of the same account gets a
        // document with tasks.list_add_objects [T] and str_order; S1 gets no notice for it.
        RealTimeNotice notice { uidSession, std::nullopt };
        if (documentable) {
            QJsonObject document = toDocument(lists);
            // Here str_order is decimal text: the current order, covering every change announced.
            document.insert(QStringLiteral("str_order"), QString::number(m_order));
            notice.document = document;
        }
        notices.append(notice);
    }
    return notices;
}

// ---- the actions ----------------------------------------------------------------------------

bool FakeSyncStore::isJsonAction(const QString &action)
{
    // Actions whose body is gzip JSON. checkRequest() applies its wire checks only to these, and
    // handle() answers a non-object body before dispatching.
    static const QStringList actions = {
        QStringLiteral("CreateSession"),
        QStringLiteral("VerifyUser"),
        QStringLiteral("ProcessAll"),
        QStringLiteral("GetSessionChanges"),
        QStringLiteral("ClearSessionChanges"),
        QStringLiteral("PutAll"),
        QStringLiteral("CreateUser"),
        QStringLiteral("ChangePassword"),
        QStringLiteral("checklogin"),
        QStringLiteral("setevent"),
        QStringLiteral("downloadfile"),
        QStringLiteral("GetUserStat"),
    };
    return actions.contains(action);
}

// Only appends to errors and changes no state, which is why the server runs it in both modes,
// before a scripted reply too.
void FakeSyncStore::checkRequest(const FakeHttpRequest &request, QStringList &errors)
{
    const QString &action = request.action;
    if (!isJsonAction(action))
        return;
    if (request.method != "POST")
        errors.append(action + QStringLiteral(": method is not POST"));
    if (!request.bodyWasGzip)
        errors.append(action + QStringLiteral(": the body is not gzip"));
    else if (!request.bodyError.isEmpty())
        errors.append(action + QStringLiteral(": ") + request.bodyError);
    // The download and statistics requests gzip their bodies but do not say so; every other
    // one must.
    if (action != QLatin1String("downloadfile") && action != QLatin1String("GetUserStat")
        && !request.header("Content-Encoding").contains("gzip"))
        errors.append(action + QStringLiteral(": no \"Content-Encoding: gzip\""));
    // Without an object body, the session check below cannot run.
    if (!request.json.isObject()) {
        errors.append(action + QStringLiteral(": the body is not a JSON object"));
        return;
    }
    static const QStringList sessionActions = {
        QStringLiteral("ProcessAll"),
        QStringLiteral("GetSessionChanges"),
        QStringLiteral("ClearSessionChanges"),
        QStringLiteral("PutAll"),
        QStringLiteral("downloadfile"),
    };
    // A missing or empty session is only reported; the action still runs and answers its own
    // session error.
    if (sessionActions.contains(action)
        && request.jsonObject().value(kSession).toString().isEmpty())
        errors.append(action + QStringLiteral(": no str_uid_session"));
}

FakeReply FakeSyncStore::handle(const FakeHttpRequest &request, QStringList &protocolErrors)
{
    // Bundles the request, its body as a JSON object (empty when the body is not an object) and
    // the error list that the handlers append to.
    Context c { request, request.jsonObject(), protocolErrors };
    const QString &action = request.action;
    // downloadfile answers in HTTP statuses, as it does below; every other JSON action gets
    // error_code 2.
    if (isJsonAction(action) && !request.json.isObject())
        return action == QLatin1String("downloadfile") ? FakeReply::httpStatus(400)
                                                       : FakeReply::errorCode(2);

    if (action == QLatin1String("CreateSession"))
        return createSession(c);
    if (action == QLatin1String("VerifyUser"))
        return verifyUser(c);
    if (action == QLatin1String("CreateUser"))
        return createUser(c);
    if (action == QLatin1String("ChangePassword"))
        return changePassword(c);
    if (action == QLatin1String("checklogin"))
        return checkLogin(c);
    if (action == QLatin1String("ProcessAll"))
        return processAll(c);
    if (action == QLatin1String("GetSessionChanges"))
        return getSessionChanges(c);
    if (action == QLatin1String("ClearSessionChanges"))
        return clearSessionChanges(c);
    if (action == QLatin1String("PutAll"))
        return putAll(c);
    if (action == QLatin1String("uploadFile"))
        return uploadFile(c);
    if (action == QLatin1String("downloadfile"))
        return downloadFile(c);
    if (action == QLatin1String("FotoHandler.ashx"))
        return downloadPhoto(c);
    if (action == QLatin1String("DelEmp.ashx"))
        return removeEmployee(c);
    if (action == QLatin1String("deleteaccount.ashx"))
        return deleteAccount(c);
    if (action == QLatin1String("GetUserStat"))
        return getUserStat(c);
    // Acknowledged with an empty JSON object and no change to the store.
    static const QStringList acknowledged = {
        QStringLiteral("setevent"),
        QStringLiteral("AddEmp2.ashx"),
        QStringLiteral("Invite.ashx"),
        QStringLiteral("iostoken.ashx"),
    };
    if (acknowledged.contains(action))
        return FakeReply::json(QJsonObject());
    return FakeReply::httpStatus(404, "unknown action " + action.toUtf8());
}

FakeReply FakeSyncStore::sessionError(bool changeDocument)
{
    // error_code 25 for an unknown or revoked session; the actions that answer a change document
    // repeat it inside clear_session_response.
    QJsonObject reply { { kErrorCode, 25 } };
    if (changeDocument)
        reply.insert(QStringLiteral("clear_session_response"), QJsonObject { { kErrorCode, 25 } });
    return FakeReply::json(reply);
}

// Signs in by password when the body has a "password" key, even an empty one, and otherwise by a
// non-empty Apple id. A failure of either gives error_code 3. The session is filed under the
// account's stored login.
FakeReply FakeSyncStore::createSession(Context &c)
{
    const QString login = c.body.value(QStringLiteral("name")).toString();
    const QString password = c.body.value(QStringLiteral("password")).toString();
    const QString appleId = c.body.value(QStringLiteral("appleid")).toString();
    const Account *found = nullptr;
    if (c.body.contains(QStringLiteral("password"))) {
        const Account *a = account(login);
        if (a && a->password == password)
            found = a;
    } else if (!appleId.isEmpty()) {
        for (const Account &a : std::as_const(m_accounts)) {
            if (a.appleId == appleId)
                found = &a;
        }
    }
    if (!found)
        return FakeReply::errorCode(3);
    return FakeReply::json(QJsonObject {
        { kErrorCode, 0 }, { QStringLiteral("uid_session"), createSession(found->login) } });
}

// A non-empty session takes precedence over name and password: a bad session answers 25, bad
// credentials 3.
FakeReply FakeSyncStore::verifyUser(Context &c)
{
    const QString session = c.body.value(kSession).toString();
    Account *a = nullptr;
    if (!session.isEmpty()) {
        a = accountOfSession(session);
        if (!a)
            return sessionError(false);
    } else {
        a = account(c.body.value(QStringLiteral("name")).toString());
        if (!a || a->password != c.body.value(QStringLiteral("password")).toString())
            return FakeReply::errorCode(3);
    }
    // count_bytes sums the sizes of the stored files; available_bytes is a fixed 2^30.
    qint64 used = 0;
    for (const Blob &b : std::as_const(a->files))
        used += b.data.size();
    // An account without employees reports itself as its only employee.
    QJsonArray employees = a->employees;
    if (employees.isEmpty())
        employees.append(QJsonObject {
            { QStringLiteral("email"), a->login }, { QStringLiteral("name"), a->displayName } });
    QJsonObject reply {
        { kErrorCode, 0 },
        { QStringLiteral("userid"), a->userId },
        { QStringLiteral("employees"), employees },
        { QStringLiteral("count_bytes"), used },
        { QStringLiteral("available_bytes"), qint64(1) << 30 },
    };
    if (!a->settings.isEmpty())
        reply.insert(QStringLiteral("settings"), a->settings);
    if (!a->informationMessage.isEmpty())
        reply.insert(QStringLiteral("offer_info"), a->informationMessage);
    return FakeReply::json(reply);
}

// An email without "@" gives error 11, and an existing login in any case gives 10. Without a
// password, one is made from the first 12 hex digits of a random UUID and returned in the answer.
FakeReply FakeSyncStore::createUser(Context &c)
{
    const QString login = c.body.value(QStringLiteral("email")).toString();
    if (!login.contains(QLatin1Char('@')))
        return FakeReply::errorCode(11);
    if (hasAccount(login))
        return FakeReply::errorCode(10);
    const QString appleId = c.body.value(QStringLiteral("appleid")).toString();
    QString password = c.body.value(QStringLiteral("password")).toString();
    if (password.isEmpty())
        password = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString name = c.body.value(QStringLiteral("username")).toString();
    addAccount(login, password, name, appleId);
    // The answer echoes the login as sent and signs the new account in at once.
    return FakeReply::json(QJsonObject {
        { kErrorCode, 0 },
        { QStringLiteral("login"), login },
        { QStringLiteral("name"), name.isEmpty() ? login : name },
        { QStringLiteral("password"), password },
        { QStringLiteral("uid_session"), createSession(login) },
    });
}

// The old password must match, else error 3; success is error 0, and existing sessions stay valid.
FakeReply FakeSyncStore::changePassword(Context &c)
{
    Account *a = account(c.body.value(QStringLiteral("name")).toString());
    if (!a || a->password != c.body.value(QStringLiteral("old_password")).toString())
        return FakeReply::errorCode(3);
    a->password = c.body.value(QStringLiteral("new_password")).toString();
    return FakeReply::errorCode(0);
}

// Credentials travel in the body; a failure still answers an empty employees array, with error 3.
// A non-string password always fails.
FakeReply FakeSyncStore::getUserStat(Context &c)
{
    const QString login = c.body.value(QStringLiteral("login")).toString();
    const Account *a = account(login);
    const QJsonValue password = c.body.value(QStringLiteral("password"));
    if (!a || !password.isString() || a->password != password.toString())
        return FakeReply::json(QJsonObject { { QStringLiteral("employees"), QJsonArray() },
            { kErrorCode, 3 }, { QStringLiteral("error_string"), QString() } });
    return FakeReply::json(QJsonObject {
        { QStringLiteral("employees"), userStat(a->login, QDateTime::currentDateTimeUtc()) },
        { kErrorCode, 0 }, { QStringLiteral("error_string"), QString() } });
}

// Per employee, per day and per task author, counts good (valuepositive) and bad (valuenegative)
// outcomes of the live tasks from their stored fields, measured against now.
QJsonArray FakeSyncStore::userStat(const QString &login, const QDateTime &now) const
{
    const Account *a = account(login);
    if (!a)
        return {};
    // Parses the service's "dd.MM.yyyy HH:mm:ss" text as UTC. Empty text, unparsable text and both
    // "not set" texts give no date.
    const auto serverDate = [](const QJsonValue &value) -> std::optional<QDateTime> {
        const QString text = value.toString();
        if (text.isEmpty() || text == kNotSetBegin || text == kNotSetEnd)
            return std::nullopt;
        QDateTime date = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (!date.isValid())
            return std::nullopt;
        date.setTimeZone(QTimeZone::utc());
        return date;
    };
    struct Counts
    {
        qint64 positive = 0;
        qint64 negative = 0;
    };
    // member (lower case) -> day -> author -> counts
    QMap<QString, QMap<QDate, QMap<QString, Counts>>> byMember;
    const auto tasks = a->records.constFind(QStringLiteral("tasks"));
    if (tasks != a->records.constEnd()) {
        for (const Record &task : *tasks) {
            if (task.deleted)
                continue;
            const QJsonObject &f = task.fields;
            const QString author = f.value(QStringLiteral("EmailCustomer")).toString();
            // The member is the performer, else the author, else the account itself; members are
            // matched in lower case.
            QString member = f.value(QStringLiteral("EmailPerformer")).toString();
            if (member.isEmpty())
                member = author.isEmpty() ? a->login : author;
            const QJsonValue statusValue = f.value(QStringLiteral("Status"));
            // Status may be stored as a number or as text, as it was sent.
            const int status = statusValue.isDouble() ? statusValue.toInt()
                                                      : statusValue.toString().toInt();
            const std::optional<QDateTime> term = serverDate(f.value(QStringLiteral("TermEnd")));
            const std::optional<QDateTime> done = serverDate(f.value(QStringLiteral("CompleteTime")));
            // Status 1 with a CompleteTime counts on the completion day: positive when there is no
            // TermEnd or CompleteTime is not after it, negative otherwise. Example: completed an
            // hour after TermEnd gives one negative that day.
            if (status == 1 && done) {
                Counts &counts = byMember[member.toLower()][done->date()][author];
                if (!term || *done <= *term)
                    ++counts.positive;
                else
                    ++counts.negative;
            } else if (status != 1 && status != 3 && status != 7 && status != 8 && term
                && *term < now) {
                // Any status but 1, 3, 7 and 8 whose TermEnd has passed counts one negative on the
                // TermEnd day.
                ++byMember[member.toLower()][term->date()][author].negative;
            }
        }
    }

    // Every employee is listed, those without counts with an empty assigments array; counts for
    // people who are not employees are dropped.
    QJsonArray members = a->employees;
    if (members.isEmpty())
        members.append(QJsonObject { { QStringLiteral("email"), a->login } });
    QJsonArray employees;
    for (const QJsonValue &member : std::as_const(members)) {
        const QString email = member.toObject().value(QStringLiteral("email")).toString();
        QJsonArray assigments;
        const auto days = byMember.value(email.toLower());
        for (auto day = days.begin(); day != days.end(); ++day) {
            for (auto author = day->begin(); author != day->end(); ++author) {
                // One entry per day and author, its date the day in dd.MM.yyyy at 00:00:00, in
                // ascending day order since the maps are sorted.
                assigments.append(QJsonObject {
                    { QStringLiteral("date"),
                        day.key().toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" 00:00:00") },
                    { QStringLiteral("customeremail"), author.key() },
                    { QStringLiteral("valuepositive"), author->positive },
                    { QStringLiteral("valuenegative"), author->negative },
                });
            }
        }
        employees.append(QJsonObject {
            { QStringLiteral("email"), email }, { QStringLiteral("assigments"), assigments } });
    }
    return employees;
}

FakeReply FakeSyncStore::checkLogin(Context &c)
{
    // Answers "yes" or "no" for whether the login exists, case-insensitively; no session is
    // needed.
    const bool exists = hasAccount(c.body.value(QStringLiteral("login")).toString());
    return FakeReply::json(QJsonObject { { kErrorCode, 0 },
        { QStringLiteral("result"), exists ? QStringLiteral("yes") : QStringLiteral("no") } });
}

// The client's full verification, in order: the removals it asks for, then per present
// verification list what it lacks or holds wrongly, then missing files and newer photos, and last
// an acknowledgement of the changes seen.
FakeReply FakeSyncStore::processAll(Context &c)
{
    const QString session = c.body.value(kSession).toString();
    Account *a = accountOfSession(session);
    if (!a)
        return sessionError(true);

    Lists lists;
    for (const auto &[key, kind] : processAllRemovals()) {
        // Each removal list must be an array, even an empty one; a missing list is reported and
        // skipped.
        if (!c.body.value(key).isArray()) {
            c.errors.append(QStringLiteral("ProcessAll: no list \"%1\"").arg(key));
            continue;
        }
        for (const QJsonValue &element : c.body.value(key).toArray()) {
            const QString uid = uidOf(element);
            if (uid.isEmpty()) {
                c.errors.append(
                    QStringLiteral("ProcessAll: \"%1\" holds no text \"uid\"").arg(key));
                continue;
            }
            // A refused removal sends the record back in list_add_objects of its kind.
            answerRemoval(*a, kind, uid, session, lists[kind], QStringLiteral("list_add_objects"));
        }
    }

    for (const auto &[key, kind] : verificationLists()) {
        if (!c.body.contains(key))
            continue;
        QHash<QString, qint64> held;
        for (const QJsonValue &element : c.body.value(key).toArray()) {
            const QJsonObject o = element.toObject();
            const QString uid = o.value(QStringLiteral("uid")).toString();
            const QJsonValue usn = o.value(QStringLiteral("usn"));
            if (usn.isString())
                c.errors.append(
                    QStringLiteral("ProcessAll: \"%1\" %2 has its usn as text").arg(key, uid));
            // The usn is read as a number or as text (text is reported); a missing or unreadable
            // one becomes 0.
            held.insert(uid, usn.toVariant().toLongLong());
        }
        const auto &table = a->records[kind];
        const QJsonArray refused = lists[kind].value(QStringLiteral("list_add_objects"));
        for (auto it = table.begin(); it != table.end(); ++it) {
            // A live record is sent when the client lacks it or holds another usn, unless a
            // refused removal already put the same object there. Example: store T at usn 7, client
            // T at 5 sends T; client T at 7 sends nothing.
            if (!it->deleted && held.value(it.key(), -1) != it->usn
                && !refused.contains(wireObject(it.key(), *it)))
                lists[kind][QStringLiteral("list_add_objects")].append(wireObject(it.key(), *it));
        }
        // Uids the client holds that the store never had are asked for in list_send_objects;
        // tombstoned ones go to list_delete_objects.
        for (auto it = held.begin(); it != held.end(); ++it) {
            const auto stored = table.constFind(it.key());
            if (stored == table.constEnd())
                lists[kind][QStringLiteral("list_send_objects")].append(it.key());
            else if (stored->deleted)
                lists[kind][QStringLiteral("list_delete_objects")].append(it.key());
        }
    }

    // ver_files must be present; each uid without a stored blob is asked for in
    // files.list_send_objects.
    if (!c.body.value(QStringLiteral("ver_files")).isArray())
        c.errors.append(QStringLiteral("ProcessAll: no list \"ver_files\""));
    for (const QJsonValue &element : c.body.value(QStringLiteral("ver_files")).toArray()) {
        const QString uid = uidOf(element);
        if (!uid.isEmpty() && !a->files.contains(uid))
            lists[QStringLiteral("files")][QStringLiteral("list_send_objects")].append(uid);
    }
    // ver_emps_fotos is optional. A stored photo whose usn exceeds the client's (0 when
    // unreadable) is listed for download.
    for (const QJsonValue &element : c.body.value(QStringLiteral("ver_emps_fotos")).toArray()) {
        const QString uid = uidOf(element);
        const QJsonValue usn = element.toObject().value(QStringLiteral("usn"));
        const auto held
            = readCounter(usn, QStringLiteral("ProcessAll: ver_emps_fotos usn"), &c.errors);
        if (a->photos.contains(uid) && a->photos.value(uid).usn > held.value_or(0))
            lists[QStringLiteral("emps_fotos")][QStringLiteral("list_need_download_objects")]
                .append(uid);
    }

    QJsonObject doc = toDocument(lists);
    const QJsonValue clear = c.body.value(QStringLiteral("clear_session_changes"));
    // The session's acknowledged order rises to str_order, capped at the current order, and never
    // falls. Example: acknowledged 10 and m_order 40: str_order 55 gives 40, str_order 5 keeps 10.
    if (clear.isObject()) {
        const auto order = readCounter(clear.toObject().value(QStringLiteral("str_order")),
            QStringLiteral("ProcessAll: clear_session_changes"), &c.errors);
        Session &s = m_sessions[session];
        s.acknowledged = std::max(s.acknowledged, std::min(order.value_or(0), m_order));
        doc.insert(QStringLiteral("clear_session_response"), QJsonObject { { kErrorCode, 0 } });
    }
    // str_order is a JSON number here: the current order, after the removals above.
    doc.insert(QStringLiteral("str_order"), m_order);
    return FakeReply::json(doc);
}

// Lists every record of every kind whose order is past the session's acknowledged order and that
// someone else changed, tombstones as deletions. Nothing is acknowledged here, so repeating the
// request answers the same changes again.
FakeReply FakeSyncStore::getSessionChanges(Context &c)
{
    const QString session = c.body.value(kSession).toString();
    Account *a = accountOfSession(session);
    if (!a)
        return sessionError(true);
    const qint64 since = m_sessions.value(session).acknowledged;
    Lists lists;
    for (auto kind = a->records.begin(); kind != a->records.end(); ++kind) {
        for (auto it = kind->begin(); it != kind->end(); ++it) {
            // Only the last writer is kept per record, so a record whose latest change came from
            // this session is skipped even when others changed it earlier.
            if (it->order <= since || it->changedBy == session)
                continue;
            if (it->deleted)
                lists[kind.key()][QStringLiteral("list_delete_objects")].append(it.key());
            else
                lists[kind.key()][QStringLiteral("list_add_objects")].append(
                    wireObject(it.key(), *it));
        }
    }
    QJsonObject doc = toDocument(lists);
    doc.insert(QStringLiteral("str_order"), m_order);
    return FakeReply::json(doc);
}

// Acknowledges up to str_order in the same way as ProcessAll's clear_session_changes. An
// unreadable str_order is error 2 and acknowledges nothing.
FakeReply FakeSyncStore::clearSessionChanges(Context &c)
{
    const QString session = c.body.value(kSession).toString();
    if (!accountOfSession(session))
        return sessionError(false);
    const auto order = readCounter(c.body.value(QStringLiteral("str_order")),
        QStringLiteral("ClearSessionChanges: str_order"), &c.errors);
    if (!order)
        return FakeReply::errorCode(2);
    Session &s = m_sessions[session];
    s.acknowledged = std::max(s.acknowledged, std::min(*order, m_order));
    return FakeReply::errorCode(0);
}

// Uploads: every record of every kind is merged and echoed as stored, then the removals are
// answered, then the settings are merged.
FakeReply FakeSyncStore::putAll(Context &c)
{
    const QString session = c.body.value(kSession).toString();
    Account *a = accountOfSession(session);
    if (!a)
        return sessionError(true);

    Lists lists;
    for (const QString &kind : recordKinds()) {
        if (!c.body.value(kind).isArray()) {
            c.errors.append(QStringLiteral("PutAll: no list \"%1\"").arg(kind));
            continue;
        }
        for (const QJsonValue &element : c.body.value(kind).toArray()) {
            if (!element.isObject()) {
                c.errors.append(QStringLiteral("PutAll: \"%1\" holds a non-object").arg(kind));
                continue;
            }
            const QJsonObject object = element.toObject();
            const QString uid = object.value(kUid).toString();
            // An upload of a deleted record is answered with list_delete_objects instead of being
            // merged.
            if (isDeleted(a->login, kind, uid)) {
                lists[kind][QStringLiteral("list_delete_objects")].append(uid);
                continue;
            }
            // The echo follows the merge whatever its outcome, so a losing value comes back as the
            // store's value. An object without a UID finds no stored record and gets no echo.
            merge(*a, kind, object, session, c.errors);
            const auto &table = a->records[kind];
            if (const auto stored = table.constFind(uid); stored != table.constEnd())
                lists[kind][QStringLiteral("list_change_objects")].append(wireObject(uid, *stored));
        }
    }
    for (const auto &[key, kind] : putAllRemovals()) {
        if (!c.body.value(key).isArray()) {
            c.errors.append(QStringLiteral("PutAll: no list \"%1\"").arg(key));
            continue;
        }
        for (const QJsonValue &element : c.body.value(key).toArray()) {
            const QString uid = uidOf(element);
            if (uid.isEmpty()) {
                c.errors.append(QStringLiteral("PutAll: \"%1\" holds no text \"uid\"").arg(key));
                continue;
            }
            // Refused removals come back in list_change_objects, beside the echoed records.
            answerRemoval(
                *a, kind, uid, session, lists[kind], QStringLiteral("list_change_objects"));
        }
    }
    // A settings change is noted with an empty uid. Settings are not a document kind, so listeners
    // get a notice without data.
    if (c.body.value(QStringLiteral("settings")).isObject()
        && mergeSettings(*a, c.body.value(QStringLiteral("settings")).toObject()))
        noteChange(*a, QStringLiteral("settings"), QString(), session);

    QJsonObject doc = toDocument(lists);
    doc.insert(QStringLiteral("str_order"), m_order);
    return FakeReply::json(doc);
}

FakeReply FakeSyncStore::uploadFile(Context &c)
{
    // A multipart upload, answered with error codes as text ("25", "2", "0") where the JSON
    // actions use numbers.
    const auto &form = c.request.form;
    Account *a = accountOfSession(form.value(kSession));
    if (!a)
        return FakeReply::json(QJsonObject { { kErrorCode, QStringLiteral("25") } });
    if (form.value(QStringLiteral("method")) != QLatin1String("upload"))
        c.errors.append(QStringLiteral("uploadFile: \"method\" is not \"upload\""));
    // The blob is the part named "file"; its file name and content type are not checked.
    const auto part = std::find_if(c.request.files.begin(), c.request.files.end(),
        [](const auto &f) { return f.fieldName == QLatin1String("file"); });
    if (part == c.request.files.end())
        return FakeReply::json(QJsonObject { { kErrorCode, QStringLiteral("2") } });

    QJsonArray taskLinks;
    QJsonArray cardLinks;
    // The blob is stored under file_uid with file_usn_entity as its version, 0 when unreadable.
    if (form.contains(QStringLiteral("file_uid"))) {
        const QString uid = form.value(QStringLiteral("file_uid"));
        const int usn = form.value(QStringLiteral("file_usn_entity")).toInt();
        putFile(a->login, uid, part->data, usn, form.value(QStringLiteral("email_creator")));
        // The links to this file now name the uploaded version.
        for (const QString &kind : { QStringLiteral("task_files"), QStringLiteral("card_files") }) {
            auto &table = a->records[kind];
            for (auto it = table.begin(); it != table.end(); ++it) {
                // Each live task or card link to the file whose FileVersion differs moves to the
                // new version. Its usn_version goes up by one, it gets a new usn and order, and it
                // is announced as the uploading session's change. Every live link is returned,
                // changed or not.
                if (it->deleted || it->fields.value(QStringLiteral("FileUID")).toString() != uid)
                    continue;
                const QString version = QString::number(usn);
                if (it->fields.value(QStringLiteral("FileVersion")).toString() != version) {
                    const qint64 counter
                        = readCounter(it->fields.value(QStringLiteral("usn_version")), {}, nullptr)
                              .value_or(0);
                    it->fields.insert(QStringLiteral("FileVersion"), version);
                    it->fields.insert(QStringLiteral("usn_version"), QString::number(counter + 1));
                    it->usn = ++m_usn;
                    it->order = ++m_order;
                    it->changedBy = form.value(kSession);
                    noteChange(*a, kind, it.key(), it->changedBy);
                }
                (kind == QLatin1String("task_files") ? taskLinks : cardLinks)
                    .append(QJsonObject { { QStringLiteral("FileUID"), uid }, { kUid, it.key() },
                        { QStringLiteral("FileVersion"), version } });
            }
        }
    } else if (form.contains(QStringLiteral("foto_uid"))) {
        // A photo upload stores the blob and notes an emps_fotos change; no record changes.
        putPhoto(a->login, form.value(QStringLiteral("foto_uid")), part->data,
            form.value(QStringLiteral("foto_usn_entity")).toInt());
        noteChange(*a, QStringLiteral("emps_fotos"), form.value(QStringLiteral("foto_uid")),
            form.value(kSession));
    } else {
        c.errors.append(QStringLiteral("uploadFile: neither \"file_uid\" nor \"foto_uid\""));
        return FakeReply::json(QJsonObject { { kErrorCode, QStringLiteral("2") } });
    }
    return FakeReply::json(QJsonObject {
        { kErrorCode, QStringLiteral("0") },
        { QStringLiteral("list_related_task_objects"), taskLinks },
        { QStringLiteral("list_related_card_objects"), cardLinks },
    });
}

FakeReply FakeSyncStore::downloadFile(Context &c)
{
    // Failures are HTTP statuses: 403 for a bad session, 404 for an unknown file. Success sends
    // the bytes with the file's version and creator in headers.
    Account *a = accountOfSession(c.body.value(kSession).toString());
    if (!a)
        return FakeReply::httpStatus(403);
    const QString uid = c.body.value(QStringLiteral("file_uid")).toString();
    if (!a->files.contains(uid))
        return FakeReply::httpStatus(404);
    const Blob &blob = a->files[uid];
    FakeReply reply = FakeReply::raw(blob.data, "application/octet-stream");
    reply.withHeader("file_usn_entity", QByteArray::number(blob.usn))
        .withHeader("email_creator", blob.emailCreator.toUtf8());
    return reply;
}

FakeReply FakeSyncStore::downloadPhoto(Context &c)
{
    const auto &form = c.request.form;
    Account *a = accountOfSession(form.value(kSession));
    if (!a)
        return FakeReply::httpStatus(403);
    if (form.value(QStringLiteral("method")) != QLatin1String("download"))
        c.errors.append(QStringLiteral("FotoHandler.ashx: \"method\" is not \"download\""));
    const QString uid = form.value(QStringLiteral("foto_uid"));
    // The photo's user by its "emps" record; the account itself when the store has none, as an
    // empty header would not reach the client at all.
    QString login = a->records.value(QStringLiteral("emps"))
                        .value(uid)
                        .fields.value(QStringLiteral("Login"))
                        .toString();
    if (login.isEmpty())
        login = a->login;
    // An unknown foto_uid is not an error: a default Blob's data and usn are sent.
    const Blob blob = a->photos.value(uid);
    FakeReply reply = FakeReply::raw(blob.data, "application/octet-stream");
    reply.withHeader("foto_usn_entity", QByteArray::number(blob.usn))
        .withHeader("email_creator", login.toUtf8());
    return reply;
}

FakeReply FakeSyncStore::removeEmployee(Context &c)
{
    // Authenticated by login and password in the form rather than by session; refusals are a JSON
    // "error" text, and success is an empty object.
    const auto &form = c.request.form;
    const auto refused = [](const QString &why) {
        return FakeReply::json(QJsonObject { { QStringLiteral("error"), why } });
    };
    Account *a = account(form.value(QStringLiteral("login")));
    if (!a || a->password != form.value(QStringLiteral("password")))
        return refused(QStringLiteral("wrong login or password"));
    const QString email = form.value(QStringLiteral("email"));
    if (email.isEmpty())
        return refused(QStringLiteral("no employee given"));
    if (email.compare(a->login, Qt::CaseInsensitive) == 0)
        return refused(QStringLiteral("the account cannot remove itself"));

    // Drops every employee whose email matches case-insensitively. A change is noted only when one
    // was dropped, with no session as its author.
    QJsonArray kept;
    for (const QJsonValue &employee : std::as_const(a->employees)) {
        if (employee.toObject().value(QStringLiteral("email")).toString().compare(
                email, Qt::CaseInsensitive)
            != 0)
            kept.append(employee);
    }
    if (kept.size() != a->employees.size()) {
        a->employees = kept;
        noteChange(*a, QStringLiteral("employees"), email.toLower(), QString());
    }
    return FakeReply::json(QJsonObject());
}

FakeReply FakeSyncStore::deleteAccount(Context &c)
{
    // The session comes in the form field uid_session, not str_uid_session. The account goes
    // together with all its sessions and pending changes.
    const QString session = c.request.form.value(QStringLiteral("uid_session"));
    const Account *a = accountOfSession(session);
    if (!a)
        return FakeReply::json(
            QJsonObject { { QStringLiteral("error"), QStringLiteral("unknown session") } });
    const QString login = a->login.toLower();
    m_accounts.remove(login);
    m_sessions.removeIf(
        [&](QHash<QString, Session>::iterator it) { return it->login == login; });
    // Pending changes are dropped so that no notice names the removed account.
    m_unannounced.removeIf([&](const Change &change) { return change.account == login; });
    return FakeReply::json(QJsonObject { { QStringLiteral("error"), QString() } });
}

// ---- saved state ----
//
// {"version":1,"order":…,"usn":…,"next_user_id":…,
//  "accounts":[{"login","password","display_name","apple_id","user_id","employees","settings",
//  "offer_info",
//               "records":{kind:{uid:{"fields","usn","order","changed_by","deleted"}}},
//               "files":{uid:{"data"(base64),"usn","email_creator"}},"photos":{…}}],
//  "sessions":{uid:{"login","acknowledged","revoked"}}}
// Numbers that may pass 2^53 never do here: the counters rise by one per change.

namespace {

// restoreState() refuses saved state of any other version.
constexpr int kStateVersion = 1;

// Serves both the files and the photos maps; data is written as Base64 text.
QJsonObject blobsToJson(const auto &blobs)
{
    QJsonObject out;
    for (auto it = blobs.constBegin(); it != blobs.constEnd(); ++it)
        out.insert(it.key(),
            QJsonObject { { QStringLiteral("data"), QString::fromLatin1(it->data.toBase64()) },
                { QStringLiteral("usn"), it->usn },
                { QStringLiteral("email_creator"), it->emailCreator } });
    return out;
}

} // namespace

// Keeps tombstones and revoked sessions, so a restored store answers deletions and session errors
// in the same way. The pending change queue is not saved.
QJsonObject FakeSyncStore::saveState() const
{
    QJsonArray accounts;
    for (const Account &a : m_accounts) {
        QJsonObject records;
        for (auto kind = a.records.constBegin(); kind != a.records.constEnd(); ++kind) {
            QJsonObject byUid;
            for (auto r = kind->constBegin(); r != kind->constEnd(); ++r)
                byUid.insert(r.key(),
                    QJsonObject { { QStringLiteral("fields"), r->fields },
                        { QStringLiteral("usn"), double(r->usn) },
                        { QStringLiteral("order"), double(r->order) },
                        { QStringLiteral("changed_by"), r->changedBy },
                        { QStringLiteral("deleted"), r->deleted } });
            records.insert(kind.key(), byUid);
        }
        accounts.append(QJsonObject { { QStringLiteral("login"), a.login },
            { QStringLiteral("password"), a.password },
            { QStringLiteral("display_name"), a.displayName },
            { QStringLiteral("apple_id"), a.appleId }, { QStringLiteral("user_id"), a.userId },
            { QStringLiteral("employees"), a.employees },
            { QStringLiteral("settings"), a.settings }, { QStringLiteral("records"), records },
            { QStringLiteral("offer_info"), a.informationMessage },
            { QStringLiteral("files"), blobsToJson(a.files) },
            { QStringLiteral("photos"), blobsToJson(a.photos) } });
    }
    QJsonObject sessions;
    for (auto it = m_sessions.constBegin(); it != m_sessions.constEnd(); ++it)
        sessions.insert(it.key(),
            QJsonObject { { QStringLiteral("login"), it->login },
                { QStringLiteral("acknowledged"), double(it->acknowledged) },
                { QStringLiteral("revoked"), it->revoked } });
    return QJsonObject { { QStringLiteral("version"), kStateVersion },
        { QStringLiteral("order"), double(m_order) }, { QStringLiteral("usn"), double(m_usn) },
        { QStringLiteral("next_user_id"), m_nextUserId },
        { QStringLiteral("accounts"), accounts }, { QStringLiteral("sessions"), sessions } };
}

// Builds the accounts and sessions aside and replaces the store only once all are read, so a
// refused state leaves the store as it was. Refused: another version, accounts not an array,
// sessions not an object, an account without login, or bad Base64.
bool FakeSyncStore::restoreState(const QJsonObject &state)
{
    if (state.value(QStringLiteral("version")).toInt() != kStateVersion
        || !state.value(QStringLiteral("accounts")).isArray()
        || !state.value(QStringLiteral("sessions")).isObject())
        return false;
    const auto readBlobs = [](const QJsonObject &in, QMap<QString, Blob> &out) {
        for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
            const QJsonObject b = it->toObject();
            const auto data = QByteArray::fromBase64Encoding(
                b.value(QStringLiteral("data")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
            // AbortOnBase64DecodingErrors makes bad data fail the whole restore instead of
            // decoding part of it.
            if (!data)
                return false;
            out.insert(it.key(),
                Blob { *data, b.value(QStringLiteral("usn")).toInt(),
                    b.value(QStringLiteral("email_creator")).toString() });
        }
        return true;
    };

    QMap<QString, Account> accounts;
    for (const QJsonValue &value : state.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject in = value.toObject();
        Account a;
        a.login = in.value(QStringLiteral("login")).toString();
        if (a.login.isEmpty())
            return false;
        a.password = in.value(QStringLiteral("password")).toString();
        a.displayName = in.value(QStringLiteral("display_name")).toString();
        a.appleId = in.value(QStringLiteral("apple_id")).toString();
        a.userId = in.value(QStringLiteral("user_id")).toInt();
        a.employees = in.value(QStringLiteral("employees")).toArray();
        a.settings = in.value(QStringLiteral("settings")).toObject();
        a.informationMessage = in.value(QStringLiteral("offer_info")).toObject();
        const QJsonObject records = in.value(QStringLiteral("records")).toObject();
        for (auto kind = records.constBegin(); kind != records.constEnd(); ++kind) {
            const QJsonObject byUid = kind->toObject();
            for (auto r = byUid.constBegin(); r != byUid.constEnd(); ++r) {
                const QJsonObject rec = r->toObject();
                a.records[kind.key()].insert(r.key(),
                    Record { rec.value(QStringLiteral("fields")).toObject(),
                        qint64(rec.value(QStringLiteral("usn")).toDouble()),
                        qint64(rec.value(QStringLiteral("order")).toDouble()),
                        rec.value(QStringLiteral("changed_by")).toString(),
                        rec.value(QStringLiteral("deleted")).toBool() });
            }
        }
        if (!readBlobs(in.value(QStringLiteral("files")).toObject(), a.files)
            || !readBlobs(in.value(QStringLiteral("photos")).toObject(), a.photos))
            return false;
        // Keyed by lower-case login again, as account() looks accounts up.
        accounts.insert(a.login.toLower(), a);
    }
    QHash<QString, Session> sessions;
    const QJsonObject savedSessions = state.value(QStringLiteral("sessions")).toObject();
    for (auto it = savedSessions.constBegin(); it != savedSessions.constEnd(); ++it) {
        const QJsonObject s = it->toObject();
        sessions.insert(it.key(),
            Session { s.value(QStringLiteral("login")).toString(),
                qint64(s.value(QStringLiteral("acknowledged")).toDouble()),
                s.value(QStringLiteral("revoked")).toBool() });
    }

    m_accounts = std::move(accounts);
    m_sessions = std::move(sessions);
    // Changes made before the restore are never announced.
    m_unannounced.clear();
    m_order = qint64(state.value(QStringLiteral("order")).toDouble());
    m_usn = qint64(state.value(QStringLiteral("usn")).toDouble());
    // A missing next_user_id keeps the current one.
    m_nextUserId = state.value(QStringLiteral("next_user_id")).toInt(m_nextUserId);
    return true;
}

} // namespace velmora::test
