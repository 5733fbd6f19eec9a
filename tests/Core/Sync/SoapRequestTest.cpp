/*
 * Runs the SOAP request code against the fixture's fake sync server in its two ways of sending. In
 * memory (send or startInMemory), the reply goes to the message's log. To a file (sendToFile or
 * startToFile), the reply is streamed into a file that is handed to an applier. The cases check
 * the request as the server received it and how each reply becomes success or an error in the
 * request domain or the transport domain. They also check the size caps, the refusal of plain http
 * to a non-loopback host, redacted debug copies and the thread callbacks run on. One fixture
 * serves a whole case table, so rows queue replies per action, and some rows clear records or
 * default replies before the next row.
 */
#include "SyncTestSupport.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Network/Gzip.h"
#include "Core/Sync/SDSoapDebugCopy.h"
#include "Core/Sync/SDSoapRequestError.h"
#include "Core/Sync/SDTransportError.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

#include <chrono>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Action used by most requests; the fake server keys queued replies by it, and the request target
// ends with it.
const QString kAction = QStringLiteral("VerifyUser");

// The tests compare the inflated wire body with this exact text, so the body must be the compact
// form with no whitespace.
QString sessionBody()
{
    return compactJson({{QStringLiteral("str_uid_session"), QStringLiteral("s-1")},
                        {QStringLiteral("system_name"), QStringLiteral("macos")}});
}

class SoapRequestTest : public ::testing::Test, public SoapFixture
{
protected:
    // Stops the test at once if the fixture could not start, instead of letting every row fail on
    // its own.
    void SetUp() override { ASSERT_TRUE(ready()); }
};

// Shape of a failure the client reports itself: code 1 in the request domain, with the generic
// server-error text as detail.
void expectLocalFailure(const SendOutcome &o)
{
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, SDSoapRequestErrorDomain);
    EXPECT_EQ(o.error->code, 1);
    EXPECT_EQ(o.error->detail,
              SDLocalization::localizedStringForKey(QStringLiteral("STR_Sync_server_error")));
}

} // namespace

// What goes on the wire for each way of sending, with and without a body.
TEST_F(SoapRequestTest, HeadersAndBodyPerWay)
{
    struct Case
    {
        const char *name;
        bool inMemory;
        bool withBody;
    };
    const Case cases[] = {
        {"in memory", true, true},
        {"file", false, true},
        {"in memory without a body", true, false},
        {"file without a body", false, false},
    };
    const QString base = server.baseUrl().toString();
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Clearing records lets requestCount and lastRequest see only this row's request.
        server.clearRecords();
        // A reply with error_code 0 makes every row succeed, so only the outgoing request is under
        // test.
        server.enqueue(kAction, FakeReply::errorCode(0));
        // std::nullopt sends no body at all, which the else branch below checks through the
        // missing Content-Encoding and Content-Length headers.
        auto message = request(kAction, row.withBody ? std::optional(sessionBody()) : std::nullopt);
        SendOutcome o;
        if (row.inMemory)
            o = send(message);
        else
            o = sendToFile(message, std::make_shared<FakeApplier>());
        EXPECT_FALSE(o.error) << (o.error ? o.error->detail.toStdString() : "");

        ASSERT_EQ(server.requestCount(kAction), 1);
        const FakeHttpRequest r = server.lastRequest(kAction);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/ver2/api.ashx?action=VerifyUser");
        EXPECT_EQ(r.headerValues("Host"), QList<QByteArray>{server.host().toUtf8()});
        // The ways differ on the wire: the in-memory way sends Content-Type "charset=utf-8" plus a
        // SOAPAction header of base URL plus action, and the file way sends "text/xml;
        // charset=utf-8" and no SOAPAction.
        EXPECT_EQ(r.header("Content-Type"),
                  row.inMemory ? QByteArray("charset=utf-8") : QByteArray("text/xml; charset=utf-8"));
        if (row.inMemory)
            EXPECT_EQ(r.headerValues("SOAPAction"), QList<QByteArray>{(base + kAction).toUtf8()});
        else
            EXPECT_FALSE(r.hasHeader("SOAPAction"));
        EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
        if (row.withBody) {
            EXPECT_TRUE(r.bodyWasGzip);
            EXPECT_EQ(r.headerValues("Content-Encoding"), QList<QByteArray>{"gzip"});
            // Content-Length must equal the size of the compressed bytes on the wire (rawBody),
            // not the size of the inflated text.
            EXPECT_EQ(r.headerValues("Content-Length"),
                      QList<QByteArray>{QByteArray::number(r.rawBody.size())});
            // r.body is the server's inflated view of rawBody, so it must equal the compact JSON
            // exactly.
            EXPECT_EQ(r.body, sessionBody().toUtf8()) << "gzip of the compact JSON text";
            EXPECT_TRUE(server.protocolErrors().isEmpty())
                << server.protocolErrors().join('\n').toStdString();
        } else {
            EXPECT_TRUE(r.rawBody.isEmpty());
            EXPECT_FALSE(r.hasHeader("Content-Encoding"));
            EXPECT_FALSE(r.hasHeader("Content-Length"));
        }
    }
}

// How an in-memory reply ends: which callback, which code, and whether the reply object saw it.
TEST_F(SoapRequestTest, InMemoryReplies)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        // refusal is the error the log returns when applying; code is the expected error code,
        // where none means success; applied says whether the log saw the reply once or not at all.
        std::optional<Error> refusal; // the reply object refuses
        std::optional<int> code;      // none: success
        bool applied;
        QString text;                 // expected error text; empty: not checked
    };
    // A gzip stream sent without a Content-Encoding header, used to check that gzip is detected
    // from the bytes. A copy cut short by 6 bytes checks that a damaged stream fails.
    const QByteArray gzippedBody =
        Gzip::compress(QByteArrayLiteral(R"({"error_code":0,"a":1})")).value();
    const Error refusal = Error::inDomain(Error::Kind::Server, QStringLiteral("Mine"), 5,
                                          QStringLiteral("refused"));
    // Only a positive integer error_code is a server error, so text, 3.5 and negative codes pass
    // as success. A positive code is reported after the log has applied the reply. A top-level
    // non-object gives 22222 without applying. HTTP errors, an unfollowed redirect, invalid JSON,
    // an empty body and damaged gzip give code 1 without applying.
    const Case cases[] = {
        {"error_code 0", FakeReply::errorCode(0), {}, {}, true, {}},
        {"no error_code", FakeReply::json(QJsonObject{{QStringLiteral("x"), 1}}), {}, {}, true, {}},
        {"negative error_code", FakeReply::errorCode(-4), {}, {}, true, {}},
        {"error_code as text is no code", FakeReply::errorCodeAsText(QStringLiteral("3")), {}, {},
         true, {}},
        {"error_code 3.5 is no code",
         FakeReply::raw(QByteArrayLiteral(R"({"error_code":3.5})")), {}, {}, true, {}},
        {"positive error_code: applied, then the server's error", FakeReply::errorCode(3), {}, 3,
         true, SDLocalization::localizedStringForKey(
                   QStringLiteral("STR_ERROR_INVALID_NAME_OR_PASSWORD"))},
        {"unknown positive error_code", FakeReply::errorCode(4), {}, 4, true,
         QStringLiteral("Unknown error (4)")},
        {"the reply object's refusal", FakeReply::errorCode(0), refusal, 5, true,
         QStringLiteral("refused")},
        {"the server's code wins over a refusal", FakeReply::errorCode(25), refusal, 25, true, {}},
        {"top-level array", FakeReply::topLevelArray(), {}, 22222, false,
         QStringLiteral("Unknown error (22222)")},
        {"top-level number", FakeReply::raw(QByteArrayLiteral("42")), {}, 22222, false, {}},
        {"top-level text", FakeReply::raw(QByteArrayLiteral("\"ok\"")), {}, 22222, false, {}},
        {"gzip reply with its header", FakeReply::errorCode(0).gzipped(), {}, {}, true, {}},
        {"gzip reply without a header", FakeReply::raw(gzippedBody), {}, {}, true, {}},
        {"404", FakeReply::httpStatus(404, QByteArrayLiteral(R"({"error_code":0})")), {}, 1, false,
         {}},
        {"500", FakeReply::httpStatus(500), {}, 1, false, {}},
        {"redirect is not followed",
         FakeReply::httpStatus(302).withHeader("Location", "http://127.0.0.1:1/"), {}, 1, false,
         {}},
        {"invalid JSON", FakeReply::invalidJson(), {}, 1, false, {}},
        {"empty body", FakeReply::raw(QByteArray()), {}, 1, false, {}},
        {"damaged gzip", FakeReply::raw(gzippedBody.first(gzippedBody.size() - 6)), {}, 1, false,
         {}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.enqueue(kAction, row.reply);
        auto message = request(kAction, sessionBody());
        // With error_code 0, the log's refusal surfaces as it is (code 5, domain "Mine"). With
        // error_code 25, the server's code replaces the refusal.
        message->log->refuse = row.refusal;
        const SendOutcome o = send(message);
        EXPECT_EQ(message->log->applied, row.applied ? 1 : 0);
        if (!row.code) {
            EXPECT_FALSE(o.error) << o.error->detail.toStdString();
            EXPECT_TRUE(o.reply);
            continue;
        }
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->code, *row.code);
        // Only the row whose refusal surfaced keeps the foreign domain. Every other error,
        // including a server code that beat a refusal, is in the request domain.
        EXPECT_EQ(o.error->domain, row.refusal && *row.code == 5 ? QStringLiteral("Mine")
                                                                 : QString(SDSoapRequestErrorDomain));
        // An empty expected text means this row does not check the detail.
        if (!row.text.isEmpty()) {
            EXPECT_EQ(o.error->detail, row.text);
        }
    }
}

// Failures below HTTP keep their own domain and the numbers the scheduler knows; a time-out
// and a cancel stay apart although Qt reports both as an abort.
TEST_F(SoapRequestTest, TransportFailures)
{
    // Chooses what the test does to the running message: nothing, cancel once the server has the
    // request, cancel right after starting, or make the server refuse connections.
    enum class Act { None, CancelAfterArrival, CancelAtOnce, Refuse };
    struct Case
    {
        const char *name;
        std::optional<FakeReply> defaultReply;
        Act act;
        bool inMemory;
        int code;
        Error::Kind kind;
    };
    const QByteArray document = R"({"error_code":0,"uid_session":"abc"})";
    const Case cases[] = {
        {"stalled reply times out", FakeReply::stall(), Act::None, true, SDTransportError::TimedOut,
         Error::Kind::Network},
        {"stalled change document times out", FakeReply::stall(), Act::None, false,
         SDTransportError::TimedOut, Error::Kind::Network},
        {"cancel while waiting", FakeReply::stall(), Act::CancelAfterArrival, true,
         SDTransportError::Cancelled, Error::Kind::Cancelled},
        {"cancel a change document", FakeReply::stall(), Act::CancelAfterArrival, false,
         SDTransportError::Cancelled, Error::Kind::Cancelled},
        {"cancel before it was sent", {}, Act::CancelAtOnce, true, SDTransportError::Cancelled,
         Error::Kind::Cancelled},
        {"refused connection", {}, Act::Refuse, true, SDTransportError::CannotConnectToHost,
         Error::Kind::Network},
        {"Content-Length longer than the body",
         FakeReply::wrongContentLength(FakeReply::raw(document), document.size() + 10), Act::None,
         true, SDTransportError::NetworkConnectionLost, Error::Kind::Network},
        {"closed in the middle of a change document",
         FakeReply::closeMidBody(FakeReply::raw(document)), Act::None, false,
         SDTransportError::NetworkConnectionLost, Error::Kind::Network},
        {"closed without a reply", FakeReply::closeWithoutReply(), Act::None, true,
         SDTransportError::NetworkConnectionLost, Error::Kind::Network},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.clearRecords();
        // Short only where the time-out is the point, so a slow machine can't fake one.
        const bool timesOut = row.code == SDTransportError::TimedOut;
        // Both time-outs are set because a row may use either way: 300 ms lets the time-out rows
        // end quickly, and 60 s keeps the other rows from timing out by accident.
        context.inMemoryTimeout = timesOut ? 300ms : 60s;
        context.fileTimeout = timesOut ? 300ms : 60s;
        // A default reply, not a queued one: it also meets Qt's own resends of the request.
        if (row.defaultReply)
            server.setDefaultReply(kAction, *row.defaultReply);
        if (row.act == Act::Refuse)
            server.refuseConnections();

        auto message = request(kAction, sessionBody());
        auto applier = std::make_shared<FakeApplier>();
        auto o = std::make_shared<SendOutcome>();
        // Cancel-after-arrival rows wait on this spy, so the cancel hits a request the server
        // already holds.
        QSignalSpy arrived(&server, &FakeSyncServer::requestReceived);
        if (row.inMemory)
            startInMemory(message, o, &nam);
        else
            startToFile(message, o, applier);
        if (row.act == Act::CancelAtOnce)
            message->cancel();
        if (row.act == Act::CancelAfterArrival) {
            ASSERT_TRUE(arrived.wait(kDeadlineMs));
            message->cancel();
        }
        const SendOutcome out = finish(o);

        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->domain, SDTransportError::kDomain);
        EXPECT_EQ(out.error->code, row.code);
        EXPECT_EQ(out.error->kind, row.kind);
        // In every row here, the failure ends the message before the log or the applier sees
        // anything.
        EXPECT_EQ(message->log->applied, 0);
        EXPECT_EQ(applier->calls, 0);
        if (row.act == Act::CancelAtOnce) {
            EXPECT_EQ(server.requestCount(kAction), 0);
        }

        // The default reply and the refusing mode stay set across rows, so each row undoes them
        // before the next one.
        server.clearDefaultReply(kAction);
        if (row.act == Act::Refuse) {
            ASSERT_TRUE(server.acceptConnections());
        }
    }
}

// The file way streams the reply into a file, inflating it, and hands that file to the applier.
TEST_F(SoapRequestTest, ChangeDocumentGoesToTheApplier)
{
    // Large enough to arrive in many chunks.
    QJsonArray tasks;
    for (int i = 0; i < 20000; ++i)
        tasks.append(QJsonObject{{QStringLiteral("UID"), QStringLiteral("T-%1").arg(i)},
                                 {QStringLiteral("Name"), QStringLiteral("task number %1").arg(i)}});
    // str_order is sent as the number 42, and the success rows expect result.str_order as the text
    // "42".
    const QJsonObject document{
        {QStringLiteral("tasks"), QJsonObject{{QStringLiteral("list_add_objects"), tasks}}},
        {QStringLiteral("str_order"), 42}};
    const Error rejected = SDSoapRequestError::INVALID_SERVER_RESPONSE_JSON();

    struct Case
    {
        const char *name;
        FakeReply reply;
        std::optional<Error> applierError;
        bool applierCalled;
        std::optional<int> code; // none: success
    };
    // A gzip stream with no Content-Encoding header. Its first half serves as the damaged-gzip
    // row.
    const QByteArray gzipped = Gzip::compress(QJsonDocument(document).toJson()).value();
    // Plain, header-marked gzip and headerless gzip documents all reach the applier. An applier
    // refusal gives code 1 after one call. HTTP errors and damaged gzip give code 1 without
    // calling the applier.
    const Case cases[] = {
        {"plain document", FakeReply::json(document), {}, true, {}},
        {"gzip document", FakeReply::json(document).gzipped(), {}, true, {}},
        {"gzip without a header", FakeReply::raw(gzipped), {}, true, {}},
        {"the applier refuses", FakeReply::json(document), rejected, true, 1},
        {"404", FakeReply::httpStatus(404, QJsonDocument(document).toJson()), {}, false, 1},
        {"500", FakeReply::httpStatus(500), {}, false, 1},
        {"damaged gzip", FakeReply::raw(gzipped.first(gzipped.size() / 2)), {}, false, 1},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.enqueue(QStringLiteral("ProcessAll"), row.reply);
        auto applier = std::make_shared<FakeApplier>();
        applier->refuse = row.applierError;
        const SendOutcome o = sendToFile(request(QStringLiteral("ProcessAll"), sessionBody()), applier);

        EXPECT_EQ(applier->calls, row.applierCalled ? 1 : 0);
        if (row.applierCalled) {
            // The applier reads the inflated document from its file, and the file must be gone
            // once the applier has run.
            EXPECT_EQ(QJsonDocument::fromJson(applier->content).object(), document);
            EXPECT_EQ(applier->action, QStringLiteral("ProcessAll"));
            EXPECT_FALSE(QFile::exists(applier->path)) << "removed once applied";
        }
        if (!row.code) {
            ASSERT_FALSE(o.error) << o.error->detail.toStdString();
            EXPECT_TRUE(o.reply);
            EXPECT_EQ(o.result.str_order, QStringLiteral("42"));
        } else {
            ASSERT_TRUE(o.error);
            EXPECT_EQ(o.error->domain, SDSoapRequestErrorDomain);
            EXPECT_EQ(o.error->code, *row.code);
        }
    }
}

// A reply's body is kept up to the cap of its way, counted on the wire and again after inflating;
// a byte more is a local failure and nothing reaches the parser or the applier.
TEST_F(SoapRequestTest, BodiesUpToTheCapAreKept)
{
    // Both ways get the same 8192-byte cap, so the rows can mirror each other.
    constexpr qint64 kCap = 8192;
    // A JSON object of exactly `size` bytes, large enough to span chunks when over the cap.
    auto sized = [](qint64 size) {
        QByteArray bytes = R"({"error_code":0,"str_order":7,"pad":""})";
        // The 39-byte template is padded just before its last two characters, inside the empty
        // "pad" string. For a size of 8192, that inserts 8153 'x' bytes, and the JSON stays valid
        // at exactly 8192 bytes.
        bytes.insert(bytes.size() - 2, QByteArray(size - bytes.size(), 'x'));
        return bytes;
    };
    auto gzipped = [](const QByteArray &bytes) { return Gzip::compress(bytes).value(); };
    struct Case
    {
        const char *name;
        bool inMemory;
        QByteArray body;
        std::optional<Error> failure; // none: kept
    };
    // Each way reports an unusable 200 body in its own words.
    const Error memoryFailure = SDSoapRequestError::COMMON_SERVER_ERROR();
    const Error fileFailure = SDSoapRequestError::INVALID_SERVER_RESPONSE_JSON();
    // In the gzip rows, the compressed bytes are far under the cap, so only the inflated size can
    // trip it: inflating to 8193 bytes must fail, and inflating to 8192 must pass.
    const Case cases[] = {
        {"in memory at the cap", true, sized(kCap), {}},
        {"in memory a byte over", true, sized(kCap + 1), memoryFailure},
        {"in memory far over", true, sized(20 * kCap), memoryFailure},
        {"in memory gzip inflating to the cap", true, gzipped(sized(kCap)), {}},
        {"in memory gzip inflating a byte over", true, gzipped(sized(kCap + 1)), memoryFailure},
        {"to a file at the cap", false, sized(kCap), {}},
        {"to a file a byte over", false, sized(kCap + 1), fileFailure},
        {"to a file far over", false, sized(20 * kCap), fileFailure},
        {"to a file gzip inflating to the cap", false, gzipped(sized(kCap)), {}},
        {"to a file gzip inflating a byte over", false, gzipped(sized(kCap + 1)), fileFailure},
    };
    // Set once before the loop, because the context keeps its values across rows.
    context.maxInMemoryReplyBytes = kCap;
    context.maxChangeDocumentBytes = kCap;
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        server.enqueue(kAction, FakeReply::raw(row.body));
        auto message = request(kAction, sessionBody());
        auto applier = std::make_shared<FakeApplier>();
        const SendOutcome o = row.inMemory ? send(message) : sendToFile(message, applier);

        if (!row.failure) {
            EXPECT_FALSE(o.error) << o.error->detail.toStdString();
            // A kept body was passed on exactly once: to the log in memory, or to the applier for
            // a file.
            EXPECT_EQ(row.inMemory ? message->log->applied : applier->calls, 1);
            continue;
        }
        ASSERT_TRUE(o.error);
        EXPECT_EQ(o.error->domain, row.failure->domain);
        EXPECT_EQ(o.error->code, row.failure->code);
        EXPECT_EQ(o.error->detail, row.failure->detail);
        // Over the cap, neither the log nor the applier ran.
        EXPECT_EQ(message->log->applied, 0);
        EXPECT_EQ(applier->calls, 0);
    }
}

// Only https leaves the machine in clear text never: http goes to a loopback host only.
TEST_F(SoapRequestTest, RefusesPlainHttpToAnotherHost)
{
    // A plain http URL with a non-loopback host. The send must fail locally before any connection
    // is made.
    context.baseUrl = QStringLiteral("http://sync.velmora.example/");
    const SendOutcome o = send(request(kAction, sessionBody()));
    expectLocalFailure(o);
    // The fake server recorded no request at all.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SoapRequestTest, DebugCopies)
{
    struct Case
    {
        const char *name;
        std::optional<bool> option;
        std::optional<bool> setting;
        bool written;
    };
    // option is the context's debugCopies, and setting is the stored setting. The context's value,
    // when set, wins over the setting, and with neither set, copies are off.
    const Case cases[] = {
        {"off by default", {}, {}, false},
        {"on through the setting", {}, true, true},
        {"on through the context", true, {}, true},
        {"the context's off wins", false, true, false},
    };
    // Every value that must be hidden contains "secret", so the substring check below catches any
    // leak. "name" and the nested "kept" must survive unchanged.
    const QJsonObject body{
        {QStringLiteral("str_uid_session"), QStringLiteral("session-secret")},
        {QStringLiteral("name"), QStringLiteral("me@x.org")},
        {QStringLiteral("Password"), QStringLiteral("pw-secret")},
        {QStringLiteral("nested"),
         QJsonArray{QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-secret")},
                                {QStringLiteral("kept"), 7}}}}};
    const QJsonObject reply{{QStringLiteral("error_code"), 0},
                            {QStringLiteral("uid_session"), QStringLiteral("reply-secret")},
                            {QStringLiteral("userid"), 12}};
    const QString logDir = dir.filePath(QStringLiteral("logs"));
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(logDir).removeRecursively();
        context.debugCopies = row.option;
        // An empty QVariant clears the stored setting for rows that leave it unset.
        defaults.setValue(row.setting ? QVariant(*row.setting) : QVariant(),
                          SETTINGS_KEY::syncDebugCopies);
        if (row.written) {
            // An older copy with a looser mode is replaced.
            ASSERT_TRUE(QDir().mkpath(logDir));
            QFile old(logDir + QStringLiteral("/request_CreateSession.json"));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            // ReadOther on the stale copy must be gone after the rewrite; the permission check
            // below covers it.
            old.setPermissions(old.permissions() | QFileDevice::ReadOther);
        }
        server.enqueue(QStringLiteral("CreateSession"), FakeReply::json(reply));
        // The PutAll reply is gzipped, yet its copy must still parse as JSON with userid 12, so
        // the copy holds the inflated reply.
        server.enqueue(QStringLiteral("PutAll"), FakeReply::json(reply).gzipped());
        EXPECT_FALSE(send(request(QStringLiteral("CreateSession"), compactJson(body))).error);
        EXPECT_FALSE(sendToFile(request(QStringLiteral("PutAll"), compactJson(body)),
                                std::make_shared<FakeApplier>())
                         .error);

        // One request copy and one response copy per action, named by direction and action.
        const QStringList names{QStringLiteral("request_CreateSession.json"),
                                QStringLiteral("response_CreateSession.json"),
                                QStringLiteral("request_PutAll.json"),
                                QStringLiteral("response_PutAll.json")};
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            const QString path = logDir + QLatin1Char('/') + name;
            ASSERT_EQ(QFile::exists(path), row.written);
            if (!row.written)
                continue;
            const QFileDevice::Permissions perms = QFileInfo(path).permissions();
            EXPECT_TRUE(perms & QFileDevice::ReadOwner);
            // Only the owner may read a copy; no group or other bits are allowed.
            EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                  | QFileDevice::ReadOther | QFileDevice::WriteOther));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            EXPECT_FALSE(text.contains("secret")) << text.toStdString();
            const QJsonObject copy = QJsonDocument::fromJson(text).object();
            if (name.startsWith(QStringLiteral("request_"))) {
                // Secret keys are masked as "***" at any depth, including the token inside the
                // array; other values keep their type, such as the number 7.
                EXPECT_EQ(copy.value(QStringLiteral("str_uid_session")), QStringLiteral("***"));
                EXPECT_EQ(copy.value(QStringLiteral("Password")), QStringLiteral("***"));
                EXPECT_EQ(copy.value(QStringLiteral("name")), QStringLiteral("me@x.org"));
                const QJsonObject nested = copy.value(QStringLiteral("nested")).toArray().at(0).toObject();
                EXPECT_EQ(nested.value(QStringLiteral("token")), QStringLiteral("***"));
                EXPECT_EQ(nested.value(QStringLiteral("kept")), 7);
            } else {
                EXPECT_EQ(copy.value(QStringLiteral("uid_session")), QStringLiteral("***"));
                EXPECT_EQ(copy.value(QStringLiteral("userid")), 12);
            }
        }
    }
}

TEST(SoapDebugCopyTest, TextThatIsNotJsonKeepsOnlyItsSize)
{
    // Text that does not parse as JSON is replaced by a note with its length: "password=hunter2"
    // is 16 bytes.
    EXPECT_EQ(SDSoapDebugCopy::redacted("password=hunter2"),
              QByteArray("(not a JSON document: 16 bytes)"));
}

// The run lives on its own thread with its own manager: callbacks come on that thread.
TEST_F(SoapRequestTest, CallbacksComeOnTheManagersThread)
{
    QThread worker;
    worker.start();
    auto *manager = new QNetworkAccessManager;
    // Messages started with this manager deliver their callbacks on the worker thread, which
    // SendOutcome::thread records.
    manager->moveToThread(&worker);

    server.enqueue(kAction, FakeReply::errorCode(0));
    // The second reply carries error_code 7, so one success and one failure are both checked on
    // the worker thread.
    server.enqueue(kAction, FakeReply::errorCode(7));
    auto ok = std::make_shared<SendOutcome>();
    auto failed = std::make_shared<SendOutcome>();
    startInMemory(request(kAction, sessionBody()), ok, manager);
    startInMemory(request(kAction, sessionBody()), failed, manager);
    const SendOutcome a = finish(ok);
    const SendOutcome b = finish(failed);
    EXPECT_EQ(a.thread, &worker);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(b.thread, &worker);
    ASSERT_TRUE(b.error);
    EXPECT_EQ(b.error->code, 7);

    // The manager is deleted on its own thread, and the blocking call waits for that before the
    // thread is stopped.
    QMetaObject::invokeMethod(manager, [manager] { delete manager; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

// A message whose manager dies under it still ends, as a cancel.
TEST_F(SoapRequestTest, ManagerGoneEndsTheMessage)
{
    // A stalled default reply keeps the request open, so the manager is destroyed while the
    // message still waits.
    server.setDefaultReply(kAction, FakeReply::stall());
    auto manager = std::make_unique<QNetworkAccessManager>();
    auto o = std::make_shared<SendOutcome>();
    QSignalSpy arrived(&server, &FakeSyncServer::requestReceived);
    startInMemory(request(kAction, sessionBody()), o, manager.get());
    ASSERT_TRUE(arrived.wait(kDeadlineMs));
    // Destroying the manager mid-request must still end the message, and the outcome checked below
    // is Cancelled.
    manager.reset();
    const SendOutcome out = finish(o);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, SDTransportError::Cancelled);
}
