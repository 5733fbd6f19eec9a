/*
 * Tests for ServerAPIadd, which posts URL-encoded forms and hands back the reply's JSON object
 * with a success flag. The static helpers are checked directly: formText encodes values, lists and
 * nested maps, and redactedFormText and isSecretField hide secrets in logs. postData is driven
 * through the post helper, which checks that the completion runs once, never inside the call, and
 * never with an errors list. The remaining tests cover how a reply is judged, transport failures
 * and time-outs, refused addresses, a URL winning over an action, the thread of the completion,
 * log redaction and redirects.
 */
#include "Core/WebCalls/ServerAPIadd.h"

#include "WebCallsFixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSet>
#include <QThread>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// What one completion reported, and on which thread it ran.
struct Outcome
{
    int calls = 0;
    bool success = false;
    std::optional<QJsonObject> reply;
    std::optional<QStringList> errors;
    QThread *thread = nullptr;
};

class ServerAPIaddTest : public WebCallsTest
{
protected:
    // Posts and waits for the one completion; checks it never came inside the call and came
    // only once.
    Outcome post(ServerAPIadd &api, const std::optional<QString> &action,
        const std::optional<QString> &url, const QVariantMap &params)
    {
        // The completion holds the shared_ptr, so the Outcome outlives the call even if the
        // completion runs after post has moved on.
        auto outcome = std::make_shared<Outcome>();
        api.postData(true, QStringLiteral("POST"), action, url, params,
            [outcome](bool success, const std::optional<QJsonObject> &reply,
                const std::optional<QStringList> &errors) {
                ++outcome->calls;
                outcome->success = success;
                outcome->reply = reply;
                outcome->errors = errors;
                outcome->thread = QThread::currentThread();
            });
        // Even a call refused without a request must deliver its result later, from the event
        // loop.
        EXPECT_EQ(outcome->calls, 0) << "the completion ran inside postData";
        EXPECT_TRUE(waitUntil([&] { return outcome->calls > 0; }, kDeadlineMs));
        drainEvents();
        EXPECT_EQ(outcome->calls, 1);
        // No case in these tests expects an errors list.
        EXPECT_FALSE(outcome->errors.has_value());
        return *outcome;
    }

    // The set of name=value pairs in a form. An empty body splits into one empty element, which is
    // dropped here.
    static QSet<QByteArray> pairs(const QByteArray &form)
    {
        const QList<QByteArray> list = form.split('&');
        QSet<QByteArray> set(list.cbegin(), list.cend());
        set.remove(QByteArray());
        return set;
    }

    ServerAPIadd api;
};

} // namespace

// Spaces become %20 rather than "+". A plus, an at sign, the separators and the percent sign are
// percent-encoded, while slash, question mark and the unreserved marks stay. Text is encoded as
// UTF-8 bytes. Lists expand to name[index] and maps to name[key], at any depth. Values that are
// not texts, such as numbers and bools, are dropped, and the order of pairs is not fixed.
TEST(ServerAPIaddForm, EncodesValuesAndFlattensLists)
{
    struct Row
    {
        const char *name;
        QVariantMap params;
        QList<QByteArray> expected; // pairs, in any order
    };
    const Row rows[] = {
        { "space, plus and at sign are percent forms",
            { { "v", QStringLiteral("a b+c@d") } }, { "v=a%20b%2Bc%40d" } },
        { "slash and question mark stay", { { "v", QStringLiteral("/p?q") } }, { "v=/p?q" } },
        { "unreserved marks stay", { { "v", QStringLiteral("aZ09-._~") } }, { "v=aZ09-._~" } },
        { "separators and percent are encoded", { { "v", QStringLiteral("&=%#") } },
            { "v=%26%3D%25%23" } },
        { "non-ASCII letters as UTF-8 bytes", { { "v", QStringLiteral("é€") } },
            { "v=%C3%A9%E2%82%AC" } },
        { "empty text", { { "v", QString() } }, { "v=" } },
        { "lists by index", { { "ids", QStringList { "x", "y z" } } },
            { "ids[0]=x", "ids[1]=y%20z" } },
        { "nested maps by key",
            { { "m",
                QVariantMap { { "k", QStringLiteral("v") },
                    { "n", QVariantMap { { "z", QStringLiteral("1") } } } } } },
            { "m[k]=v", "m[n][z]=1" } },
        { "values that are not texts are left out",
            { { "n", 5 }, { "b", true }, { "s", QStringLiteral("x") } }, { "s=x" } },
        { "several keys", { { "b", QStringLiteral("2") }, { "a", QStringLiteral("1") } },
            { "a=1", "b=2" } },
        { "no fields", {}, {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray form = ServerAPIadd::formText(row.params);
        // An empty form would split into one empty element, so it is treated as having no pairs.
        const QList<QByteArray> got = form.isEmpty() ? QList<QByteArray>() : form.split('&');
        EXPECT_EQ(QSet<QByteArray>(got.cbegin(), got.cend()),
            QSet<QByteArray>(row.expected.cbegin(), row.expected.cend()))
            << form.toStdString();
        // The sets above would merge duplicate pairs. Comparing sizes catches them.
        EXPECT_EQ(got.size(), row.expected.size());
    }
}

TEST(ServerAPIaddForm, RedactsSecretsInTheLoggedForm)
{
    const QVariantMap params {
        { "session", QStringLiteral("S-1") },
        { "userpassword", QStringLiteral("p w") },
        { "password", QStringLiteral("x") },
        { "token", QStringLiteral("abcd") },
        { "email", QStringLiteral("a@b.c") },
        { "list", QVariantMap { { "password", QStringLiteral("nested") } } },
    };
    // Each secret field's value is logged as ***, and the other fields are encoded as formText
    // encodes them.
    const QString logged = ServerAPIadd::redactedFormText(params);
    for (const char *field : { "session=***", "userpassword=***", "password=***", "token=***",
             "email=a%40b.c", "list[password]=nested" })
        EXPECT_TRUE(logged.split(u'&').contains(QString::fromLatin1(field)))
            << field << " in " << logged.toStdString();
    // A name followed by an index still counts as secret.
    EXPECT_TRUE(ServerAPIadd::isSecretField(QStringLiteral("password[0]")));
    EXPECT_FALSE(ServerAPIadd::isSecretField(QStringLiteral("email")));
}

// An action path given as "/AddEmp2.ashx" is posted under the organisation handler on the account
// host. The form body is not gzip-compressed, Content-Length counts the bytes sent, and the
// completion runs on the thread that made the call.
TEST_F(ServerAPIaddTest, PostsTheFormToTheOrganisationHandler)
{
    server.enqueue(QStringLiteral("AddEmp2.ashx"), FakeReply::json(QJsonObject()));
    const QVariantMap params { { "name", QStringLiteral("Ann Lee") },
        { "email", QStringLiteral("ann+1@x.org") } };
    const Outcome outcome = post(api, QStringLiteral("/AddEmp2.ashx"), std::nullopt, params);
    EXPECT_TRUE(outcome.success);

    ASSERT_EQ(server.requestCount(QStringLiteral("AddEmp2.ashx")), 1);
    const FakeHttpRequest request = server.lastRequest(QStringLiteral("AddEmp2.ashx"));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, QStringLiteral("/Velmora/Org/AddEmp2.ashx"));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.rawBody.size()));
    EXPECT_FALSE(request.bodyWasGzip);
    EXPECT_EQ(pairs(request.rawBody), pairs("name=Ann%20Lee&email=ann%2B1%40x.org"));
    EXPECT_EQ(request.form.value("email"), QStringLiteral("ann+1@x.org"));
    EXPECT_EQ(request.form.value("name"), QStringLiteral("Ann Lee"));
    EXPECT_EQ(outcome.thread, QThread::currentThread());
}

// Success depends only on whether "error" is a non-empty text. An error given as a number counts
// as success, and the HTTP status plays no part. A body wrapped in one pair of parentheses is
// unwrapped. Anything that is not one JSON object, or a body that is cut off, gives false with no
// object. A gzip-encoded reply is decoded first.
TEST_F(ServerAPIaddTest, JudgesTheReplyByItsErrorTextAlone)
{
    struct Row
    {
        const char *name;
        FakeReply reply;
        bool success;
        std::optional<QJsonObject> object; // the object handed back
    };
    const QJsonObject empty;
    const QJsonObject refused { { "error", "Wrong session" } };
    const Row rows[] = {
        { "empty object", FakeReply::json(empty), true, empty },
        { "empty error text", FakeReply::json(QJsonObject { { "error", "" } }), true,
            QJsonObject { { "error", "" } } },
        { "error that is a number", FakeReply::json(QJsonObject { { "error", 5 } }), true,
            QJsonObject { { "error", 5 } } },
        { "non-empty error text", FakeReply::json(refused), false, refused },
        { "status 500 with an empty object", FakeReply::httpStatus(500, "{}"), true, empty },
        { "status 404 with an error", FakeReply::httpStatus(404, R"({"error":"Wrong session"})"),
            false, refused },
        { "object in parentheses", FakeReply::raw(R"(({"a":1}))"), true, QJsonObject { { "a", 1 } } },
        { "error in parentheses", FakeReply::raw(R"(({"error":"Wrong session"}))"), false,
            refused },
        { "empty parentheses", FakeReply::raw("()"), false, std::nullopt },
        { "text in parentheses", FakeReply::raw("(nonsense)"), false, std::nullopt },
        { "array in parentheses", FakeReply::raw("([1])"), false, std::nullopt },
        { "array", FakeReply::topLevelArray(), false, std::nullopt },
        { "bare string", FakeReply::raw(R"("ok")"), false, std::nullopt },
        { "two objects", FakeReply::raw("{},{}"), false, std::nullopt },
        { "invalid JSON", FakeReply::invalidJson(), false, std::nullopt },
        { "empty body", FakeReply::raw(QByteArray()), false, std::nullopt },
        { "gzip-encoded object", FakeReply::json(QJsonObject { { "a", 2 } }).gzipped(), true,
            QJsonObject { { "a", 2 } } },
        { "cut off in the body", FakeReply::closeMidBody(FakeReply::json(refused)), false,
            std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(QStringLiteral("Invite.ashx"), row.reply);
        const Outcome outcome = post(api, QStringLiteral("/Invite.ashx"), std::nullopt,
            { { "invite", QStringLiteral("I-1") } });
        EXPECT_EQ(outcome.success, row.success);
        EXPECT_EQ(outcome.reply, row.object);
    }
    // Every request in the loop used up a scripted reply, none fell back to an unscripted answer.
    EXPECT_TRUE(server.unscripted().isEmpty());
}

TEST_F(ServerAPIaddTest, TransportFailuresEndInFalse)
{
    {
        SCOPED_TRACE("time-out");
        // A 500 ms time-out lets the stalled reply fail quickly instead of running up to the test
        // deadline.
        ServerAPIadd quick(std::chrono::milliseconds(500));
        server.enqueue(QStringLiteral("DelEmp.ashx"), FakeReply::stall());
        const Outcome outcome = post(quick, QStringLiteral("/DelEmp.ashx"), std::nullopt, {});
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.reply.has_value());
        // The request did reach the server. The failure comes from the wait, not from a refusal.
        EXPECT_EQ(server.requestCount(QStringLiteral("DelEmp.ashx")), 1);
    }
    {
        SCOPED_TRACE("refused");
        server.refuseConnections();
        const Outcome outcome = post(api, QStringLiteral("/DelEmp.ashx"), std::nullopt, {});
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.reply.has_value());
    }
}

// None of these addresses may be requested: plain http to another host, text that is not an
// address, a relative URL, and neither an action nor a URL. Each still completes with false, later
// and with no reply.
TEST_F(ServerAPIaddTest, RefusesAddressesThatAreNotSafe)
{
    struct Row
    {
        const char *name;
        std::optional<QString> action;
        std::optional<QString> url;
    };
    const Row rows[] = {
        { "plain http to another host", std::nullopt,
            QStringLiteral("http://sync.velmora.example/pushing/iostoken.ashx") },
        { "not an address", std::nullopt, QStringLiteral("::not a url") },
        { "relative", std::nullopt, QStringLiteral("/pushing/iostoken.ashx") },
        { "neither action nor url", std::nullopt, std::nullopt },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = post(api, row.action, row.url, { { "a", QStringLiteral("b") } });
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.reply.has_value());
    }
    // Not even a connection attempt left a recorded request.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ServerAPIaddTest, UrlWinsOverAction)
{
    server.enqueue(QStringLiteral("iostoken.ashx"), FakeReply::json(QJsonObject()));
    // accountAddress turns the path into a full address on the account host. Given both, postData
    // uses it and ignores the action.
    const Outcome outcome = post(api, QStringLiteral("/AddEmp2.ashx"),
        ServerAPIadd::accountAddress(QStringLiteral("/pushing/iostoken.ashx")), {});
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(server.actions(), QStringList { QStringLiteral("iostoken.ashx") });
    EXPECT_EQ(server.lastRequest(QStringLiteral("iostoken.ashx")).path,
        QStringLiteral("/pushing/iostoken.ashx"));
}

// The worker thread has ended before the reply comes, and the completion then runs on the
// application's main thread.
TEST_F(ServerAPIaddTest, CalledFromAnotherThreadAnswersOnItsOwn)
{
    server.enqueue(QStringLiteral("AddEmp2.ashx"), FakeReply::json(QJsonObject()));
    auto outcome = std::make_shared<Outcome>();
    std::unique_ptr<QThread> caller(QThread::create([this, outcome] {
        api.postData(true, QStringLiteral("POST"), QStringLiteral("/AddEmp2.ashx"), std::nullopt,
            { { "name", QStringLiteral("x") } },
            [outcome](bool success, const std::optional<QJsonObject> &,
                const std::optional<QStringList> &) {
                ++outcome->calls;
                outcome->success = success;
                outcome->thread = QThread::currentThread();
            });
    }));
    caller->start();
    ASSERT_TRUE(caller->wait(kDeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return outcome->calls > 0; }, kDeadlineMs));
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->thread, QCoreApplication::instance()->thread());
}

TEST_F(ServerAPIaddTest, LogsTheFormWithoutItsSecrets)
{
    LogCapture log;
    // The password holds a space, an ampersand and a plus, so its encoded form differs clearly
    // from its typed form.
    const QString password = QStringLiteral("Tr0ub4dor &3 pass");
    const QString session = QStringLiteral("9F1C3A52-0B4E-4C7B-9D2E-6A1F00C0FFEE");
    server.enqueue(QStringLiteral("AddEmp2.ashx"),
        FakeReply::json(QJsonObject { { "error", "Wrong password" } }));
    const Outcome outcome = post(api, QStringLiteral("/AddEmp2.ashx"), std::nullopt,
        { { "session", session }, { "userpassword", password }, { "name", QStringLiteral("Bo") } });
    EXPECT_FALSE(outcome.success);

    // The request carried them, the log never does, in any form.
    const FakeHttpRequest request = server.lastRequest(QStringLiteral("AddEmp2.ashx"));
    EXPECT_EQ(request.form.value("userpassword"), password);
    EXPECT_EQ(request.form.value("session"), session);
    // The form is logged once, under "postUrl:", with the password replaced and the other fields
    // kept.
    const QStringList posted = log.containing(QStringLiteral("postUrl:"));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted.first().contains(QStringLiteral("userpassword=***")));
    EXPECT_TRUE(posted.first().contains(QStringLiteral("name=Bo")));
    const QString encoded = QString::fromLatin1(password.toUtf8().toPercentEncoding("/?"));
    for (const QString &message : log.messages()) {
        // The first word of the password is checked too, which catches a log that hides only part
        // of the value.
        for (const QString &secret : { password, encoded, session, QStringLiteral("Tr0ub4dor") })
            EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    }
}

// A form carries a password or a session: a redirect must not take it anywhere else.
TEST_F(ServerAPIaddTest, ARedirectIsAFailureAndNothingReachesItsTarget)
{
    // A second server is the redirect target. Any request or even a connection to it means the
    // redirect was followed.
    FakeSyncServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    for (const int status : { 301, 302, 303, 307, 308 }) {
        SCOPED_TRACE(status);
        const QString target = elsewhere.baseUrl().toString() + QStringLiteral("/Login.ashx");
        FakeReply redirect = FakeReply::httpStatus(status, R"({"ok":"1"})");
        redirect.headers.append({ QByteArrayLiteral("Location"), target.toUtf8() });
        server.enqueue(QStringLiteral("Login.ashx"), redirect);
        // The target has a reply scripted, so a followed redirect could have looked like a
        // success.
        elsewhere.enqueue(QStringLiteral("Login.ashx"), FakeReply::json(QJsonObject()));
        const Outcome outcome = post(api, QStringLiteral("/Login.ashx"), std::nullopt,
            { { "login", QStringLiteral("ann@x.org") }, { "password", QStringLiteral("s3cret") } });
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.reply.has_value());
    }
    // This gives a late follow-up request the chance to arrive before the counts are checked.
    drainEvents();
    EXPECT_EQ(server.requestCount(QStringLiteral("Login.ashx")), 5);
    EXPECT_EQ(elsewhere.connectionsAccepted(), 0);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}
