// The stateful mode of the fake sync server: accounts, sessions and the record store, driven
// over HTTP by a plain client that speaks the sync protocol by hand.

#include "PlainSyncClient.h"
#include "LocalServer/FakeSyncServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Outcome = PlainSyncClient::Outcome;

const QString kLogin = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("secret-1");
// A fixed UID, so every task() call describes the same record.
const QString kTask = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

// Every list a real PutAll carries, empty, with the given objects and removals added.
QJsonObject putAllBody(const QString &session, const QJsonObject &lists = {})
{
    // Every list starts empty. Each entry of lists then replaces its key or adds a new one, so
    // {"tasks": [t]} swaps the empty tasks array for one holding t.
    QJsonObject body { { QStringLiteral("str_uid_session"), session } };
    for (const char *key :
        { "tasks", "emps", "tags", "markers", "boards", "cards", "card_msgs", "card_files", "prjs",
            "task_msgs", "task_files", "task_files_to_remove", "task_msgs_to_remove",
            "card_files_to_remove", "card_msgs_to_remove", "boards_to_remove", "cards_to_remove",
            "tasks_to_remove", "projects_to_remove", "tags_to_remove", "markers_to_remove" })
        body.insert(QLatin1String(key), QJsonArray());
    for (auto it = lists.begin(); it != lists.end(); ++it)
        body.insert(it.key(), *it);
    return body;
}

QJsonObject processAllBody(const QString &session, bool fullSync, const QJsonObject &lists = {})
{
    // A full sync adds an acknowledgement of order "1000000000" and an empty ver_ list for every
    // kind; an incremental one adds only ver_emps_fotos. Entries of lists are applied last, so a
    // test can fill ver_tasks, or even replace ver_files.
    QJsonObject body { { QStringLiteral("str_uid_session"), session },
        { QStringLiteral("ver_files"), QJsonArray() } };
    for (const char *key :
        { "rem_task_files", "rem_files", "rem_tasks", "rem_task_msgs", "rem_card_msgs",
            "rem_card_files", "rem_boards", "rem_cards", "rem_prjs", "rem_tags", "rem_markers" })
        body.insert(QLatin1String(key), QJsonArray());
    if (fullSync) {
        body.insert(QStringLiteral("clear_session_changes"),
            QJsonObject { { QStringLiteral("str_order"), QStringLiteral("1000000000") } });
        for (const char *key :
            { "ver_tasks", "ver_emps", "ver_tags", "ver_markers", "ver_boards", "ver_cards",
                "ver_card_msgs", "ver_card_files", "ver_prjs", "ver_task_msgs", "ver_task_files" })
            body.insert(QLatin1String(key), QJsonArray());
    } else {
        body.insert(QStringLiteral("ver_emps_fotos"), QJsonArray());
    }
    for (auto it = lists.begin(); it != lists.end(); ++it)
        body.insert(it.key(), *it);
    return body;
}

QJsonObject task(const QString &name, int nameCounter, int statusCounter = 1)
{
    // Every value travels as text, counters included. usn is the record counter, while usn_name
    // and usn_status count changes to the Name and Status groups, which the store merges one field
    // at a time.
    return QJsonObject {
        { QStringLiteral("UID"), kTask },
        { QStringLiteral("usn"), QStringLiteral("0") },
        { QStringLiteral("Name"), name },
        { QStringLiteral("usn_name"), QString::number(nameCounter) },
        { QStringLiteral("Status"), QStringLiteral("0") },
        { QStringLiteral("usn_status"), QString::number(statusCounter) },
        { QStringLiteral("EmailCustomer"), kLogin },
    };
}

QJsonArray list(const QJsonObject &document, const char *entity, const char *listKey)
{
    // A missing entity or list gives an empty array, so an isEmpty() check also covers an absent
    // list.
    return document.value(QLatin1String(entity)).toObject().value(QLatin1String(listKey)).toArray();
}

class FakeSyncStoreTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the server already exists in stateful mode when
    // listen() runs, and the account is added before any test body.
    FakeSyncStoreTest()
        : listening(server.listen())
        , client(server.baseUrl(), server.host())
    {
        server.store().addAccount(kLogin, kPassword, QStringLiteral("Ann"));
    }
    void SetUp() override { ASSERT_TRUE(listening); }
    // Every test also fails when the server flagged any request for breaking the wire rules.
    void TearDown() override
    {
        EXPECT_TRUE(server.protocolErrors().isEmpty())
            << server.protocolErrors().join(QLatin1Char('\n')).toStdString();
    }

    // Checks only the transport and the HTTP status; callers check error_code themselves.
    QJsonObject call(const QString &action, const QJsonObject &body)
    {
        const Outcome o = client.call(action, body);
        EXPECT_EQ(o.error, QNetworkReply::NoError);
        EXPECT_EQ(o.status, 200);
        return o.json();
    }

    // Each call opens a new session on the same account, so two calls give two distinct sessions.
    QString signIn()
    {
        const QJsonObject reply = call(QStringLiteral("CreateSession"),
            { { QStringLiteral("name"), kLogin }, { QStringLiteral("password"), kPassword } });
        EXPECT_EQ(reply.value(QStringLiteral("error_code")), 0);
        // A missing uid_session gives an empty string, and the error_code check above flags the
        // failure.
        return reply.value(QStringLiteral("uid_session")).toString();
    }

    // GetSessionChanges then ClearSessionChanges with its order mark, as an incremental sync.
    QJsonObject fetchChanges(const QString &session)
    {
        // The order mark comes back as a JSON number and goes to ClearSessionChanges as decimal
        // text; clearing up to it means the next fetch lists only later changes.
        const QJsonObject changes = call(QStringLiteral("GetSessionChanges"),
            { { QStringLiteral("str_uid_session"), session } });
        EXPECT_TRUE(changes.value(QStringLiteral("str_order")).isDouble());
        const QJsonObject cleared = call(QStringLiteral("ClearSessionChanges"),
            { { QStringLiteral("str_uid_session"), session },
                { QStringLiteral("str_order"),
                    QString::number(changes.value(QStringLiteral("str_order")).toInteger()) } });
        EXPECT_EQ(cleared.value(QStringLiteral("error_code")), 0);
        return changes;
    }

    QJsonObject putTask(const QString &session, const QJsonObject &object)
    {
        return call(QStringLiteral("PutAll"),
            putAllBody(session, { { QStringLiteral("tasks"), QJsonArray { object } } }));
    }

    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    bool listening;
    PlainSyncClient client;
};

} // namespace

TEST_F(FakeSyncStoreTest, TwoSessionsConvergeOnAFieldByItsCounter)
{
    const QString a = signIn();
    const QString b = signIn();
    ASSERT_NE(a, b);

    // A creates the task; the echo carries the stored state with a record counter.
    const QJsonObject created = putTask(a, task(QStringLiteral("first"), 1));
    // The store assigns its own record counter in place of the client's "0", so the echoed usn is
    // non-zero.
    const QJsonArray echo = list(created, "tasks", "list_change_objects");
    ASSERT_EQ(echo.size(), 1);
    EXPECT_EQ(echo[0][QStringLiteral("Name")], QStringLiteral("first"));
    EXPECT_NE(echo[0][QStringLiteral("usn")].toString().toLongLong(), 0);
    EXPECT_TRUE(created.value(QStringLiteral("str_order")).isDouble());

    // B learns of it; A does not get its own change back.
    EXPECT_EQ(list(fetchChanges(b), "tasks", "list_add_objects")[0][QStringLiteral("Name")],
        QStringLiteral("first"));
    EXPECT_TRUE(list(fetchChanges(a), "tasks", "list_add_objects").isEmpty());

    // B renames with a greater counter and wins; A's stale rename with a smaller counter loses,
    // and the echo hands A the stored name with its greater counter.
    putTask(b, task(QStringLiteral("second"), 2));
    // The stored name is "second" at counter 2 and A's counter 1 is lower, so the echo returns the
    // stored name and counter instead of "stale".
    const QJsonObject stale
        = list(putTask(a, task(QStringLiteral("stale"), 1)), "tasks", "list_change_objects")[0]
              .toObject();
    EXPECT_EQ(stale[QStringLiteral("Name")], QStringLiteral("second"));
    EXPECT_EQ(stale[QStringLiteral("usn_name")], QStringLiteral("2"));

    // A field of another group, changed by A at the same time, is kept: merging is per field.
    QJsonObject statusChange = task(QStringLiteral("second"), 2, 5);
    // The name counter 2 equals the stored one and the status counter 5 is above the stored 1, so
    // only Status changes.
    statusChange[QStringLiteral("Status")] = QStringLiteral("1");
    putTask(a, statusChange);
    // B gets the record under list_add_objects although it already holds it: updates travel in the
    // add list too.
    const QJsonObject atB = list(fetchChanges(b), "tasks", "list_add_objects")[0].toObject();
    EXPECT_EQ(atB[QStringLiteral("Name")], QStringLiteral("second"));
    EXPECT_EQ(atB[QStringLiteral("Status")], QStringLiteral("1"));
    EXPECT_EQ(atB[QStringLiteral("usn_status")], QStringLiteral("5"));

    // Both raise the name's counter to 3 with different names: the first stays, and its counter
    // is raised above both, so B's echo makes B take it.
    putTask(a, task(QStringLiteral("from A"), 3, 5));
    // A stored "from A" at 3 first. B's 3 only equals the stored 3, so the stored name stays and
    // its counter goes to 4, above both.
    const QJsonObject tie
        = list(putTask(b, task(QStringLiteral("from B"), 3, 5)), "tasks", "list_change_objects")[0]
              .toObject();
    EXPECT_EQ(tie[QStringLiteral("Name")], QStringLiteral("from A"));
    EXPECT_EQ(tie[QStringLiteral("usn_name")], QStringLiteral("4"));
    // Read straight from the store, without HTTP.
    const auto stored = server.store().record(kLogin, QStringLiteral("tasks"), kTask);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value(QStringLiteral("Name")), QStringLiteral("from A"));
    // A, which already holds "from A" at 3, takes the raised counter from its next changes.
    EXPECT_EQ(list(fetchChanges(a), "tasks", "list_add_objects")[0][QStringLiteral("usn_name")],
        QStringLiteral("4"));
}

TEST_F(FakeSyncStoreTest, DeletionsAreConfirmedAndReachTheOtherSession)
{
    const QString a = signIn();
    const QString b = signIn();
    putTask(a, task(QStringLiteral("doomed"), 1));
    // B takes in the creation first, so its next fetch holds only the deletion.
    fetchChanges(b);

    // Removals are objects with a uid, and the reply confirms them in the same form under
    // list_process_deleted.
    const QJsonObject removed = call(QStringLiteral("PutAll"),
        putAllBody(a,
            { { QStringLiteral("tasks_to_remove"),
                QJsonArray { QJsonObject { { QStringLiteral("uid"), kTask } } } } }));
    EXPECT_EQ(list(removed, "tasks", "list_process_deleted"),
        (QJsonArray { QJsonObject { { QStringLiteral("uid"), kTask } } }));
    EXPECT_TRUE(server.store().isDeleted(kLogin, QStringLiteral("tasks"), kTask));

    // Other sessions learn of the deletion as plain UID strings in list_delete_objects.
    EXPECT_EQ(list(fetchChanges(b), "tasks", "list_delete_objects"), QJsonArray { kTask });
    // B, offline meanwhile, sends its edit of the deleted task: it is told to delete it.
    const QJsonObject late = putTask(b, task(QStringLiteral("edited offline"), 2));
    EXPECT_EQ(list(late, "tasks", "list_delete_objects"), QJsonArray { kTask });
    EXPECT_TRUE(list(late, "tasks", "list_change_objects").isEmpty());
}

TEST_F(FakeSyncStoreTest, FullProcessAllAnswersWhatTheClientLacks)
{
    const QString session = signIn();
    const QString other = QStringLiteral("C0FFEE00-0000-4000-8000-000000000002");
    const QString gone = QStringLiteral("C0FFEE00-0000-4000-8000-000000000003");
    // An empty result from putRecord is taken as success throughout.
    ASSERT_TRUE(server.store()
                    .putRecord(kLogin, QStringLiteral("tasks"), task(QStringLiteral("t"), 1))
                    .isEmpty());
    QJsonObject second = task(QStringLiteral("u"), 1);
    second[QStringLiteral("UID")] = other;
    ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), second).isEmpty());
    QJsonObject third = task(QStringLiteral("g"), 1);
    third[QStringLiteral("UID")] = gone;
    ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), third).isEmpty());
    // gone now exists only as a deletion.
    server.store().deleteRecord(kLogin, QStringLiteral("tasks"), gone);
    // The stored counter is text; the client reports it back as a number.
    const qint64 taskUsn = server.store()
                               .record(kLogin, QStringLiteral("tasks"), kTask)
                               ->value(QStringLiteral("usn"))
                               .toString()
                               .toLongLong();

    // The client holds kTask at the stored counter, the deleted one, and one the server lacks.
    const QString unknown = QStringLiteral("C0FFEE00-0000-4000-8000-000000000004");
    // Against the store, the report works out as follows: kTask at the stored counter needs
    // nothing, other is missing and is added, gone is deleted, unknown is not on the server and
    // the client is asked to send it, and F-1, never uploaded, is asked for too.
    const QJsonObject reply = call(QStringLiteral("ProcessAll"),
        processAllBody(session, true,
            { { QStringLiteral("ver_tasks"),
                  QJsonArray { QJsonObject { { QStringLiteral("uid"), kTask },
                                   { QStringLiteral("usn"), taskUsn } },
                      QJsonObject { { QStringLiteral("uid"), gone }, { QStringLiteral("usn"), 3 } },
                      QJsonObject {
                          { QStringLiteral("uid"), unknown }, { QStringLiteral("usn"), 0 } } } },
                { QStringLiteral("ver_files"),
                    QJsonArray { QJsonObject { { QStringLiteral("uid"), QStringLiteral("F-1") },
                        { QStringLiteral("usn"), 1 } } } } }));
    const QJsonArray added = list(reply, "tasks", "list_add_objects");
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0][QStringLiteral("UID")], other);
    EXPECT_EQ(list(reply, "tasks", "list_delete_objects"), QJsonArray { gone });
    EXPECT_EQ(list(reply, "tasks", "list_send_objects"), QJsonArray { unknown });
    EXPECT_EQ(list(reply, "files", "list_send_objects"), QJsonArray { QStringLiteral("F-1") });
    // The answer to the clear_session_changes part of the full-sync body.
    EXPECT_EQ(reply[QStringLiteral("clear_session_response")][QStringLiteral("error_code")], 0);
    // "1000000000" acknowledged everything so far, and no further.
    EXPECT_EQ(server.store().acknowledgedOrder(session), server.store().currentOrder());
}

TEST_F(FakeSyncStoreTest, AccountsSessionsAndTheirErrors)
{
    struct Case
    {
        const char *name;
        QString action;
        QJsonObject body;
        int errorCode;
    };
    // Runs before any signIn. The codes checked are 3 for bad credentials, 0 for success, 10 for a
    // login already taken and 11 for one without the form of an address; the second row shows that
    // login matching ignores case.
    const Case before[] = {
        { "wrong password", QStringLiteral("CreateSession"),
            { { QStringLiteral("name"), kLogin },
                { QStringLiteral("password"), QStringLiteral("x") } },
            3 },
        { "login in other case", QStringLiteral("CreateSession"),
            { { QStringLiteral("name"), kLogin.toUpper() },
                { QStringLiteral("password"), kPassword } },
            0 },
        { "register an existing login", QStringLiteral("CreateUser"),
            { { QStringLiteral("email"), kLogin }, { QStringLiteral("password"), kPassword } },
            10 },
        { "register a malformed login", QStringLiteral("CreateUser"),
            { { QStringLiteral("email"), QStringLiteral("nobody") } }, 11 },
        { "change password with a wrong one", QStringLiteral("ChangePassword"),
            { { QStringLiteral("name"), kLogin },
                { QStringLiteral("old_password"), QStringLiteral("x") },
                { QStringLiteral("new_password"), QStringLiteral("y") } },
            3 },
        { "verify by credentials", QStringLiteral("VerifyUser"),
            { { QStringLiteral("name"), kLogin }, { QStringLiteral("password"), kPassword } }, 0 },
    };
    for (const Case &row : before) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(call(row.action, row.body).value(QStringLiteral("error_code")), row.errorCode);
    }

    const QString session = signIn();
    const QJsonObject verified
        = call(QStringLiteral("VerifyUser"), { { QStringLiteral("str_uid_session"), session } });
    EXPECT_EQ(verified[QStringLiteral("error_code")], 0);
    // The account lists itself as an employee, with the name given to addAccount.
    EXPECT_EQ(verified[QStringLiteral("employees")][0][QStringLiteral("email")], kLogin);
    EXPECT_EQ(
        verified[QStringLiteral("employees")][0][QStringLiteral("name")], QStringLiteral("Ann"));
    EXPECT_TRUE(verified[QStringLiteral("userid")].isDouble());

    // A revoked session: 25 everywhere; the change documents also carry it in their envelope.
    server.store().revokeSession(session);
    const QJsonObject sessionOnly { { QStringLiteral("str_uid_session"), session } };
    const Case revoked[] = {
        { "VerifyUser", QStringLiteral("VerifyUser"), sessionOnly, 25 },
        { "ClearSessionChanges", QStringLiteral("ClearSessionChanges"),
            { { QStringLiteral("str_uid_session"), session },
                { QStringLiteral("str_order"), QStringLiteral("1") } },
            25 },
        { "GetSessionChanges", QStringLiteral("GetSessionChanges"), sessionOnly, 25 },
        { "ProcessAll", QStringLiteral("ProcessAll"), processAllBody(session, false), 25 },
        { "PutAll", QStringLiteral("PutAll"), putAllBody(session), 25 },
    };
    for (const Case &row : revoked) {
        SCOPED_TRACE(row.name);
        const QJsonObject reply = call(row.action, row.body);
        EXPECT_EQ(reply.value(QStringLiteral("error_code")), row.errorCode);
        // GetSessionChanges, ProcessAll and PutAll answer with a change document that also holds
        // clear_session_response; VerifyUser and ClearSessionChanges do not.
        const bool changeDocument = row.action != QLatin1String("VerifyUser")
            && row.action != QLatin1String("ClearSessionChanges");
        EXPECT_EQ(reply.contains(QStringLiteral("clear_session_response")), changeDocument);
    }

    // Registration gives a working account and a session; a password change takes effect.
    const QJsonObject registered = call(QStringLiteral("CreateUser"),
        { { QStringLiteral("email"), QStringLiteral("bo@example.com") },
            { QStringLiteral("username"), QStringLiteral("Bo") },
            { QStringLiteral("password"), QStringLiteral("pw-12345") } });
    EXPECT_EQ(registered[QStringLiteral("login")], QStringLiteral("bo@example.com"));
    EXPECT_TRUE(
        server.store().isSessionValid(registered[QStringLiteral("uid_session")].toString()));
    // checklogin answers "yes" for a login that is registered.
    EXPECT_EQ(call(QStringLiteral("checklogin"),
                  { { QStringLiteral("login"),
                      QStringLiteral("bo@example.com") } })[QStringLiteral("result")],
        QStringLiteral("yes"));
    EXPECT_EQ(call(QStringLiteral("ChangePassword"),
                  { { QStringLiteral("name"), QStringLiteral("bo@example.com") },
                      { QStringLiteral("old_password"), QStringLiteral("pw-12345") },
                      { QStringLiteral("new_password"),
                          QStringLiteral("pw-67890") } })[QStringLiteral("error_code")],
        0);
    // The new password is the one stored.
    EXPECT_EQ(
        server.store().password(QStringLiteral("bo@example.com")), QStringLiteral("pw-67890"));
}

TEST_F(FakeSyncStoreTest, UploadedFilesAndPhotosComeBack)
{
    const QString session = signIn();
    const QString link = QStringLiteral("L-1");
    // A task's link to file F-1 at version 0, which the upload below updates.
    ASSERT_TRUE(server.store()
                    .putRecord(kLogin, QStringLiteral("task_files"),
                        QJsonObject { { QStringLiteral("UID"), link },
                            { QStringLiteral("FileUID"), QStringLiteral("F-1") },
                            { QStringLiteral("FileVersion"), QStringLiteral("0") },
                            { QStringLiteral("usn_version"), QStringLiteral("1") } })
                    .isEmpty());

    // Builds a multipart upload. The names of the uid and counter fields vary, so the same lambda
    // serves files and photos, always with counter "3".
    const auto upload = [&](const QByteArray &uidField, const QByteArray &usnField,
                            const QByteArray &uid, const QByteArray &bytes) {
        const QByteArray boundary = "Boundary-00000000-0000-4000-8000-000000000000";
        QByteArray body;
        const auto field = [&](const QByteArray &name, const QByteArray &value) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name
                + "\"\r\n\r\n" + value + "\r\n";
        };
        field("str_uid_session", session.toUtf8());
        field("method", "upload");
        field(uidField, uid);
        field("email_creator", kLogin.toUtf8());
        field(usnField, "3");
        body += "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n"
            + bytes + "\r\n--" + boundary + "--\r\n";
        QNetworkRequest request(server.actionUrl(QStringLiteral("uploadFile")));
        request.setRawHeader(
            "Content-Type", "multipart/form-data; charset=utf-8; boundary=" + boundary);
        return PlainSyncClient::finish(client.manager().post(request, body)).json();
    };

    // Twelve bytes with an embedded NUL, to check that the stored file keeps binary data.
    const QByteArray fileBytes("file \0 bytes", 12);
    const QJsonObject uploaded = upload("file_uid", "file_usn_entity", "F-1", fileBytes);
    // Here error_code comes back as text, not as a number.
    EXPECT_EQ(uploaded[QStringLiteral("error_code")], QStringLiteral("0"));
    // The upload reports each task link to F-1, with its FileVersion raised to the uploaded
    // counter 3.
    EXPECT_EQ(uploaded[QStringLiteral("list_related_task_objects")],
        (QJsonArray { QJsonObject { { QStringLiteral("FileUID"), QStringLiteral("F-1") },
            { QStringLiteral("UID"), link },
            { QStringLiteral("FileVersion"), QStringLiteral("3") } } }));
    EXPECT_TRUE(uploaded[QStringLiteral("list_related_card_objects")].toArray().isEmpty());

    // The download request: a gzip JSON body, no "Content-Encoding" header.
    QNetworkRequest download(server.actionUrl(QStringLiteral("downloadfile")));
    download.setRawHeader("Content-Type", "multipart/form-data; charset=utf-8; boundary=~X~");
    // setRawHeader replaces an earlier value of the same header, so only this second Content-Type
    // is sent.
    download.setRawHeader(
        "Content-Type", "multipart/form-data; charset=utf-8; boundary=~X~, charset=utf-8");
    // Set by hand, so Qt does not inflate the reply for the caller.
    download.setRawHeader("Accept-Encoding", "gzip");
    // The body is gzip JSON naming the session and the file, whatever the Content-Type says.
    const auto downloadBody = [&](const QString &uid) {
        return *Gzip::compress(QJsonDocument(
            QJsonObject { { QStringLiteral("str_uid_session"), session },
                { QStringLiteral("file_uid"),
                    uid } }).toJson(QJsonDocument::Compact));
    };
    const Outcome file = PlainSyncClient::finish(
        client.manager().post(download, downloadBody(QStringLiteral("F-1"))));
    EXPECT_EQ(file.status, 200);
    // The raw file bytes come back as the body, while the counter and the creator travel in reply
    // headers.
    EXPECT_EQ(file.body, fileBytes);
    EXPECT_EQ(file.header("file_usn_entity"), "3");
    EXPECT_EQ(file.header("email_creator"), kLogin.toUtf8());
    EXPECT_EQ(file.header("Content-Length"), "12");
    // A file never uploaded gives 404.
    EXPECT_EQ(PlainSyncClient::finish(
                  client.manager().post(download, downloadBody(QStringLiteral("F-9"))))
                  .status,
        404);

    // A user photo: none yet (Content-Length 0), then the uploaded one, asked for by version.
    const auto photo = [&] {
        // Photos are asked for at FotoHandler.ashx with a multipart download request for U-1.
        QNetworkRequest request(
            QUrl(server.baseUrl().toString() + QStringLiteral("FotoHandler.ashx")));
        const QByteArray boundary = "Boundary-11111111-0000-4000-8000-000000000000";
        request.setRawHeader(
            "Content-Type", "multipart/form-data; charset=utf-8; boundary=" + boundary);
        QByteArray body;
        for (const auto &[name, value] :
            { std::pair<QByteArray, QByteArray> { "str_uid_session", session.toUtf8() },
                { "method", "download" }, { "foto_uid", "U-1" } })
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name
                + "\"\r\n\r\n" + value + "\r\n";
        body += "--" + boundary + "--\r\n";
        return PlainSyncClient::finish(client.manager().post(request, body));
    };
    // Before any upload: 200 with an empty body and counter 0, and the creator header still
    // present.
    const Outcome none = photo();
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.header("Content-Length"), "0");
    EXPECT_EQ(none.header("foto_usn_entity"), "0");
    EXPECT_TRUE(none.headers.contains("email_creator"));

    // Photo upload with counter 3.
    upload("foto_uid", "foto_usn_entity", "U-1", "PNG!");
    EXPECT_EQ(photo().body, "PNG!");
    // The client reports U-1 at 2, below the stored 3, and is told to download it.
    const QJsonObject incremental = call(QStringLiteral("ProcessAll"),
        processAllBody(session, false,
            { { QStringLiteral("ver_emps_fotos"),
                QJsonArray { QJsonObject { { QStringLiteral("uid"), QStringLiteral("U-1") },
                    { QStringLiteral("usn"), QStringLiteral("2") } } } } }));
    EXPECT_EQ(list(incremental, "emps_fotos", "list_need_download_objects"),
        QJsonArray { QStringLiteral("U-1") });
}

namespace {

// A form post to one of the account host's handlers, as the program's web calls send it.
Outcome postForm(PlainSyncClient &client, const QUrl &url, const QList<QPair<QString, QString>> &fields)
{
    // Values are percent-encoded before addQueryItem, so a '+', '&' or '=' in a password or
    // address stays inside its field.
    QUrlQuery form;
    for (const auto &[name, value] : fields)
        form.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        QStringLiteral("application/x-www-form-urlencoded"));
    return PlainSyncClient::finish(
        client.manager().post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
}

QStringList employeeEmails(const QJsonObject &verifyUserReply)
{
    // Emails in the order the reply lists them, so a comparison also checks the order.
    QStringList emails;
    for (const QJsonValue &e : verifyUserReply.value(QStringLiteral("employees")).toArray())
        emails << e.toObject().value(QStringLiteral("email")).toString();
    return emails;
}

} // namespace

TEST_F(FakeSyncStoreTest, RemovingAnEmployeeTakesThemOffTheOrganisation)
{
    const QString colleague = QStringLiteral("bob@example.com");
    const QString other = QStringLiteral("eve@example.com");
    // The email doubles as the display name.
    const auto member = [](const QString &email) {
        return QJsonObject { { QStringLiteral("email"), email }, { QStringLiteral("name"), email } };
    };
    server.store().setEmployees(kLogin, { member(kLogin), member(colleague), member(other) });
    const QString session = signIn();
    const QUrl handler(server.baseUrl().toString() + QStringLiteral("Velmora/Org/DelEmp.ashx"));

    struct Case
    {
        const char *name;
        QString login;
        QString password;
        QString email;
        bool accepted;
        QStringList left;
    };
    // Rows run in order on one organisation, and each starts from the list the row before it left.
    // The last row's expected list therefore already lacks the colleague removed just before it.
    const Case cases[] = {
        { "a wrong password", kLogin, QStringLiteral("guess"), colleague, false,
            { kLogin, colleague, other } },
        { "an unknown login", QStringLiteral("mallory@example.com"), kPassword, colleague, false,
            { kLogin, colleague, other } },
        { "no employee", kLogin, kPassword, QString(), false, { kLogin, colleague, other } },
        { "the account itself", kLogin, kPassword, kLogin.toUpper(), false,
            { kLogin, colleague, other } },
        { "a colleague, written in another case", kLogin, kPassword, colleague.toUpper(), true,
            { kLogin, other } },
        { "someone not on the list", kLogin, kPassword, QStringLiteral("nobody@example.com"),
            true, { kLogin, other } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QList<QPair<QString, QString>> fields { { QStringLiteral("login"), row.login },
            { QStringLiteral("password"), row.password } };
        // An empty email means the field is left out of the form.
        if (!row.email.isEmpty())
            fields.append({ QStringLiteral("email"), row.email });
        const Outcome outcome = postForm(client, handler, fields);
        ASSERT_EQ(outcome.status, 200);
        const QString error = outcome.json().value(QStringLiteral("error")).toString();
        // The handler has accepted when its "error" text is empty.
        EXPECT_EQ(error.isEmpty(), row.accepted) << error.toStdString();
        EXPECT_EQ(employeeEmails(call(QStringLiteral("VerifyUser"),
                      { { QStringLiteral("str_uid_session"), session } })),
            row.left);
    }
}

TEST_F(FakeSyncStoreTest, DeletingTheAccountEndsItsSessionsAndRecords)
{
    const QString session = signIn();
    // A second session on the same account, as from another device.
    const QString otherDevice = signIn();
    putTask(session, task(QStringLiteral("mine"), 1));
    const QUrl handler(
        server.baseUrl().toString() + QStringLiteral("velmora/api/deleteaccount.ashx"));

    // A session the store never issued is refused, and the account stays.
    const Outcome unknown
        = postForm(client, handler, { { QStringLiteral("uid_session"), QStringLiteral("forged") } });
    // Failure shows only as a non-empty "error" text.
    EXPECT_FALSE(unknown.json().value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_TRUE(server.store().hasAccount(kLogin));

    const Outcome deleted = postForm(client, handler, { { QStringLiteral("uid_session"), session } });
    ASSERT_EQ(deleted.status, 200);
    // The program takes an "error" text that is empty as success.
    EXPECT_EQ(deleted.json(), (QJsonObject { { QStringLiteral("error"), QString() } }));
    EXPECT_FALSE(server.store().hasAccount(kLogin));
    // The task record is gone along with the account.
    EXPECT_FALSE(server.store().record(kLogin, QStringLiteral("tasks"), kTask));
    // Every session of the account is ended, not just the one that asked.
    for (const QString &s : { session, otherDevice }) {
        EXPECT_FALSE(server.store().isSessionValid(s));
        EXPECT_EQ(call(QStringLiteral("VerifyUser"), { { QStringLiteral("str_uid_session"), s } })
                      .value(QStringLiteral("error_code")),
            25);
    }
    // The old credentials no longer sign in.
    EXPECT_EQ(call(QStringLiteral("CreateSession"),
                  { { QStringLiteral("name"), kLogin }, { QStringLiteral("password"), kPassword } })
                  .value(QStringLiteral("error_code")),
        3);
}

// What the real-time channel is to announce, read from a store of its own (the server takes
// its store's notices after every request; their delivery is the SyncIntegration tests').
TEST(FakeSyncStoreNotices, ChangesAreAnnouncedToTheAccountsOtherListeningSessions)
{
    // A store with no server in front: requests go straight to handle(), and the test takes the
    // notices itself.
    FakeSyncStore store;
    store.addAccount(kLogin, kPassword);
    const auto ask = [&store](const QString &action, const QJsonObject &body) {
        QStringList errors;
        // decode builds a POST with the action in the query, no headers and a plain compact JSON
        // body.
        const FakeReply reply = store.handle(
            FakeHttpRequest::decode(1, "POST", "/ver2/api.ashx?action=" + action.toUtf8(), {},
                QJsonDocument(body).toJson(QJsonDocument::Compact)),
            errors);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(reply.status, 200);
    };
    const QString a = store.createSession(kLogin);
    const QString b = store.createSession(kLogin);
    const QString idle = store.createSession(kLogin); // no real-time connection
    store.addAccount(QStringLiteral("zoe@example.com"), QStringLiteral("pw"));
    const QString stranger = store.createSession(QStringLiteral("zoe@example.com"));
    // Sessions that hold a real-time connection: A written in capitals, B, and a session of
    // another account; idle is left out.
    const QSet<QString> listening { a.toUpper(), b, stranger };

    // The notices, each of which must be for `session`.
    const auto noticesFor = [&](const QString &session) {
        QList<FakeSyncStore::RealTimeNotice> found;
        // takeRealTimeNotices returns the pending notices and empties the queue, as the empty take
        // after the PutAll with nothing in it shows.
        for (const auto &n : store.takeRealTimeNotices(listening)) {
            EXPECT_EQ(n.uidSession, session);
            EXPECT_NE(n.uidSession, idle);
            found << n;
        }
        return found;
    };

    // A's upload: B hears it as a document with the stored record, A does not hear its own.
    ask(QStringLiteral("PutAll"),
        putAllBody(a, { { QStringLiteral("tasks"), QJsonArray { task(QStringLiteral("a"), 1) } } }));
    // Only B hears it: A sent the change, the stranger belongs to another account and idle is not
    // listening.
    QList<FakeSyncStore::RealTimeNotice> heard = noticesFor(b);
    ASSERT_EQ(heard.size(), 1);
    ASSERT_TRUE(heard[0].document);
    const QJsonArray added = list(*heard[0].document, "tasks", "list_add_objects");
    ASSERT_EQ(added.size(), 1);
    // The notice carries the record as stored, counter included, not as it was sent.
    EXPECT_EQ(added[0].toObject(), *store.record(kLogin, QStringLiteral("tasks"), kTask));
    // The real-time form carries its order mark as text.
    EXPECT_EQ(heard[0].document->value(QStringLiteral("str_order")),
        QString::number(store.currentOrder()));

    // A deletion made on the server: both A (listening under its id in capitals) and B hear it.
    store.deleteRecord(kLogin, QStringLiteral("tasks"), kTask);
    // A change with no session behind it reaches every listening session of the account. A is
    // matched although the set holds its id in capitals, and the notice names it in its own form.
    heard = store.takeRealTimeNotices(listening);
    ASSERT_EQ(heard.size(), 2);
    for (const auto &n : heard) {
        EXPECT_TRUE(n.uidSession == a || n.uidSession == b);
        ASSERT_TRUE(n.document);
        EXPECT_EQ(list(*n.document, "tasks", "list_delete_objects"), QJsonArray { kTask });
    }

    // A card rides with nothing the real-time form carries: the notice asks for a sync.
    ask(QStringLiteral("PutAll"),
        putAllBody(b,
            { { QStringLiteral("cards"),
                QJsonArray { QJsonObject { { QStringLiteral("UID"), QStringLiteral("C-1") },
                    { QStringLiteral("Name"), QStringLiteral("card") },
                    { QStringLiteral("usn_name"), QStringLiteral("1") } } } } }));
    // Cards have no place in the real-time document, so A gets a notice without one.
    heard = noticesFor(a);
    ASSERT_EQ(heard.size(), 1);
    EXPECT_FALSE(heard[0].document);

    // Nothing changed, nothing to tell; a revoked session hears nothing.
    ask(QStringLiteral("PutAll"), putAllBody(a));
    // An upload with nothing in it changes nothing, so nothing is queued.
    EXPECT_TRUE(store.takeRealTimeNotices(listening).isEmpty());
    store.revokeSession(b);
    QJsonObject another = task(QStringLiteral("another"), 1);
    another[QStringLiteral("UID")] = QStringLiteral("C0FFEE00-0000-4000-8000-000000000005");
    // A change made directly in the store after B's revocation, so A is the only session left to
    // hear it.
    ASSERT_TRUE(store.putRecord(kLogin, QStringLiteral("tasks"), another).isEmpty());
    EXPECT_EQ(noticesFor(a).size(), 1);
}
