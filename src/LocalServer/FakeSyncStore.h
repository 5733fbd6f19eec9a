#pragma once

#include "LocalServer/FakeHttpRequest.h"
#include "LocalServer/FakeReply.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::test {

// The stateful half of the fake sync server: a small in-memory model of the service, enough
// for two clients of one account to converge. It is a test double, not the real server; what
// it does is exactly this:
//
// Accounts and sessions
//   - Accounts are a login (compared without regard to case), a password, a display name.
//   - CreateSession {"name","password"} answers {"error_code":0,"uid_session":…}, or 3.
//     CreateSession {"appleid"} works for accounts registered with that Apple ID.
//   - Every session-bearing action with an unknown or revoked "str_uid_session" answers
//     error 25; the change-document actions (ProcessAll, GetSessionChanges, PutAll) also put
//     {"clear_session_response":{"error_code":25}} into that reply, since the client reads only
//     that envelope there. revokeSession() revokes one.
//   - VerifyUser answers "userid", "employees" (the account itself unless setEmployees()),
//     "count_bytes", "available_bytes", the account's synchronised "settings" and, once one is
//     set (setInformationMessage()), the information message as "offer_info".
//   - CreateUser registers (10: the login exists, 11: no "@" in it) and answers "login",
//     "name", "password", "uid_session"; ChangePassword checks "old_password" (3 when wrong);
//     checklogin answers {"error_code":0,"result":"yes"|"no"}.
//
// Records
//   - Records are kept per account under (kind, uid); the kinds are the change-document entity
//     keys and PutAll list keys ("tasks", "emps", "prjs", "tags", "markers", "boards", "cards",
//     "task_msgs", "card_msgs", "task_files", "card_files"). A record is its server keys with
//     their values as sent (texts; a board's "Stages" array) and its "usn_*" counters, plus a
//     record "usn" that the store assigns from one rising counter whenever the record changes.
//   - A PutAll object merges field group by field group. Each counter ("usn_status") guards
//     the value keys of its group ("Status"; "usn_term" guards "TermBegin" and "TermEnd";
//     "usn_cover" the four cover keys; the tables in the .cpp follow the record key maps). A
//     greater counter than the stored one wins: the group's values are replaced, and a value
//     key the object leaves out is cleared (stored as the empty text, as is every value key of
//     the tables a new record leaves out: the service answers every field, and the client's
//     insert needs every field while its uploads leave empty values out). A date guarded by a
//     counter (a task's terms, create, perform, complete and in-work times; a card's move date)
//     is cleared to the service's "not set" text instead: "01.01.1900 00:00:00" for a term's
//     begin, "01.01.9000 23:59:59" for the others. A smaller counter loses. An equal counter
//     with different values (a left-out value equals the empty text, but not a date's "not
//     set" text, as the independent service compares them) keeps the stored values and raises
//     the stored counter by one, so that the echo makes the sender take them and both clients
//     end equal (the client merges only on a greater counter). A counter of 0 (a value never
//     edited) changes nothing. Keys without a counter ("EmailCreator", "TaskUID", "Login") are
//     kept from the first time they arrive.
//   - A PutAll reply echoes, under "list_change_objects", the stored state of every record the
//     request carried; uids deleted earlier come back under "list_delete_objects"; the
//     "*_to_remove" lists are carried out and confirmed under "list_process_deleted" (unless
//     setRemovalAnswer() says otherwise).
//   - ProcessAll carries out and confirms the "rem_*" lists (unless setRemovalAnswer() says
//     otherwise). With the verification lists
//     ("ver_tasks" …, a full sync) it answers every stored record the client lacks or holds
//     with another "usn" under "list_add_objects", uids deleted here under
//     "list_delete_objects", and uids unknown here under "list_send_objects". "ver_files"
//     uids without uploaded bytes are asked for under "files"/"list_send_objects";
//     "ver_emps_fotos" entries older than an uploaded photo under
//     "emps_fotos"/"list_need_download_objects". "clear_session_changes" acknowledges
//     everything so far and adds {"clear_session_response":{"error_code":0}}.
//   - Every change takes the next number of one rising order. GetSessionChanges answers the
//     current state of every record another session (or the test, through putRecord() and
//     deleteRecord()) changed after the session's acknowledged order, with "str_order" the
//     current order as a JSON integer. ClearSessionChanges {"str_order"} acknowledges up to
//     that order (a larger value, such as "1000000000", up to the current one). A new session
//     starts acknowledged up to the current order.
//   - Synchronised account settings: each key K with its counter "usn_K", greater counter wins.
//
// Files
//   - uploadFile stores the "file" part under "file_uid" (or a photo under "foto_uid") with
//     its "*_usn_entity" and answers {"error_code":"0"} with the task-file and card-file links
//     of that file under "list_related_task_objects" / "list_related_card_objects".
//   - downloadfile {"str_uid_session","file_uid"} answers the bytes with the headers
//     "file_usn_entity" and "email_creator" (404 when unknown); FotoHandler.ashx answers a photo
//     with "foto_usn_entity" and "email_creator" (Content-Length 0 when there is none).
//
// The organisation and the account
//   - DelEmp.ashx {"login","password","email"} removes the employee with that e-mail from the
//     account's employee list (the next VerifyUser no longer names it) and answers "{}";
//     a removal of someone not on the list changes nothing and succeeds too. A wrong login or
//     password, no "email", or the account's own login: {"error":<why>}.
//   - deleteaccount.ashx {"uid_session"} (a form) deletes the session's account with its
//     records, files and sessions and answers {"error":""}; an unknown session:
//     {"error":<why>}.
//
// Real-time notices
//   - Every accepted change (a record written or deleted by a session or by the test, a file
//     link's new version, a photo, synchronised settings, an employee removed) is kept until
//     takeRealTimeNotices(), which FakeSyncServer calls after each request to announce them on
//     the real-time channel of every other session of the account.
//
// Statistics
//   - GetUserStat {"login","password"} (gzip, without a Content-Encoding header, as the client
//     sends it) answers {"employees":[{"email","assigments":[…]}],"error_code":0,
//     "error_string":""}, one entry per member of the account's organisation (userStat()); a
//     wrong login or password answers error_code 3 with an empty list.
//
// Anything else (setevent, the other organisation forms, the push token) is answered "{}". Malformed
// requests (a body that is not a JSON object, a missing list, a record without "UID", a counter
// that is not decimal text) are reported through the protocol-error list; a body that is not a
// JSON object is answered error_code 2. No cascades, no sharing between accounts, no permissions.
// Not thread-safe.
class FakeSyncStore
{
public:
    FakeSyncStore();

    // Answers one request; appends what it finds wrong with the request's content to
    // protocolErrors.
    FakeReply handle(const FakeHttpRequest &request, QStringList &protocolErrors);

    // The wire checks of a request, independent of any state: a JSON action ("CreateSession" …
    // "PutAll", "checklogin", "setevent", "downloadfile") must be a POST whose body is gzip
    // (with "Content-Encoding: gzip", except "downloadfile", which does not say so) holding a
    // JSON object; the session actions must carry "str_uid_session".
    static void checkRequest(const FakeHttpRequest &request, QStringList &protocolErrors);

    // Accounts.
    void addAccount(const QString &login, const QString &password, const QString &displayName = {},
        const QString &appleId = {});
    [[nodiscard]] bool hasAccount(const QString &login) const;
    [[nodiscard]] QString password(const QString &login) const;
    void setEmployees(const QString &login, const QJsonArray &employees);
    // The information message VerifyUser brings ("offer_info": "text_en", "text_ru",
    // "link_en", "link_ru", "date_begin", "date_end"); an empty object sends none.
    void setInformationMessage(const QString &login, const QJsonObject &message);

    // Sessions.
    QString createSession(const QString &login);
    void revokeSession(const QString &sessionUid);
    [[nodiscard]] bool isSessionValid(const QString &sessionUid) const;
    [[nodiscard]] QStringList sessions(const QString &login) const;
    [[nodiscard]] qint64 acknowledgedOrder(const QString &sessionUid) const;
    [[nodiscard]] qint64 currentOrder() const { return m_order; }

    // How the removals sessions send ("rem_*" of ProcessAll, "*_to_remove" of PutAll) are
    // answered: carried out and confirmed under "list_process_deleted" (CarryOut, the default);
    // neither carried out nor confirmed (Withhold: a server that keeps the confirmation back);
    // carried out but the confirmation left out of the reply (CarryOutUnconfirmed); or
    // refused: not carried out, not confirmed, and the record as the server keeps it goes back
    // in the reply ("list_add_objects" of ProcessAll, "list_change_objects" of PutAll).
    enum class RemovalAnswer { CarryOut, Withhold, CarryOutUnconfirmed, Refuse };
    void setRemovalAnswer(RemovalAnswer answer) { m_removalAnswer = answer; }
    // The answer for the removals of one uid, whatever setRemovalAnswer() says.
    void setRemovalAnswer(const QString &uid, RemovalAnswer answer)
    {
        m_removalAnswers.insert(uid, answer);
    }

    // Records, as another device would change them (every session sees these changes).
    // putRecord merges like a PutAll object and answers what was wrong with it (empty: nothing).
    QStringList putRecord(const QString &login, const QString &kind, const QJsonObject &object);
    void deleteRecord(const QString &login, const QString &kind, const QString &uid);
    // The stored state with "UID" and "usn", as a reply would carry it.
    [[nodiscard]] std::optional<QJsonObject> record(
        const QString &login, const QString &kind, const QString &uid) const;
    [[nodiscard]] QList<QJsonObject> records(const QString &login, const QString &kind) const;
    [[nodiscard]] bool isDeleted(
        const QString &login, const QString &kind, const QString &uid) const;
    [[nodiscard]] QJsonObject settings(const QString &login) const;

    // One real-time message for one session.
    struct RealTimeNotice
    {
        QString uidSession;
        // The changes as a change document in the real-time form (each record's stored state
        // under "list_add_objects", deleted uids under "list_delete_objects", "str_order" as
        // text). None when a change is of a kind that form does not carry (boards, cards and
        // their messages and files, photos, settings, the employee list): the message then asks
        // for a sync, which brings everything.
        std::optional<QJsonObject> document;
    };
    // The notices for the changes made since the last call, which it forgets: one for each of
    // `listening` (session uids, compared without regard to case) that is valid, belongs to a
    // changed account and did not make every one of its changes itself. A session hears only of
    // the changes others made; those it made came back in its own replies.
    QList<RealTimeNotice> takeRealTimeNotices(const QSet<QString> &listening);

    // The statistics GetUserStat answers for the account at `now`, derived from its tasks: per
    // member (the performer, else the author, of each task) and UTC day, a completed task counts
    // positive when it was done by its term (or has none) and negative when late; an open task
    // whose term has passed counts negative on its term's day. Entries are per member, day and
    // author ("customeremail"), dated "dd.MM.yyyy 00:00:00". Cancelled, rejected, notes and
    // deleted tasks do not count.
    [[nodiscard]] QJsonArray userStat(const QString &login, const QDateTime &now) const;

    // Uploaded bytes.
    void putFile(const QString &login, const QString &fileUid, const QByteArray &data, int usn,
        const QString &emailCreator);
    void putPhoto(const QString &login, const QString &userUid, const QByteArray &data, int usn);
    [[nodiscard]] std::optional<QByteArray> file(
        const QString &login, const QString &fileUid) const;
    [[nodiscard]] std::optional<QByteArray> photo(
        const QString &login, const QString &userUid) const;

    // The whole state (accounts, sessions, records, bytes, the counters) as one JSON document,
    // for a server that outlives its process. restoreState() replaces the state with a saved
    // one; a document it cannot read changes nothing and answers false.
    [[nodiscard]] QJsonObject saveState() const;
    [[nodiscard]] bool restoreState(const QJsonObject &state);

private:
    struct Record
    {
        QJsonObject fields; // value keys and "usn_*" counters
        qint64 usn = 0;
        qint64 order = 0; // when it last changed
        QString changedBy; // session uid; empty for changes made by the test
        bool deleted = false;
    };
    struct Blob
    {
        QByteArray data;
        int usn = 0;
        QString emailCreator;
    };
    struct Account
    {
        QString login;
        QString password;
        QString displayName;
        QString appleId;
        int userId = 0;
        QJsonArray employees;
        QJsonObject settings;
        QJsonObject informationMessage;
        QMap<QString, QMap<QString, Record>> records; // kind -> uid -> record
        QMap<QString, Blob> files;
        QMap<QString, Blob> photos;
    };
    struct Session
    {
        QString login;
        qint64 acknowledged = 0;
        bool revoked = false;
    };
    // A change for the real-time notices. `kind` is a record kind, or "settings", "emps_fotos"
    // or "employees" for what is not a record.
    struct Change
    {
        QString account; // lower-case login
        QString kind;
        QString uid;
        QString changedBy; // session uid; empty for the test's changes and the forms'
    };
    struct Context
    {
        const FakeHttpRequest &request;
        QJsonObject body;
        QStringList &errors;
    };

    Account *account(const QString &login);
    const Account *account(const QString &login) const;
    Account *accountOfSession(const QString &sessionUid);

    FakeReply createSession(Context &c);
    FakeReply verifyUser(Context &c);
    FakeReply createUser(Context &c);
    FakeReply changePassword(Context &c);
    FakeReply checkLogin(Context &c);
    static bool isJsonAction(const QString &action);
    FakeReply processAll(Context &c);
    FakeReply getSessionChanges(Context &c);
    FakeReply clearSessionChanges(Context &c);
    FakeReply putAll(Context &c);
    FakeReply uploadFile(Context &c);
    FakeReply downloadFile(Context &c);
    FakeReply downloadPhoto(Context &c);
    FakeReply removeEmployee(Context &c);
    FakeReply deleteAccount(Context &c);
    FakeReply getUserStat(Context &c);

    // Merges one record object; answers whether the stored record changed.
    bool merge(Account &a, const QString &kind, const QJsonObject &object, const QString &changedBy,
        QStringList &errors);
    bool remove(Account &a, const QString &kind, const QString &uid, const QString &changedBy);
    // One removal a session sent, as setRemovalAnswer() says; `lists` are the reply's lists of
    // the record's kind and `copyList` the one a refused record's copy goes in.
    void answerRemoval(Account &a, const QString &kind, const QString &uid, const QString &session,
        QMap<QString, QJsonArray> &lists, const QString &copyList);
    // Answers whether a stored setting changed.
    bool mergeSettings(Account &a, const QJsonObject &settings);
    void noteChange(const Account &a, const QString &kind, const QString &uid,
        const QString &changedBy);
    QJsonObject wireObject(const QString &uid, const Record &record) const;
    static FakeReply sessionError(bool changeDocument);

    QMap<QString, Account> m_accounts; // by lower-case login
    QHash<QString, Session> m_sessions;
    QList<Change> m_unannounced;
    qint64 m_order = 0;
    qint64 m_usn = 0;
    RemovalAnswer m_removalAnswer = RemovalAnswer::CarryOut;
    QHash<QString, RemovalAnswer> m_removalAnswers; // by uid
    int m_nextUserId = 1000;
};

} // namespace velmora::test
