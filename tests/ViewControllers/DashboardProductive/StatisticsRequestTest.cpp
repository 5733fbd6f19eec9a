/*
 * Tests the dashboard statistics request end to end against a local fake sync server, and
 * separately tests the decoder of its reply. The fixture starts the server, stores a login and
 * password in settings, and builds the services the request object needs. run() fires one
 * getDataFromServer call and records what its callback receives under a mutex. It waits for that
 * delivery, then drains events so a second delivery would still be counted. Table-driven cases
 * each enqueue one canned server reply and check either the delivered data or the error text and
 * code, while the decode test feeds raw JSON bytes straight to ProductiveData::decode.
 */
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "LocalServer/FakeSyncServer.h"
#include "ViewControllers/DashboardProductive/ProductiveData.h"
#include "ViewControllers/DashboardProductive/SDDashboardProductiveData.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace velmora;
using velmora::test::FakeReply;
using velmora::test::FakeSyncServer;

namespace {

// Looks up localized text by key; the error cases compare an error's detail against this exact
// text.
QString requestText(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// Builds one assignment object with a date string, a customer email and the two counters as JSON
// numbers.
QJsonObject assigment(const char *date, const char *customer, qint64 positive, qint64 negative)
{
    return QJsonObject { { QStringLiteral("date"), QString::fromLatin1(date) },
        { QStringLiteral("customeremail"), QString::fromLatin1(customer) },
        { QStringLiteral("valuepositive"), positive }, { QStringLiteral("valuenegative"), negative } };
}

QJsonObject goodReply()
{
    // A successful reply with one employee holding two assignments, error_code 0 and an empty
    // error_string. OutcomesOfTheExchange checks these exact values (one employee, a first
    // positive of 3, the second assignment's customer), so an edit here must be mirrored there.
    // Other tests copy this object and alter it.
    return QJsonObject {
        { QStringLiteral("employees"),
            QJsonArray { QJsonObject { { QStringLiteral("email"), QStringLiteral("ann@x.com") },
                { QStringLiteral("assigments"),
                    QJsonArray { assigment("01.03.2026 00:00:00", "me@x.com", 3, 1),
                        assigment("02.03.2026 00:00:00", "bob@x.com", 0, 2) } } } } },
        { QStringLiteral("error_code"), 0 },
        { QStringLiteral("error_string"), QString() },
    };
}

// What one call delivered, and on which thread.
struct Delivery
{
    // Guards every field below, because the callback may run on another thread while the test
    // thread polls done.
    std::mutex mutex;
    bool done = false;
    // Set by comparing the callback's thread with the application's main thread; every test
    // expects false.
    bool onGuiThread = false;
    std::optional<ProductiveData> reply;
    std::optional<Error> error;
    // Counts callback invocations, so a duplicate delivery shows up as 2.
    int calls = 0;
};

class StatisticsRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be listening before base() can give a usable URL.
        ASSERT_TRUE(server.listen());
        // These two values are what the request body must carry, as
        // SendsTheCredentialsGzippedWithoutSayingSo checks.
        settings.setValue(QStringLiteral("me@x.com"), SETTINGS_KEY::Login);
        settings.setValue(QStringLiteral("s3cret pass"), SETTINGS_KEY::Password);
    }

    SDDashboardProductiveData::Services services(const QString &base)
    {
        SDDashboardProductiveData::Services s;
        // Raw pointers to fixture members; they stay valid because the fixture outlives every run.
        s.network = &network;
        s.settings = &settings;
        s.syncUrl = [base] { return base; };
        // The host is read from the fake server on each call, so it always matches the Host header
        // checked below.
        s.host = [this] { return server.host(); };
        s.timeout = std::chrono::seconds(10);
        return s;
    }

    // Runs one call and waits for its delivery (and a moment more, to catch a second one).
    std::shared_ptr<Delivery> run(const QString &base)
    {
        // Held by shared_ptr so the callback can still write to it even if it fires after run()
        // returns.
        auto delivery = std::make_shared<Delivery>();
        const QThread *gui = QCoreApplication::instance()->thread();
        // The request object is a temporary destroyed at the end of this statement, so the
        // callback captures the delivery and the thread pointer by value instead of referring to
        // anything the request owns.
        SDDashboardProductiveData(services(base))
            .getDataFromServer([delivery, gui](std::optional<ProductiveData> reply,
                                   std::optional<Error> error) {
                std::lock_guard lock(delivery->mutex);
                ++delivery->calls;
                delivery->done = true;
                delivery->onGuiThread = QThread::currentThread() == gui;
                delivery->reply = std::move(reply);
                delivery->error = std::move(error);
            });
        // Polls under the lock until the callback has marked done. A timeout is recorded as a
        // non-fatal failure, so the delivery is still returned for inspection.
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard lock(delivery->mutex);
            return delivery->done;
        }));
        // Processes pending events once more, so a late second callback would bump calls before
        // the caller checks it.
        test::drainEvents();
        return delivery;
    }

    QString base() const { return server.baseUrl().toString(); }

    FakeSyncServer server;
    QNetworkAccessManager network;
    SDUserDefaults settings { QString(), nullptr, Clock::system() };
};

TEST_F(StatisticsRequestTest, SendsTheCredentialsGzippedWithoutSayingSo)
{
    server.enqueue(QStringLiteral("GetUserStat"), FakeReply::json(goodReply()));
    const auto delivery = run(base());
    ASSERT_TRUE(delivery->reply.has_value());

    const test::FakeHttpRequest request = server.lastRequest(QStringLiteral("GetUserStat"));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/ver2/api.ashx?action=GetUserStat");
    // The body needs at least two bytes before its first two can be read.
    ASSERT_GE(request.rawBody.size(), 2);
    // 0x1F 0x8B are the two bytes every gzip stream opens with, so the body is compressed even
    // though no Content-Encoding header announces it.
    EXPECT_EQ(quint8(request.rawBody.at(0)), 0x1F);
    EXPECT_EQ(quint8(request.rawBody.at(1)), 0x8B);
    EXPECT_FALSE(request.hasHeader("Content-Encoding"));
    EXPECT_EQ(request.header("Content-Type"), "charset=utf-8");
    EXPECT_EQ(request.header("Host"), server.host().toUtf8());
    // The decoded body must hold exactly the two credentials and no other key.
    EXPECT_EQ(request.jsonObject(),
        (QJsonObject { { QStringLiteral("login"), QStringLiteral("me@x.com") },
            { QStringLiteral("password"), QStringLiteral("s3cret pass") } }));
    // On failure, prints every protocol error the server noted, one per line.
    EXPECT_TRUE(server.protocolErrors().isEmpty()) << server.protocolErrors().join(u'\n').toStdString();
}

TEST_F(StatisticsRequestTest, LeavesAbsentCredentialsOutOfTheBody)
{
    // Clears the login both in the raw settings value and through setLogin, so neither place still
    // holds it; the password stays.
    settings.setValue(QVariant(), SETTINGS_KEY::Login);
    settings.setLogin(std::nullopt);
    server.enqueue(QStringLiteral("GetUserStat"), FakeReply::json(goodReply()));
    // Only the password key is sent: an absent login is left out rather than sent as null or
    // empty.
    run(base());
    EXPECT_EQ(server.lastRequest(QStringLiteral("GetUserStat")).jsonObject(),
        (QJsonObject { { QStringLiteral("password"), QStringLiteral("s3cret pass") } }));

    // With both credentials cleared, the body is an empty object.
    settings.setValue(QVariant(), SETTINGS_KEY::Password);
    server.enqueue(QStringLiteral("GetUserStat"), FakeReply::json(goodReply()));
    run(base());
    EXPECT_EQ(server.lastRequest(QStringLiteral("GetUserStat")).jsonObject(), QJsonObject());
}

// Every outcome is delivered once, off the GUI thread: the reply, or the text the window shows.
TEST_F(StatisticsRequestTest, OutcomesOfTheExchange)
{
    QJsonObject withExtras = goodReply();
    withExtras.insert(QStringLiteral("server_version"), QStringLiteral("9"));
    QJsonObject refusedWithText = goodReply();
    // A nonzero error_code marks a refusal; its markup-like error_string must reach the detail
    // unchanged.
    refusedWithText[QStringLiteral("error_code")] = 14;
    refusedWithText[QStringLiteral("error_string")] = QStringLiteral("<b>Account locked</b>");
    QJsonObject refusedWithoutText = goodReply();
    refusedWithoutText[QStringLiteral("error_code")] = 3;
    QJsonObject nullEmployees = goodReply();
    nullEmployees[QStringLiteral("employees")] = QJsonValue::Null;

    struct Row
    {
        const char *name;
        FakeReply reply;
        // Empty: a reply with one employee is delivered.
        QString error;
        // The expected error code: 1 for each transport, status or parse failure in this table,
        // and the server's own code for refusals.
        int code;
    };
    // Example: refusedWithoutText carries code 3 and an empty string, so the detail falls back to
    // the localized STR_ERROR_INVALID_NAME_OR_PASSWORD text and the code stays 3. A 500 fails with
    // code 1 even though its body would decode.
    const Row rows[] = {
        { "a 200 JSON reply", FakeReply::json(goodReply()), {}, 0 },
        { "a gzip reply", FakeReply::json(goodReply()).gzipped(), {}, 0 },
        { "additional keys are dropped", FakeReply::json(withExtras), {}, 0 },
        { "500, even with a body that decodes",
            FakeReply::httpStatus(500, QJsonDocument(goodReply()).toJson()),
            requestText("STR_INTERNET_ERROR"), 1 },
        { "404", FakeReply::httpStatus(404), requestText("STR_INTERNET_ERROR"), 1 },
        { "a refusal shows the server's text as it stands", FakeReply::json(refusedWithText),
            QStringLiteral("<b>Account locked</b>"), 14 },
        { "a refusal without text shows the code's text", FakeReply::json(refusedWithoutText),
            SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_INVALID_NAME_OR_PASSWORD")),
            3 },
        { "a bare error code is a refusal too", FakeReply::errorCode(3),
            SDLocalization::localizedStringForKey(QStringLiteral("STR_ERROR_INVALID_NAME_OR_PASSWORD")),
            3 },
        { "not JSON", FakeReply::invalidJson(), requestText("STR_INTERNET_ERROR"), 1 },
        { "null employees", FakeReply::json(nullEmployees), requestText("STR_INTERNET_ERROR"), 1 },
        { "cut mid-body", FakeReply::closeMidBody(FakeReply::json(goodReply())),
            requestText("STR_INTERNET_ERROR"), 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row queues its own reply under the action name before its run consumes it.
        server.enqueue(QStringLiteral("GetUserStat"), row.reply);
        const auto delivery = run(base());
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_FALSE(delivery->onGuiThread);
        if (row.error.isEmpty()) {
            ASSERT_TRUE(delivery->reply.has_value());
            EXPECT_FALSE(delivery->error.has_value());
            ASSERT_EQ(delivery->reply->employees.size(), 1);
            EXPECT_EQ(delivery->reply->employees[0].email, QStringLiteral("ann@x.com"));
            ASSERT_EQ(delivery->reply->employees[0].assigments.size(), 2);
            EXPECT_EQ(delivery->reply->employees[0].assigments[0].valuepositive, 3);
            EXPECT_EQ(delivery->reply->employees[0].assigments[1].customeremail,
                QStringLiteral("bob@x.com"));
        } else {
            EXPECT_FALSE(delivery->reply.has_value());
            ASSERT_TRUE(delivery->error.has_value());
            EXPECT_EQ(delivery->error->detail, row.error);
            EXPECT_EQ(delivery->error->code, row.code);
        }
    }
}

TEST_F(StatisticsRequestTest, AnUnreachableOrUnsafeServerIsAFailureNotASilence)
{
    // A port nobody listens on.
    QTcpServer closed;
    // Listens on loopback only to obtain a free port, then closes it, leaving a port that refuses
    // connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    struct Row
    {
        const char *name;
        QString base;
    };
    // None of these addresses is the fake server, and each must still produce exactly one error
    // delivery rather than none.
    const Row rows[] = {
        { "connection refused", QStringLiteral("http://127.0.0.1:%1/").arg(port) },
        { "plain http to another host", QStringLiteral("http://sync.velmora.example/") },
        { "no address", QString() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto delivery = run(row.base);
        EXPECT_EQ(delivery->calls, 1);
        EXPECT_FALSE(delivery->onGuiThread);
        EXPECT_FALSE(delivery->reply.has_value());
        ASSERT_TRUE(delivery->error.has_value());
        EXPECT_EQ(delivery->error->detail, requestText("STR_INTERNET_ERROR"));
    }
    // None of the rows may reach the fake server.
    EXPECT_EQ(server.requestCount(QStringLiteral("GetUserStat")), 0);
}

TEST(ProductiveDataDecode, RequiredKeysAndExactTypes)
{
    // Builds a compact reply whose only assignment has valuepositive set to the given JSON value.
    // Compact output lets the replace calls below match the exact text "valuepositive":0.
    const auto withAssigment = [](const QJsonValue &positive) {
        QJsonObject a = assigment("01.03.2026 00:00:00", "me@x.com", 0, 1);
        a[QStringLiteral("valuepositive")] = positive;
        QJsonObject reply = goodReply();
        reply[QStringLiteral("employees")] = QJsonArray { QJsonObject {
            { QStringLiteral("email"), QStringLiteral("a@x") },
            { QStringLiteral("assigments"), QJsonArray { a } } } };
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    };
    // error_string is required: a reply without it must fail to decode.
    QJsonObject noErrorString = goodReply();
    noErrorString.remove(QStringLiteral("error_string"));
    // QJsonObject and QJsonArray hold values, not references into the parent, so removing the date
    // means rebuilding each nesting level and writing it back from the inside out.
    QJsonObject noDate = goodReply();
    {
        QJsonArray employees = noDate[QStringLiteral("employees")].toArray();
        QJsonObject first = employees[0].toObject();
        QJsonArray list = first[QStringLiteral("assigments")].toArray();
        QJsonObject a = list[0].toObject();
        a.remove(QStringLiteral("date"));
        list[0] = a;
        first[QStringLiteral("assigments")] = list;
        employees[0] = first;
        noDate[QStringLiteral("employees")] = employees;
    }
    struct Row
    {
        const char *name;
        QByteArray json;
        bool ok;
        qint64 positive;
    };
    // 3.0 decodes as the integer 3, while 3.5, the string "3", null and 1e30 all fail. The qint64
    // maximum is patched into the JSON text so the test itself never routes it through a double.
    const Row rows[] = {
        { "an integer", withAssigment(3), true, 3 },
        { "an integral number written with a fraction", QByteArray(withAssigment(0)).replace(
                                                            "\"valuepositive\":0", "\"valuepositive\":3.0"),
            true, 3 },
        { "the largest 64-bit integer", QByteArray(withAssigment(0)).replace(
                                            "\"valuepositive\":0", "\"valuepositive\":9223372036854775807"),
            true, std::numeric_limits<qint64>::max() },
        { "3.5", withAssigment(3.5), false, 0 },
        { "the text \"3\"", withAssigment(QStringLiteral("3")), false, 0 },
        { "null", withAssigment(QJsonValue::Null), false, 0 },
        { "past the 64-bit range", QByteArray(withAssigment(0)).replace(
                                       "\"valuepositive\":0", "\"valuepositive\":1e30"),
            false, 0 },
        { "no error_string", QJsonDocument(noErrorString).toJson(), false, 0 },
        { "an assignment without date", QJsonDocument(noDate).toJson(), false, 0 },
        { "an array at the top", QByteArrayLiteral("[]"), false, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Result<ProductiveData> decoded = ProductiveData::decode(QByteArray(row.json));
        // When ok differs from the row's expectation, the decoder's detail is printed. A failing
        // row must then report a Parse-kind error.
        ASSERT_EQ(decoded.ok(), row.ok) << (decoded.ok() ? "" : decoded.error().detail.toStdString());
        if (row.ok)
            EXPECT_EQ(decoded->employees[0].assigments[0].valuepositive, row.positive);
        else
            EXPECT_EQ(decoded.error().kind, Error::Kind::Parse);
    }
}

} // namespace
