/*
 * Tests for JSON, the client that posts analytics events, push tokens and organisation changes
 * through a scripted local server. postEvent is expected to send one gzip-compressed, compact JSON
 * event to the setevent action. The other calls post URL-encoded forms and report back through a
 * handler, with server error texts turned into messages. Each test scripts a reply with
 * server.enqueue before making the call, then waits for the handler or the request. Handlers write
 * into a shared Answer so that the test can check how often they ran, what they reported and on
 * which thread.
 */
#include "Core/WebCalls/JSON.h"

#include "Core/Localization/SDLoc.h"
#include "Core/Network/Gzip.h"
#include "Core/WebCalls/ServerAPIadd.h"

#include "WebCallsFixture.h"

#include <QJsonArray>
#include <QThread>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// What one handler reported: how many times it ran, with which result and message, and on which
// thread it last ran.
struct Answer
{
    int calls = 0;
    bool success = false;
    std::optional<QString> message;
    QThread *thread = nullptr;
};

class JSONTest : public WebCallsTest
{
protected:
    // The lambda holds its own copy of the shared_ptr, so the Answer stays alive for as long as
    // any copy of the handler does, even if the handler runs late.
    JSON::MessageHandler recorder(const std::shared_ptr<Answer> &answer)
    {
        return [answer](bool success, const std::optional<QString> &message) {
            ++answer->calls;
            answer->success = success;
            answer->message = message;
            answer->thread = QThread::currentThread();
        };
    }

    // Waits for the answer, then checks it came once and on this (the object's) thread.
    void await(const std::shared_ptr<Answer> &answer)
    {
        // The deadline only catches hangs. If it runs out, the ASSERT returns from await before
        // the remaining checks run.
        ASSERT_TRUE(waitUntil([&] { return answer->calls > 0; }, kDeadlineMs));
        // Any second, late call to the handler gets its chance to land here, before the count is
        // checked to be exactly 1.
        drainEvents();
        EXPECT_EQ(answer->calls, 1);
        EXPECT_EQ(answer->thread, QThread::currentThread());
    }

    // Proves that nothing went out before: one more event is sent, and it has to be the only
    // request the server saw.
    void expectNothingSentBefore()
    {
        // postEvent sends nothing without a client id, so one is set here to make the sentinel go
        // out.
        defaults.setValue(QStringLiteral("SENTINEL-CLIENT"), SETTINGS_KEY::clientUidForEvents);
        calls.postEvent(QStringLiteral("sentinel"), QString());
        ASSERT_TRUE(waitForRequests(QStringLiteral("setevent")));
        drainEvents();
        // If any other request was recorded, the failure message lists every action the server
        // saw.
        ASSERT_EQ(server.requests().size(), 1) << server.actions().join(u',').toStdString();
        EXPECT_EQ(eventOf(server.requests().first()).value("event").toString(),
            QStringLiteral("sentinel"));
    }

    // The first element of the "events" array in the posted JSON body.
    static QJsonObject eventOf(const FakeHttpRequest &request)
    {
        return request.jsonObject().value("events").toArray().first().toObject();
    }

    // These are declared before calls, so they are built before it is. The base class's defaults
    // and server are built earlier still.
    FakePushTokenProvider pushTokens;
    ServerAPIadd forms;
    JSON calls { defaults, forms, &pushTokens };
};

} // namespace

// Each row posts one event. The check that follows waits for the running total of setevent
// requests, because earlier rows' requests stay recorded.
TEST_F(JSONTest, PostEventSendsOneGzipEvent)
{
    struct Row
    {
        const char *name;
        QString event;
        QString additional;
        // When multi is left out, the call's default must reach the server as "0". A given bool
        // must reach it as the text "1" or "0".
        std::optional<bool> isMulti; // none: left out
        const char *multi;
    };
    const Row rows[] = {
        { "multi left out", "push_tag", "Work", std::nullopt, "0" },
        { "multi", "add_task", "multi", true, "1" },
        { "empty additional", "add_board", QString(), false, "0" },
        { "non-ASCII additional", "push_sendmessage", QStringLiteral("Привет \"q\""), false, "0" },
    };
    defaults.setValue(QStringLiteral("6F1E2D3C-AAAA-BBBB-CCCC-0123456789AB"),
        SETTINGS_KEY::clientUidForEvents);
    int sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.isMulti)
            calls.postEvent(row.event, row.additional, *row.isMulti);
        else
            calls.postEvent(row.event, row.additional);
        // The pre-increment makes this wait for the first request on row one, the second on row
        // two, and so on.
        ASSERT_TRUE(waitForRequests(QStringLiteral("setevent"), ++sent));

        const FakeHttpRequest request = server.lastRequest(QStringLiteral("setevent"));
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, QStringLiteral("/ver2/api.ashx"));
        // The path has no action in it. The action travels only in the query string.
        EXPECT_EQ(request.target, "/ver2/api.ashx?action=setevent");
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.header("Content-Encoding"), "gzip");
        // The compressed bytes are counted, not the JSON.
        EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.rawBody.size()));
        EXPECT_TRUE(request.bodyWasGzip);
        EXPECT_TRUE(request.bodyError.isEmpty());
        // Indented JSON would contain newlines and a `": "` pattern. Finding neither means the
        // body was written in compact form.
        EXPECT_FALSE(request.body.contains('\n')) << "not compact";
        EXPECT_FALSE(request.body.contains("\": ")) << "not compact";

        const QJsonObject body = request.jsonObject();
        EXPECT_EQ(body.keys(), QStringList { QStringLiteral("events") });
        ASSERT_EQ(body.value("events").toArray().size(), 1);
        // platform is always the fixed "macos". additional comes back verbatim, including
        // non-ASCII letters and quotes, and multi is a text rather than a JSON bool.
        const QJsonObject expected {
            { "event", row.event },
            { "clientid", "6F1E2D3C-AAAA-BBBB-CCCC-0123456789AB" },
            { "platform", "macos" },
            { "additional", row.additional },
            { "multi", row.multi },
        };
        EXPECT_EQ(eventOf(request), expected);
    }
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join(u'\n').toStdString();
}

TEST_F(JSONTest, PostEventWithoutClientIdSendsNothing)
{
    // No client id has been set yet.
    calls.postEvent(QStringLiteral("push_tag"), QStringLiteral("x"));
    // A client id that is not a text counts as none.
    defaults.setValue(42, SETTINGS_KEY::clientUidForEvents);
    calls.postEvent(QStringLiteral("push_tag"), QStringLiteral("x"));
    // The setting is cleared so that only the sentinel's own id can make a request go out.
    defaults.setValue(QVariant(), SETTINGS_KEY::clientUidForEvents);
    expectNothingSentBefore();
}

TEST_F(JSONTest, PostEventFromAnotherThread)
{
    defaults.setValue(QStringLiteral("C-1"), SETTINGS_KEY::clientUidForEvents);
    // The worker thread has ended before the request is looked for, and the request must still
    // arrive.
    std::unique_ptr<QThread> caller(QThread::create(
        [this] { calls.postEvent(QStringLiteral("from_worker"), QString(), true); }));
    caller->start();
    ASSERT_TRUE(caller->wait(kDeadlineMs));
    ASSERT_TRUE(waitForRequests(QStringLiteral("setevent")));
    EXPECT_EQ(eventOf(server.lastRequest(QStringLiteral("setevent"))).value("event").toString(),
        QStringLiteral("from_worker"));
}

TEST_F(JSONTest, PushTokenPostsTheForm)
{
    // An empty object with no "error" counts as success.
    server.enqueue(QStringLiteral("iostoken.ashx"), FakeReply::json(QJsonObject()));
    auto answer = std::make_shared<Answer>();
    calls.pushTocken(QStringLiteral("ann@x.org"), QStringLiteral("a1b2c3"), recorder(answer));
    await(answer);
    EXPECT_TRUE(answer->success);
    // Success carries no message at all, not even an empty one.
    EXPECT_FALSE(answer->message.has_value());

    const FakeHttpRequest request = server.lastRequest(QStringLiteral("iostoken.ashx"));
    EXPECT_EQ(request.path, QStringLiteral("/pushing/iostoken.ashx"));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    const QMap<QString, QString> expected {
        { "email", "ann@x.org" }, { "token", "a1b2c3" }, { "system", "macos" } };
    EXPECT_EQ(request.form, expected);
    // The form is checked decoded above. Here the raw body must show the at sign percent-encoded.
    EXPECT_TRUE(request.rawBody.contains("email=ann%40x.org"));
}

TEST_F(JSONTest, DeviceTokenIsSentOnlyWhenKnown)
{
    defaults.setValue(QStringLiteral("ann@x.org"), SETTINGS_KEY::Login);
    // This handler must never run. Every call that returns false must not report through it.
    auto never = std::make_shared<Answer>();
    EXPECT_FALSE(calls.registerDeviceToken(recorder(never))); // the desktop has no token
    // Both tokens checked so far are unusable: first none from the provider, then an empty text.
    pushTokens.token = QString();
    EXPECT_FALSE(calls.registerDeviceToken(recorder(never)));
    expectNothingSentBefore();
    EXPECT_EQ(never->calls, 0);

    // Records are cleared, so the single iostoken.ashx request counted at the end proves the
    // no-login call sent nothing.
    server.clearRecords();
    pushTokens.token = QStringLiteral("0a0b");
    defaults.setValue(QVariant(), SETTINGS_KEY::Login);
    // The login is cleared both as a stored value and through setLogin.
    defaults.setLogin(std::nullopt);
    EXPECT_FALSE(calls.registerDeviceToken(recorder(never))) << "no login";

    // The form's email must come from the Login setting as it is when the call is made.
    defaults.setValue(QStringLiteral("bob@x.org"), SETTINGS_KEY::Login);
    server.enqueue(QStringLiteral("iostoken.ashx"), FakeReply::json(QJsonObject()));
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(calls.registerDeviceToken(recorder(answer)));
    await(answer);
    EXPECT_TRUE(answer->success);
    EXPECT_EQ(server.requestCount(QStringLiteral("iostoken.ashx")), 1);
    EXPECT_EQ(server.lastRequest(QStringLiteral("iostoken.ashx")).form.value("email"),
        QStringLiteral("bob@x.org"));
    EXPECT_EQ(never->calls, 0);
}

TEST_F(JSONTest, EmptyTokenSendsNothingAndFails)
{
    auto answer = std::make_shared<Answer>();
    // An empty token is refused without a request.
    calls.pushTocken(QStringLiteral("ann@x.org"), QString(), recorder(answer));
    // The failure is not reported inside the call. It arrives later, once the event loop runs.
    EXPECT_EQ(answer->calls, 0);
    await(answer);
    EXPECT_FALSE(answer->success);
    expectNothingSentBefore();
}

// The server's error text decides both the result and the message. Two exact texts map to one
// localized message, and any other text is passed on as it is. An empty error means success with
// an empty message, and a reply that is not an object means failure with no message. HTTP status
// 500 does not turn an empty object into a failure.
TEST_F(JSONTest, AddEmployeeFieldsAndMessages)
{
    const QString elsewhere = SDLoc::STR_THE_EMPLOYEE_IS_ALREADY_PRESENT_IN_OTHER_ORGANIZATION();
    struct Row
    {
        const char *name;
        std::optional<QString> email;
        FakeReply reply;
        bool success;
        std::optional<QString> message;
    };
    const Row rows[] = {
        { "accepted", QStringLiteral("new@x.org"), FakeReply::json(QJsonObject()), true,
            std::nullopt },
        { "no e-mail", std::nullopt, FakeReply::json(QJsonObject()), true, std::nullopt },
        { "in another organisation",
            QStringLiteral("new@x.org"),
            FakeReply::json(
                QJsonObject { { "error", "The employee is already present in other organization" } }),
            false, elsewhere },
        { "already present", QStringLiteral("new@x.org"),
            FakeReply::json(QJsonObject { { "error", "in user's org present employees" } }), false,
            elsewhere },
        { "other error passed on", QStringLiteral("new@x.org"),
            FakeReply::json(QJsonObject { { "error", "in user's org present employees!" } }),
            false, QStringLiteral("in user's org present employees!") },
        { "empty error", QStringLiteral("new@x.org"),
            FakeReply::json(QJsonObject { { "error", "" } }), true, QString() },
        { "not an object", QStringLiteral("new@x.org"), FakeReply::topLevelArray(), false,
            std::nullopt },
        { "status 500 with {}", QStringLiteral("new@x.org"), FakeReply::httpStatus(500, "{}"),
            true, std::nullopt },
    };
    int sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(QStringLiteral("AddEmp2.ashx"), row.reply);
        auto answer = std::make_shared<Answer>();
        // The password holds a space and a plus, so the decoded form shows whether both survived
        // encoding.
        calls.addEmployeer(QStringLiteral("SESSION-1"), row.email, QStringLiteral("pw 1+"),
            QStringLiteral("New Person"), recorder(answer));
        await(answer);
        EXPECT_EQ(answer->success, row.success);
        EXPECT_EQ(answer->message, row.message);

        ASSERT_EQ(server.requestCount(QStringLiteral("AddEmp2.ashx")), ++sent);
        const FakeHttpRequest request = server.lastRequest(QStringLiteral("AddEmp2.ashx"));
        EXPECT_EQ(request.path, QStringLiteral("/Velmora/Org/AddEmp2.ashx"));
        QMap<QString, QString> expected { { "session", "SESSION-1" }, { "userpassword", "pw 1+" },
            { "name", "New Person" } };
        // An absent e-mail leaves the field out of the form instead of sending it empty.
        if (row.email)
            expected.insert("email", *row.email);
        EXPECT_EQ(request.form, expected);
    }
}

// accept must be sent as the text "true" or "false". An empty error text still comes back as a
// present, empty message.
TEST_F(JSONTest, InviteSendsTheAnswerAsText)
{
    for (const bool accept : { true, false }) {
        SCOPED_TRACE(accept ? "accept" : "decline");
        server.enqueue(QStringLiteral("Invite.ashx"),
            FakeReply::json(QJsonObject { { "error", accept ? "" : "Invite not found" } }));
        auto answer = std::make_shared<Answer>();
        calls.invite(QStringLiteral("S-2"), QStringLiteral("INV-9"), accept, recorder(answer));
        await(answer);
        EXPECT_EQ(answer->success, accept);
        EXPECT_EQ(answer->message,
            accept ? std::optional<QString>(QString()) : QStringLiteral("Invite not found"));
        const FakeHttpRequest request = server.lastRequest(QStringLiteral("Invite.ashx"));
        EXPECT_EQ(request.path, QStringLiteral("/Velmora/Org/Invite.ashx"));
        const QMap<QString, QString> expected { { "session", "S-2" }, { "invite", "INV-9" },
            { "accept", accept ? "true" : "false" } };
        EXPECT_EQ(request.form, expected);
    }
}

// Absent optional fields are left out of the form. The raw body has the fields in alphabetical
// order with spaces as %20, and it is empty when no field is given. An "error" reply and an
// invalid reply both give false.
TEST_F(JSONTest, RemoveEmployeeLeavesAbsentFieldsOut)
{
    struct Row
    {
        const char *name;
        std::optional<QString> login;
        std::optional<QString> password;
        std::optional<QString> email;
        FakeReply reply;
        bool success;
        QByteArray body;
    };
    const Row rows[] = {
        { "all three", QStringLiteral("me@x.org"), QStringLiteral("my pass"),
            QStringLiteral("him@x.org"), FakeReply::json(QJsonObject()), true,
            "email=him%40x.org&login=me%40x.org&password=my%20pass" },
        { "none", std::nullopt, std::nullopt, std::nullopt,
            FakeReply::json(QJsonObject { { "error", "No login" } }), false, "" },
        { "invalid reply", QStringLiteral("me@x.org"), std::nullopt, std::nullopt,
            FakeReply::invalidJson(), false, "login=me%40x.org" },
    };
    int sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(QStringLiteral("DelEmp.ashx"), row.reply);
        auto answer = std::make_shared<Answer>();
        // This call's handler takes only the result, with no message.
        calls.removeEmployeer(row.login, row.password, row.email, [answer](bool success) {
            ++answer->calls;
            answer->success = success;
            answer->thread = QThread::currentThread();
        });
        await(answer);
        EXPECT_EQ(answer->success, row.success);
        ASSERT_EQ(server.requestCount(QStringLiteral("DelEmp.ashx")), ++sent);
        const FakeHttpRequest request = server.lastRequest(QStringLiteral("DelEmp.ashx"));
        EXPECT_EQ(request.path, QStringLiteral("/Velmora/Org/DelEmp.ashx"));
        EXPECT_EQ(request.rawBody, row.body); // the fields in a fixed order of our own
    }
}

// With the handler left out, the request must still go out. drainEvents lets the reply be handled
// before the fixture is torn down.
TEST_F(JSONTest, CallsWithoutHandlerStillPost)
{
    server.enqueue(QStringLiteral("DelEmp.ashx"), FakeReply::json(QJsonObject()));
    calls.removeEmployeer(QStringLiteral("me@x.org"), std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForRequests(QStringLiteral("DelEmp.ashx")));
    drainEvents();
}

// Failing replies are scripted on purpose, so the error paths get their chance to log too. Neither
// password nor the session may show up in any log entry, either as typed or percent-encoded.
TEST_F(JSONTest, PasswordsNeverReachTheLog)
{
    LogCapture log;
    const QString newPassword = QStringLiteral("N3w hire+pass");
    const QString myPassword = QStringLiteral("D1rector@pass");
    server.setDefaultReply(QStringLiteral("AddEmp2.ashx"), FakeReply::invalidJson());
    server.setDefaultReply(QStringLiteral("DelEmp.ashx"), FakeReply::raw("(oops)"));
    auto added = std::make_shared<Answer>();
    calls.addEmployeer(QStringLiteral("SESSION-77"), QStringLiteral("n@x.org"), newPassword,
        QStringLiteral("N"), recorder(added));
    auto removed = std::make_shared<Answer>();
    calls.removeEmployeer(QStringLiteral("d@x.org"), myPassword, QStringLiteral("n@x.org"),
        [removed](bool success) {
            ++removed->calls;
            removed->success = success;
            removed->thread = QThread::currentThread();
        });
    await(added);
    await(removed);
    EXPECT_FALSE(added->success);
    EXPECT_FALSE(removed->success);

    // Each of the two calls logs exactly one postUrl entry.
    EXPECT_EQ(log.containing(QStringLiteral("postUrl:")).size(), 2);
    QStringList secrets { newPassword, myPassword, QStringLiteral("SESSION-77") };
    // Encoding with "/?" left alone matches the form encoding, where slash and question mark stay
    // as they are, so this is each password as it would appear in a logged form.
    for (const QString &password : { newPassword, myPassword })
        secrets.append(QString::fromLatin1(password.toUtf8().toPercentEncoding("/?")));
    for (const QString &message : log.messages()) {
        for (const QString &secret : secrets)
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
}
