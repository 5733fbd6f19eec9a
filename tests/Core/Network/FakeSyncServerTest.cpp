// The fake sync server, driven by a plain QNetworkAccessManager client that sends what the
// real client sends: gzip JSON bodies to ".../ver2/api.ashx?action=X".

#include "Core/Network/Gzip.h"

#include "PlainSyncClient.h"
#include "LocalServer/FakeSyncServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

using Outcome = PlainSyncClient::Outcome;
// Upper bound, in milliseconds, for the signal waits below.
constexpr int kDeadlineMs = PlainSyncClient::kDeadlineMs;

// Members are built in declaration order, so listen() has run before client reads the base URL and
// host, and nam binds to the manager of the client already built.
class FakeSyncServerTest : public ::testing::Test
{
protected:
    FakeSyncServerTest()
        : listening(server.listen())
        , client(server.baseUrl(), server.host())
        , nam(client.manager())
    { }
    // Fails the test before its body when listen() failed in the constructor.
    void SetUp() override { ASSERT_TRUE(listening); }

    // An empty body stands for the smallest one the server's wire checks accept.
    QNetworkReply *post(const QString &action, QJsonObject body, int timeoutMs = 0)
    {
        if (body.isEmpty())
            body.insert(QStringLiteral("str_uid_session"), QStringLiteral("s-1"));
        return client.post(action, body, timeoutMs);
    }
    static Outcome finish(QNetworkReply *reply) { return PlainSyncClient::finish(reply); }
    Outcome call(const QString &action, const QJsonObject &body, int timeoutMs = 0)
    {
        return finish(post(action, body, timeoutMs));
    }

    FakeSyncServer server;
    bool listening;
    PlainSyncClient client;
    // The client's own manager, used for requests the tests build by hand.
    QNetworkAccessManager &nam;
};

} // namespace

TEST_F(FakeSyncServerTest, RecordsTheDecodedRequestAndKeepsTheConnectionAlive)
{
    // Each queued reply answers one request to that action, so two calls need two replies.
    server.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(0));
    server.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(0));
    const QJsonObject body { { QStringLiteral("str_uid_session"), QStringLiteral("s-1") },
        { QStringLiteral("system_name"), QStringLiteral("macos") } };
    ASSERT_EQ(call(QStringLiteral("VerifyUser"), body).error, QNetworkReply::NoError);
    ASSERT_EQ(call(QStringLiteral("VerifyUser"), body).error, QNetworkReply::NoError);

    ASSERT_EQ(server.requestCount(QStringLiteral("VerifyUser")), 2);
    const FakeHttpRequest r = server.lastRequest(QStringLiteral("VerifyUser"));
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, QStringLiteral("/ver2/api.ashx"));
    EXPECT_EQ(r.query.queryItemValue(QStringLiteral("action")), QStringLiteral("VerifyUser"));
    EXPECT_TRUE(r.bodyWasGzip);
    EXPECT_EQ(r.header("content-encoding"), "gzip");
    // The length counts the raw gzip bytes, not the decoded JSON.
    EXPECT_EQ(r.header("Content-Length").toLongLong(), r.rawBody.size());
    EXPECT_EQ(r.header("Host"), server.host().toUtf8());
    // jsonObject() decodes the gzip body back into what was sent.
    EXPECT_EQ(r.jsonObject(), body);
    EXPECT_TRUE(server.protocolErrors().isEmpty())
        << server.protocolErrors().join('\n').toStdString();
    // Empty because every request met a scripted reply.
    EXPECT_TRUE(server.unscripted().isEmpty());
    // Both calls went over one connection, so it was kept alive between them.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(FakeSyncServerTest, ScriptedBodiesArriveAsScripted)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
    };
    const Case cases[] = {
        { "error code 3", FakeReply::errorCode(3) },
        { "error code 7", FakeReply::errorCode(7) },
        { "error code 25", FakeReply::errorCode(25) },
        { "error_code as text", FakeReply::errorCodeAsText(QStringLiteral("3")) },
        { "clear_session_response 7", FakeReply::clearSessionResponse(7) },
        { "clear_session_response 25", FakeReply::clearSessionResponse(25) },
        { "top-level array", FakeReply::topLevelArray() },
        { "invalid JSON", FakeReply::invalidJson() },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // One queued reply per round, used up by that round's call.
        server.enqueue(QStringLiteral("PutAll"), row.reply);
        const Outcome o = call(QStringLiteral("PutAll"), {});
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.error, QNetworkReply::NoError);
        EXPECT_EQ(o.status, 200);
        // The bytes arrive unchanged, even when they are not valid JSON or carry the code as text.
        EXPECT_EQ(o.body, row.reply.body);
    }
    // A top-level array still parses as a JSON document, only not as an object.
    const Outcome arrayReply = [&] {
        server.enqueue(QStringLiteral("PutAll"), FakeReply::topLevelArray());
        return call(QStringLiteral("PutAll"), {});
    }();
    EXPECT_TRUE(QJsonDocument::fromJson(arrayReply.body).isArray());
    server.enqueue(QStringLiteral("PutAll"), FakeReply::clearSessionResponse(25));
    EXPECT_EQ(call(QStringLiteral("PutAll"), {})
                  .json()[QStringLiteral("clear_session_response")][QStringLiteral("error_code")],
        25);
}

TEST_F(FakeSyncServerTest, GzipReplyStaysCompressedWhenTheClientAskedForGzipItself)
{
    const QJsonObject document { { QStringLiteral("str_order"), 42 } };
    // A gzip body with a gzip Content-Encoding header.
    server.enqueue(QStringLiteral("GetSessionChanges"), FakeReply::json(document).gzipped());
    const Outcome o = call(QStringLiteral("GetSessionChanges"), {});
    ASSERT_EQ(o.error, QNetworkReply::NoError);
    // Both the header and the compressed bytes reach the caller, which inflates them itself.
    EXPECT_EQ(o.header("Content-Encoding"), "gzip");
    ASSERT_TRUE(Gzip::isGzip(o.body));
    EXPECT_EQ(QJsonDocument::fromJson(*Gzip::inflate(o.body)).object(), document);

    // Without a hand-set Accept-Encoding, Qt asks for gzip itself and inflates the reply.
    server.enqueue(QStringLiteral("setevent"), FakeReply::json(document).gzipped());
    // Only Content-Encoding is set, over a gzip body, so the server's checks see a gzip request
    // while Qt picks the Accept-Encoding.
    QNetworkRequest plain(server.actionUrl(QStringLiteral("setevent")));
    plain.setRawHeader("Content-Encoding", "gzip");
    const Outcome inflatedByQt = finish(nam.post(plain, *Gzip::compress("{}")));
    EXPECT_EQ(QJsonDocument::fromJson(inflatedByQt.body).object(), document);
}

// Each fault as a client sees it.
TEST_F(FakeSyncServerTest, FaultsAsTheClientSeesThem)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        int transferTimeoutMs;
        QNetworkReply::NetworkError error;
        int status;
    };
    // Compact JSON that two rows cut short or announce as longer.
    const QByteArray document = R"({"tasks":{"list_add_objects":[]},"str_order":42})";
    const QJsonObject session { { QStringLiteral("str_uid_session"), QStringLiteral("s-1") } };
    // Status 0 marks rows that fail before any reply header arrives; the rows with 200 get the
    // header and then lose the body. With Content-Length ten bytes above the real size, the client
    // waits for bytes that never come until the server closes.
    const Case cases[] = {
        { "stall past the time-out", FakeReply::stall(), 300, QNetworkReply::OperationCanceledError,
            0 },
        { "closed without a reply", FakeReply::closeWithoutReply(), 0,
            QNetworkReply::RemoteHostClosedError, 0 },
        { "closed in the middle of the body", FakeReply::closeMidBody(FakeReply::raw(document)), 0,
            QNetworkReply::RemoteHostClosedError, 200 },
        { "Content-Length longer than the body",
            FakeReply::wrongContentLength(FakeReply::raw(document), document.size() + 10), 0,
            QNetworkReply::RemoteHostClosedError, 200 },
        { "404", FakeReply::httpStatus(404), 0, QNetworkReply::ContentNotFoundError, 404 },
        { "500", FakeReply::httpStatus(500), 0, QNetworkReply::InternalServerError, 500 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Starts each row with no recorded requests, so requestCount counts only this row.
        server.clearRecords();
        // The default reply, not a queued one: it also meets Qt's own resends of the request.
        server.setDefaultReply(QStringLiteral("ProcessAll"), row.reply);
        const Outcome o = call(QStringLiteral("ProcessAll"), session, row.transferTimeoutMs);
        ASSERT_TRUE(o.finished);
        EXPECT_EQ(o.error, row.error);
        EXPECT_EQ(o.status, row.status);
        // At least one, because Qt may resend a request whose connection closed.
        EXPECT_GE(server.requestCount(QStringLiteral("ProcessAll")), 1);
        // Removed so that the next row's reply is the only one set.
        server.clearDefaultReply(QStringLiteral("ProcessAll"));
    }
}

TEST_F(FakeSyncServerTest, QtResendsARequestClosedBeforeAnyReplyByte)
{
    // The first request is closed before any reply byte; Qt resends it, the resend takes the
    // second reply, and the caller sees a single success.
    server.enqueue(QStringLiteral("VerifyUser"), FakeReply::closeWithoutReply());
    server.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(0));
    const Outcome o = call(QStringLiteral("VerifyUser"), {});
    EXPECT_EQ(o.error, QNetworkReply::NoError);
    ASSERT_EQ(server.requestCount(QStringLiteral("VerifyUser")), 2);
    // The resend carries the same gzip bytes as the first attempt.
    EXPECT_EQ(server.requests()[0].rawBody, server.requests()[1].rawBody);
}

TEST_F(FakeSyncServerTest, ShortContentLengthCutsTheBody)
{
    const QByteArray document = R"({"error_code":0,"uid_session":"abc"})";
    // Content-Length 10 tells the client that the body is only its first ten bytes.
    server.enqueue(QStringLiteral("CreateSession"),
        FakeReply::wrongContentLength(FakeReply::raw(document), 10));
    const Outcome o = call(QStringLiteral("CreateSession"), {});
    EXPECT_EQ(o.error, QNetworkReply::NoError);
    // Those ten bytes are {"error_co, which do not parse, yet the reply ends without error.
    EXPECT_EQ(o.body, document.first(10));
    EXPECT_TRUE(QJsonDocument::fromJson(o.body).isNull());
}

// On Qt 6.4 a transfer time-out (QNetworkRequest::setTransferTimeout) aborts the reply: it ends
// exactly like the user's abort(), same error and same text. A client that must tell them apart
// has to remember that it aborted the reply itself.
TEST_F(FakeSyncServerTest, TransferTimeOutAndUserAbortLookAlike)
{
    server.setDefaultReply(QStringLiteral("PutAll"), FakeReply::stall());
    // 200 ms against a reply that never comes.
    const Outcome timedOut = call(QStringLiteral("PutAll"), {}, 200);

    QNetworkReply *reply = post(QStringLiteral("PutAll"), {});
    // post() only queues the request, so the spy exists before the event loop can deliver it to
    // the server.
    QSignalSpy received(&server, &FakeSyncServer::requestReceived);
    // Aborting only after the server holds the request makes this an abort in mid-transfer, like
    // the time-out.
    ASSERT_TRUE(received.wait(kDeadlineMs));
    reply->abort();
    const Outcome aborted = finish(reply);

    EXPECT_EQ(timedOut.error, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(aborted.error, QNetworkReply::OperationCanceledError);
    // The error text matches too, so it cannot tell the two apart.
    EXPECT_EQ(timedOut.errorString, aborted.errorString);
}

TEST_F(FakeSyncServerTest, RefusedConnectionAndRecovery)
{
    server.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(0));
    ASSERT_EQ(call(QStringLiteral("VerifyUser"), {}).error, QNetworkReply::NoError);

    // Also the kept-alive connection is gone: the next request meets a closed port.
    server.refuseConnections();
    EXPECT_EQ(call(QStringLiteral("VerifyUser"), {}).error, QNetworkReply::ConnectionRefusedError);
    // Still 1: the refused request never reached the server.
    EXPECT_EQ(server.requestCount(QStringLiteral("VerifyUser")), 1);

    // acceptConnections reports whether the server is listening again.
    ASSERT_TRUE(server.acceptConnections());
    server.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(0));
    EXPECT_EQ(call(QStringLiteral("VerifyUser"), {}).error, QNetworkReply::NoError);
}

TEST_F(FakeSyncServerTest, HeldReplyWaitsForRelease)
{
    // heldBack() makes the server keep the request unanswered until releaseHeld().
    server.enqueue(QStringLiteral("ClearSessionChanges"), FakeReply::errorCode(0).heldBack());
    QNetworkReply *reply = post(QStringLiteral("ClearSessionChanges"), {});
    // Made after post() but before the event loop runs, so requestHeld cannot be missed.
    QSignalSpy held(&server, &FakeSyncServer::requestHeld);
    ASSERT_TRUE(held.wait(kDeadlineMs));
    EXPECT_EQ(server.heldCount(), 1);
    // While held, the reply stays open.
    EXPECT_FALSE(reply->isFinished());

    server.releaseHeld();
    const Outcome o = finish(reply);
    EXPECT_EQ(o.error, QNetworkReply::NoError);
    EXPECT_EQ(o.json()[QStringLiteral("error_code")], 0);
    // Releasing empties the held set.
    EXPECT_EQ(server.heldCount(), 0);
}

TEST_F(FakeSyncServerTest, DecodesFormsAndMultipartUploads)
{
    server.setMode(FakeSyncServer::Mode::Stateful);

    // A form post as the organisation calls send it.
    QNetworkRequest form(
        QUrl(server.baseUrl().toString() + QStringLiteral("Velmora/Org/Invite.ashx")));
    form.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    const Outcome formReply
        = finish(nam.post(form, "session=s%201&invite=I-1&accept=true&email=a%2Bb%40c.d"));
    EXPECT_EQ(formReply.status, 200);
    const FakeHttpRequest invite = server.lastRequest(QStringLiteral("Invite.ashx"));
    EXPECT_EQ(invite.path, QStringLiteral("/Velmora/Org/Invite.ashx"));
    EXPECT_EQ(invite.form.value(QStringLiteral("session")), QStringLiteral("s 1"));
    EXPECT_EQ(invite.form.value(QStringLiteral("accept")), QStringLiteral("true"));
    EXPECT_EQ(invite.form.value(QStringLiteral("email")), QStringLiteral("a+b@c.d"));

    // A multipart upload as the file transfer builds it by hand.
    const QByteArray boundary = "Boundary-6F1C0E0A-0000-4000-8000-000000000001";
    // Binary data with CRLF, a line starting with "--" that is not the boundary, and an embedded
    // NUL; the length argument keeps the bytes past the NUL.
    const QByteArray bytes("\x89PNG\r\n--not a boundary\r\n\0tail", 30);
    QByteArray body;
    // Appends one form-data part: delimiter line, disposition header, blank line, value, CRLF.
    const auto field = [&](const char *name, const QByteArray &value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name
            + "\"\r\n\r\n" + value + "\r\n";
    };
    field("str_uid_session", "s-1");
    field("method", "upload");
    field("file_uid", "F-1");
    // The file part carries a filename with a space and its own Content-Type, followed by the
    // closing delimiter with its trailing "--".
    body += "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a b.png\"\r\n"
          "Content-Type: image/png\r\n\r\n"
        + bytes + "\r\n--" + boundary + "--\r\n";
    QNetworkRequest upload(server.actionUrl(QStringLiteral("uploadFile")));
    // The boundary is not the first parameter of Content-Type, so the parser has to find it by
    // name.
    upload.setRawHeader("Content-Type", "multipart/form-data; charset=utf-8; boundary=" + boundary);
    finish(nam.post(upload, body));
    const FakeHttpRequest r = server.lastRequest(QStringLiteral("uploadFile"));
    EXPECT_EQ(r.form.value(QStringLiteral("method")), QStringLiteral("upload"));
    EXPECT_EQ(r.form.value(QStringLiteral("file_uid")), QStringLiteral("F-1"));
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(r.files[0].fieldName, QStringLiteral("file"));
    EXPECT_EQ(r.files[0].fileName, QStringLiteral("a b.png"));
    EXPECT_EQ(r.files[0].contentType, "image/png");
    // Equal byte for byte, so neither the fake "--" line nor the NUL ended the part early.
    EXPECT_EQ(r.files[0].data, bytes);
}

TEST_F(FakeSyncServerTest, FlagsRequestsThatBreakTheWireRules)
{
    // The default reply still answers, while the breaches are recorded in protocolErrors.
    server.setDefaultReply(QStringLiteral("PutAll"), FakeReply::errorCode(0));
    QNetworkRequest request(server.actionUrl(QStringLiteral("PutAll")));
    // A Content-Type with no media type, a plain body and no session field give three separate
    // breaches from one request.
    request.setHeader(QNetworkRequest::ContentTypeHeader, "charset=utf-8");
    finish(nam.post(request, R"({"tasks":[]})"));
    const QStringList errors = server.protocolErrors();
    EXPECT_TRUE(errors.contains(QStringLiteral("PutAll: the body is not gzip")));
    EXPECT_TRUE(errors.contains(QStringLiteral("PutAll: no \"Content-Encoding: gzip\"")));
    EXPECT_TRUE(errors.contains(QStringLiteral("PutAll: no str_uid_session")));
}
