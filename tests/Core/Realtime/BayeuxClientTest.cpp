#include "Core/Realtime/BayeuxClient.h"

#include "Core/Log/Log.h"
#include "LocalServer/FakeBayeuxServer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const QString kSession = QStringLiteral("9f8e7d6c-aaaa-4bbb-8ccc-0123456789ab");
const QString kChannel = QLatin1Char('/') + kSession;

// Runs the event loop until `done` holds; the deadline only catches hangs.
[[nodiscard]] bool waitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 15000);
}

// Everything a client reports, in order.
struct Recorder
{
    QStringList events;
    QStringList failures;
    QList<QPair<QString, QString>> messages;

    explicit Recorder(BayeuxClient &client)
    {
        QObject::connect(&client, &BayeuxClient::connected, &client,
            [this] { events.append(QStringLiteral("connected")); });
        QObject::connect(
            &client, &BayeuxClient::connectFailed, &client, [this](const QString &message) {
                events.append(QStringLiteral("connectFailed"));
                failures.append(message);
            });
        QObject::connect(
            &client, &BayeuxClient::streamFailed, &client, [this](const QString &message) {
                events.append(QStringLiteral("streamFailed"));
                failures.append(message);
            });
        QObject::connect(&client, &BayeuxClient::subscribed, &client,
            [this](const QString &) { events.append(QStringLiteral("subscribed")); });
        QObject::connect(&client, &BayeuxClient::subscribeFailed, &client,
            [this](const QString &, const QString &message) {
                events.append(QStringLiteral("subscribeFailed"));
                failures.append(message);
            });
        QObject::connect(&client, &BayeuxClient::messageReceived, &client,
            [this](const QString &channel, const QString &data) {
                events.append(QStringLiteral("message"));
                messages.append({ channel, data });
            });
        QObject::connect(&client, &BayeuxClient::disconnected, &client,
            [this] { events.append(QStringLiteral("disconnected")); });
    }

    int count(const char *event) const { return events.count(QLatin1String(event)); }
};

class BayeuxClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    static BayeuxTimings fastTimings()
    {
        BayeuxTimings timings;
        timings.firstRetryDelay = 5ms;
        timings.maxRetryDelay = 50ms;
        timings.connectTimeout = 10s;
        timings.replyGrace = 10s;
        return timings;
    }

    QUrl endpoint() const
    {
        return server.url(QStringLiteral("websync.ashx?uid_session=") + kSession);
    }

    std::unique_ptr<BayeuxClient> makeClient(BayeuxTimings timings = fastTimings())
    {
        return std::make_unique<BayeuxClient>(endpoint(), timings);
    }

    // A client connected and subscribed to kChannel.
    std::unique_ptr<BayeuxClient> connectedClient(
        Recorder *&recorder, BayeuxTimings timings = fastTimings())
    {
        auto client = makeClient(timings);
        m_recorders.push_back(std::make_unique<Recorder>(*client));
        recorder = m_recorders.back().get();
        EXPECT_TRUE(client->subscribe(kChannel).ok());
        EXPECT_TRUE(client->connectToServer().ok());
        EXPECT_TRUE(waitUntil([&] {
            return recorder->count("connected") == 1 && recorder->count("subscribed") == 1;
        }));
        return client;
    }

    // Publishes and waits until the client has received it.
    [[nodiscard]] bool publishAndReceive(Recorder &recorder, const QJsonValue &data)
    {
        const auto before = recorder.messages.size();
        if (server.publish(kChannel, data) != 1)
            return false;
        return waitUntil([&] { return recorder.messages.size() == before + 1; });
    }

    test::FakeBayeuxServer server;

private:
    std::vector<std::unique_ptr<Recorder>> m_recorders;
};

} // namespace

TEST_F(BayeuxClientTest, HandshakesConnectsAndSubscribesOverWebSocket)
{
    Recorder *events = nullptr;
    auto client = connectedClient(events);
    EXPECT_TRUE(client->isConnected());

    ASSERT_EQ(server.requestUrls().size(), 1);
    const QUrl opened = server.requestUrls().first();
    EXPECT_EQ(opened.path(), QStringLiteral("/websync.ashx"));
    EXPECT_EQ(QUrlQuery(opened).queryItemValue(QStringLiteral("uid_session")), kSession);

    const auto handshakes = server.received(QStringLiteral("/meta/handshake"));
    ASSERT_EQ(handshakes.size(), 1);
    EXPECT_EQ(handshakes[0].value(QLatin1String("version")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(handshakes[0].value(QLatin1String("supportedConnectionTypes")).toArray(),
        QJsonArray { QStringLiteral("websocket") });

    const auto connects = server.received(QStringLiteral("/meta/connect"));
    ASSERT_FALSE(connects.isEmpty());
    EXPECT_EQ(
        connects[0].value(QLatin1String("connectionType")).toString(), QStringLiteral("websocket"));
    EXPECT_EQ(connects[0].value(QLatin1String("clientId")).toString(), QStringLiteral("client-1"));

    const auto subscribes = server.received(QStringLiteral("/meta/subscribe"));
    ASSERT_EQ(subscribes.size(), 1);
    EXPECT_EQ(subscribes[0].value(QLatin1String("subscription")).toString(), kChannel);
    EXPECT_EQ(
        subscribes[0].value(QLatin1String("clientId")).toString(), QStringLiteral("client-1"));

    // A channel added while connected is subscribed at once; a repeated one is not sent again.
    const QString other = QStringLiteral("/announcements");
    ASSERT_TRUE(client->subscribe(other).ok());
    ASSERT_TRUE(client->subscribe(kChannel).ok());
    ASSERT_TRUE(waitUntil([&] { return events->count("subscribed") == 2; }));
    EXPECT_EQ(server.received(QStringLiteral("/meta/subscribe")).size(), 2);
    EXPECT_EQ(server.publish(other, QStringLiteral("hi")), 1);
    ASSERT_TRUE(waitUntil([&] { return events->messages.size() == 1; }));
    EXPECT_EQ(events->messages[0].first, other);
}

TEST_F(BayeuxClientTest, PublishedDataReachesTheReceiveSignalAsJsonText)
{
    struct Row
    {
        const char *name;
        QJsonValue data;
        QString expected; // null: the message had no data
    };
    const Row rows[] = {
        { "change document in a string", QStringLiteral(R"(xx{"tasks":[{"UID":"t1"}]})"),
            QStringLiteral(R"("xx{\"tasks\":[{\"UID\":\"t1\"}]}")") },
        { "object", QJsonObject { { QStringLiteral("tasks"), QJsonArray {} } },
            QStringLiteral(R"({"tasks":[]})") },
        { "no data", QJsonValue(QJsonValue::Undefined), QString() },
    };

    Recorder *events = nullptr;
    auto client = connectedClient(events);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(publishAndReceive(*events, row.data));
        EXPECT_EQ(events->messages.last().first, kChannel);
        EXPECT_EQ(events->messages.last().second, row.expected);
        EXPECT_EQ(events->messages.last().second.isNull(), row.expected.isNull());
    }

    // Several messages in one frame arrive one by one, in order.
    ASSERT_EQ(server.publish(kChannel, QStringLiteral("first")), 1);
    ASSERT_EQ(server.publish(kChannel, QStringLiteral("second")), 1);
    const auto before = events->messages.size();
    ASSERT_TRUE(waitUntil([&] { return events->messages.size() >= before + 1; }));
    ASSERT_TRUE(waitUntil([&] { return events->messages.size() == std::size(rows) + 2; }));
    EXPECT_EQ(events->messages[std::size(rows)].second, QStringLiteral(R"("first")"));
    EXPECT_EQ(events->messages[std::size(rows) + 1].second, QStringLiteral(R"("second")"));
    EXPECT_EQ(events->count("streamFailed"), 0);
}

TEST_F(BayeuxClientTest, RefusedSubscriptionIsReportedAndAskedAgain)
{
    server.refuseSubscriptions(kChannel, QStringLiteral("403::Forbidden"));
    auto client = makeClient();
    Recorder events(*client);
    QString failedChannel;
    QObject::connect(client.get(), &BayeuxClient::subscribeFailed, client.get(),
        [&](const QString &channel, const QString &) { failedChannel = channel; });
    ASSERT_TRUE(client->subscribe(kChannel).ok());
    ASSERT_TRUE(client->connectToServer().ok());

    ASSERT_TRUE(waitUntil([&] { return events.count("subscribeFailed") >= 2; }))
        << "a refused subscription is asked for again";
    EXPECT_EQ(failedChannel, kChannel);
    EXPECT_TRUE(events.failures.first().contains(QStringLiteral("403::Forbidden")));
    EXPECT_EQ(events.count("subscribed"), 0);

    server.allowSubscriptions(kChannel);
    ASSERT_TRUE(waitUntil([&] { return events.count("subscribed") == 1; }));
    EXPECT_EQ(events.count("connected"), 1);
    EXPECT_EQ(events.count("streamFailed"), 0) << "a refusal does not cost the connection";
    EXPECT_EQ(server.requestUrls().size(), 1);
    ASSERT_TRUE(publishAndReceive(events, QStringLiteral("{}")));
}

TEST_F(BayeuxClientTest, DroppedSocketReconnectsResubscribesAndDeliversAgain)
{
    Recorder *events = nullptr;
    auto client = connectedClient(events);

    for (int drop = 1; drop <= 2; ++drop) {
        SCOPED_TRACE(drop);
        server.dropConnections();
        ASSERT_TRUE(waitUntil([&] { return events->count("streamFailed") == drop; }));
        ASSERT_TRUE(waitUntil([&] {
            return events->count("connected") == drop + 1
                && events->count("subscribed") == drop + 1;
        }));
        EXPECT_LT(events->events.lastIndexOf(QStringLiteral("streamFailed")),
            events->events.lastIndexOf(QStringLiteral("connected")));
        EXPECT_EQ(server.received(QStringLiteral("/meta/handshake")).size(), drop + 1);
        const auto subscribes = server.received(QStringLiteral("/meta/subscribe"));
        ASSERT_EQ(subscribes.size(), drop + 1);
        EXPECT_EQ(subscribes.last().value(QLatin1String("clientId")).toString(),
            QStringLiteral("client-%1").arg(drop + 1));
        ASSERT_TRUE(publishAndReceive(*events, QStringLiteral("after drop")));
    }
    EXPECT_EQ(events->count("disconnected"), 0);
}

TEST_F(BayeuxClientTest, ServerThatGoesSilentIsNoticedAndLeft)
{
    BayeuxTimings timings = fastTimings();
    timings.connectTimeout = 300ms;
    timings.replyGrace = 200ms;
    server.setHoldMs(100);
    Recorder *events = nullptr;
    auto client = connectedClient(events, timings);

    // The socket stays open but connects go unanswered: only the missing reply shows it.
    server.setAnswerConnects(false);
    ASSERT_TRUE(waitUntil([&] { return events->count("streamFailed") == 1; }));
    server.setAnswerConnects(true);
    ASSERT_TRUE(waitUntil([&] { return events->count("connected") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return events->count("subscribed") == 2; }));
    ASSERT_TRUE(publishAndReceive(*events, QStringLiteral("back")));
}

TEST_F(BayeuxClientTest, UnreadableFramesAreReportedWithoutHarm)
{
    struct Row
    {
        const char *name;
        QString frame;
        bool breaksStream; // the client starts over: the frame may have been a reply it awaits
    };
    const Row rows[] = {
        { "not JSON", QStringLiteral("<html>502 Bad Gateway</html>"), true },
        { "truncated", QStringLiteral(R"([{"channel":"/meta/connect","successful":tr)"), true },
        { "a bare number", QStringLiteral("42"), true },
        { "junk elements", QStringLiteral(R"([7,"x",{"no":"channel"}])"), false },
        { "unknown meta channel", QStringLiteral(R"([{"channel":"/meta/whatever"}])"), false },
        { "reply to nothing", QStringLiteral(R"([{"channel":"/meta/connect","id":"999"}])"),
            false },
        { "message on another channel", QStringLiteral(R"([{"channel":"/other","data":1}])"),
            false },
    };

    Recorder *events = nullptr;
    auto client = connectedClient(events);
    int breaks = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.sendRaw(row.frame);
        if (row.breaksStream) {
            ++breaks;
            ASSERT_TRUE(waitUntil([&] { return events->count("streamFailed") == breaks; }));
            EXPECT_TRUE(events->failures.last().contains(QStringLiteral("unreadable")));
            ASSERT_TRUE(waitUntil([&] {
                return events->count("connected") == breaks + 1
                    && events->count("subscribed") == breaks + 1;
            }));
        }
        // Frames arrive in order, so a message published after it shows the junk was taken in.
        ASSERT_TRUE(publishAndReceive(*events, QStringLiteral("still here")));
        EXPECT_EQ(events->count("streamFailed"), breaks);
        EXPECT_EQ(events->messages.last().first, kChannel);
    }
}

TEST_F(BayeuxClientTest, RefusedHandshakeIsRetriedUnlessTheServerSaysNone)
{
    struct Row
    {
        const char *name;
        int refusals;
        QString advice;
        bool connects;
    };
    const Row rows[] = {
        { "advice handshake", 2, QStringLiteral("handshake"), true },
        { "advice retry", 1, QStringLiteral("retry"), true },
        { "advice none", 1, QStringLiteral("none"), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.refuseHandshakes(row.refusals, QStringLiteral("503::Busy"), row.advice);
        auto client = makeClient();
        Recorder events(*client);
        ASSERT_TRUE(client->subscribe(kChannel).ok());
        ASSERT_TRUE(client->connectToServer().ok());
        if (row.connects) {
            ASSERT_TRUE(waitUntil([&] { return events.count("subscribed") == 1; }));
            EXPECT_EQ(events.count("connectFailed"), row.refusals);
            EXPECT_EQ(events.count("connected"), 1);
            EXPECT_TRUE(events.failures.first().contains(QStringLiteral("503::Busy")));
        } else {
            ASSERT_TRUE(waitUntil([&] { return events.count("disconnected") == 1; }));
            EXPECT_EQ(events.events,
                (QStringList { QStringLiteral("connectFailed"), QStringLiteral("disconnected") }));
            EXPECT_FALSE(client->isRunning()) << "no retry against the server's advice";
        }
    }
}

TEST_F(BayeuxClientTest, DisconnectSaysGoodbyeAndStopsForGood)
{
    Recorder *events = nullptr;
    auto client = connectedClient(events);

    client->disconnectFromServer();
    EXPECT_FALSE(client->isRunning());
    EXPECT_EQ(events->count("disconnected"), 1);
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
    const auto goodbyes = server.received(QStringLiteral("/meta/disconnect"));
    ASSERT_EQ(goodbyes.size(), 1);
    EXPECT_EQ(goodbyes[0].value(QLatin1String("clientId")).toString(), QStringLiteral("client-1"));
    EXPECT_EQ(events->count("streamFailed"), 0) << "our own close is no failure";

    // The subscriptions are kept for the next connection.
    ASSERT_TRUE(client->connectToServer().ok());
    ASSERT_TRUE(waitUntil([&] { return events->count("subscribed") == 2; }));

    // Destroying a connected client closes its socket without calling anyone back.
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));
}

TEST_F(BayeuxClientTest, OnlySecureOrLoopbackEndpointsAreAccepted)
{
    struct Row
    {
        const char *name;
        QString endpoint;
        QString expected; // empty: refused
    };
    const Row rows[] = {
        { "wss", QStringLiteral("wss://sync.example.com/websync.ashx?uid_session=abc"),
            QStringLiteral("wss://sync.example.com/websync.ashx?uid_session=abc") },
        { "https is taken as wss", QStringLiteral("https://sync.example.com/websync.ashx"),
            QStringLiteral("wss://sync.example.com/websync.ashx") },
        { "ws to 127.0.0.1", QStringLiteral("ws://127.0.0.1:8080/w"),
            QStringLiteral("ws://127.0.0.1:8080/w") },
        { "ws to localhost", QStringLiteral("ws://localhost/w"),
            QStringLiteral("ws://localhost/w") },
        { "ws to ::1", QStringLiteral("ws://[::1]:81/w"), QStringLiteral("ws://[::1]:81/w") },
        { "http to loopback is taken as ws", QStringLiteral("http://127.0.0.1/w"),
            QStringLiteral("ws://127.0.0.1/w") },
        { "ws to a remote host", QStringLiteral("ws://sync.example.com/websync.ashx"), QString() },
        { "http to a remote host", QStringLiteral("http://sync.example.com/w"), QString() },
        { "ws to a private address", QStringLiteral("ws://10.0.0.1/w"), QString() },
        { "ws to a name that starts like loopback", QStringLiteral("ws://127.0.0.1.example.com/w"),
            QString() },
        { "other scheme", QStringLiteral("ftp://127.0.0.1/w"), QString() },
        { "no host", QStringLiteral("wss:///w"), QString() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto url = BayeuxClient::webSocketUrl(QUrl(row.endpoint));
        if (row.expected.isEmpty()) {
            ASSERT_FALSE(url.ok());
            EXPECT_EQ(url.error().kind, Error::Kind::InvalidArgument);
            BayeuxClient client { QUrl(row.endpoint) };
            Recorder events(client);
            EXPECT_FALSE(client.connectToServer().ok());
            EXPECT_FALSE(client.isRunning());
            EXPECT_TRUE(events.events.isEmpty());
        } else {
            ASSERT_TRUE(url.ok());
            EXPECT_EQ(url->toString(), row.expected);
        }
    }
}

namespace {

// A throwaway self-signed identity for 127.0.0.1, made for this test alone.
constexpr char kSelfSignedKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQghgl2MIhOGvLqQfg5
0KsxW3XUS8bgN13x6vBBE1W33+ChRANCAASzlTZgkWToWI6r84KVfAxxre8ZNfFJ
fJlDJAIIoRxxKvJhQuj2UfybXCgKd7Bj5IO/Ws1O+iZM3Qyxgc91QLPw
-----END PRIVATE KEY-----
)";
constexpr char kSelfSignedCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBkTCCATagAwIBAgIUd7+g+/xvzNCYV7itgP2MAx8tlq4wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMzA4MDcyMloYDzIxMjYxMTE5
MDgwNzIyWjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASzlTZgkWToWI6r84KVfAxxre8ZNfFJfJlDJAIIoRxxKvJhQuj2Ufyb
XCgKd7Bj5IO/Ws1O+iZM3Qyxgc91QLPwo2QwYjAdBgNVHQ4EFgQUfGeEcvL0V0Gw
Odmgnai7e3t/AI0wHwYDVR0jBBgwFoAUfGeEcvL0V0GwOdmgnai7e3t/AI0wDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0kAMEYC
IQDgYuTpao3/ED4eklDjfcyzTLnbRCtTCeS1T/eqKUKQKQIhAMCx6dCzSIoWqSH1
6RB1YzlL777jvRxzvxNG+XwIYZkv
-----END CERTIFICATE-----
)";

} // namespace

TEST_F(BayeuxClientTest, UntrustedCertificateIsNeverAccepted)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QWebSocketServer secure(QStringLiteral("untrusted"), QWebSocketServer::SecureMode);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArray(kSelfSignedCertificate)));
    tls.setPrivateKey(QSslKey(QByteArray(kSelfSignedKey), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    secure.setSslConfiguration(tls);
    ASSERT_TRUE(secure.listen(QHostAddress::LocalHost, 0));
    int framesReceived = 0;
    QObject::connect(&secure, &QWebSocketServer::newConnection, &secure, [&] {
        while (QWebSocket *socket = secure.nextPendingConnection())
            QObject::connect(
                socket, &QWebSocket::textMessageReceived, socket, [&] { ++framesReceived; });
    });
    QStringList warnings;
    const int observer = Log::addObserver([&](const Log::Entry &entry) {
        if (entry.level == Log::Level::Warning)
            warnings.append(entry.message);
    });

    BayeuxClient client(
        QUrl(QStringLiteral("wss://127.0.0.1:%1/websync.ashx").arg(secure.serverPort())),
        fastTimings());
    Recorder events(client);
    ASSERT_TRUE(client.connectToServer().ok());
    ASSERT_TRUE(waitUntil([&] { return events.count("connectFailed") >= 2; }))
        << "a certificate failure is retried like any other";
    client.disconnectFromServer();
    Log::removeObserver(observer);

    EXPECT_EQ(events.count("connected"), 0);
    EXPECT_EQ(framesReceived, 0) << "nothing was sent over the untrusted connection";
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("TLS check failed")));
}

TEST_F(BayeuxClientTest, OnlyRealChannelsCanBeSubscribed)
{
    auto client = makeClient();
    for (const QString &channel : { QString(), QStringLiteral("/"), QStringLiteral("session"),
             QStringLiteral("/meta/connect") }) {
        SCOPED_TRACE(channel.toStdString());
        EXPECT_FALSE(client->subscribe(channel).ok());
    }
    EXPECT_TRUE(client->channels().isEmpty());
}

TEST_F(BayeuxClientTest, TheSessionIdNeverReachesTheLog)
{
    struct Captured
    {
        std::mutex mutex;
        QStringList messages;
    } captured;
    Log::setLevel(Log::Level::Verbose);
    const int observer = Log::addObserver([&](const Log::Entry &entry) {
        std::lock_guard lock(captured.mutex);
        captured.messages.append(entry.message);
    });

    // The server echoes the session back in every refusal, in either case.
    const QString echoed
        = QStringLiteral("denied for %1 and %2 via ws://x/websync.ashx?uid_session=%1")
              .arg(kChannel, kSession.toUpper());
    server.refuseHandshakes(1, echoed, QStringLiteral("handshake"));
    server.refuseSubscriptions(kChannel, echoed);
    auto client = makeClient();
    Recorder events(*client);
    ASSERT_TRUE(client->subscribe(kChannel).ok());
    ASSERT_TRUE(client->connectToServer().ok());
    ASSERT_TRUE(waitUntil([&] { return events.count("subscribeFailed") >= 1; }));
    server.allowSubscriptions(kChannel);
    ASSERT_TRUE(waitUntil([&] { return events.count("subscribed") == 1; }));
    server.sendRaw(QStringLiteral("garbage ") + kSession);
    ASSERT_TRUE(waitUntil([&] { return events.count("subscribed") == 2; }));
    server.dropConnections();
    ASSERT_TRUE(waitUntil([&] { return events.count("subscribed") == 3; }));
    ASSERT_TRUE(publishAndReceive(events, kSession));
    client->disconnectFromServer();

    Log::removeObserver(observer);
    Log::setLevel(Log::Level::Debug);

    std::lock_guard lock(captured.mutex);
    EXPECT_FALSE(captured.messages.isEmpty());
    for (const QString &message : std::as_const(captured.messages))
        EXPECT_FALSE(message.contains(kSession, Qt::CaseInsensitive)) << message.toStdString();
    ASSERT_GE(events.failures.size(), 3);
    for (const QString &failure : std::as_const(events.failures))
        EXPECT_FALSE(failure.contains(kSession, Qt::CaseInsensitive)) << failure.toStdString();
    EXPECT_TRUE(events.failures.first().contains(QStringLiteral("denied for /***")));
}
