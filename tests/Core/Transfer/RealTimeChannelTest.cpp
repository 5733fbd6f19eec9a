/*
 * Tests SDRealTimeChannel against a fake Bayeux server, with a real database queue in a temporary
 * directory. The fixture prepares the schema, installs record hooks and starts the server, and
 * environment() wires the channel's callbacks to counters and lists that the tests inspect. Across
 * the tests, the channel connects and subscribes with the session id in lower case, applies
 * published change documents and asks for an ordinary sync when a message holds no usable
 * document. It also reports a rejected session on the GUI thread, syncs after a break and after
 * each reconnection, and lets the document already being applied finish under the write drain when
 * a sign-out drops it.
 */
#include "Core/Database/Database.h"
#include "Core/Database/DatabaseSetup.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Records/RecordHooks.h"
#include "Core/Sync/ChangeApplyObserver.h"
#include "Core/Sync/SDRealTimeChannel.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Utils/Clock.h"

#include "support/EventLoop.h"
#include "support/Gate.h"
#include "LocalServer/FakeBayeuxServer.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const QString kSession = QStringLiteral("AbCd-1234-EF");
// The channel is the session id in lower case with a leading slash, which the connection test
// checks.
const QString kChannel = QStringLiteral("/abcd-1234-ef");

// A change document adding one project, as the real-time channel's data: a JSON string whose
// text holds the document after a prefix.
QJsonValue projectMessage(const QString &uid, const QString &prefix = QStringLiteral("33333"))
{
    const QJsonObject project { { "UID", uid }, { "usn", "3" }, { "Name", "Work" },
        { "Order", "1" }, { "EmailCreator", "me@x.com" }, { "Emails", "a@x..b@x" },
        { "usn_list_members", "2" }, { "Quiet", "1" }, { "usn_quiet", "1" }, { "IsClosed", "0" },
        { "usn_isclosed", "1" } };
    const QJsonObject document {
        { "prjs", QJsonObject { { "list_add_objects", QJsonArray { project } } } },
        { "str_order", "9" }
    };
    // The default prefix "33333" comes before the JSON text; the P2 message in the apply test,
    // sent with an empty prefix, shows that a bare document is accepted too.
    return prefix + QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

class RealTimeChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = DbQueue::open(dir.filePath(QStringLiteral("db.sqlite")));
        ASSERT_TRUE(opened.ok());
        queue = std::move(opened.value());
        ASSERT_TRUE(DatabaseSetup::prepare(*queue).ok());
        hooks = std::make_unique<RecordHooks::Scoped>(RecordHooks::Functions { [](bool) {},
            [] { return std::optional<QString>(QStringLiteral("me@x.com")); }, [] {},
            [](const QString &) {} });
        ASSERT_TRUE(server.listen());
    }

    void TearDown() override
    {
        // Destroys the channel first and then runs pending events, so its deferred work finishes
        // while the server and queue still exist.
        channel.reset();
        test::drainEvents();
    }

    SDRealTimeChannel::Environment environment()
    {
        SDRealTimeChannel::Environment env;
        env.hostUrl = server.url().toString();
        // Short retry delays let the reconnection test finish quickly, while the long connect
        // timeout keeps slow starts from failing.
        env.timings.firstRetryDelay = 5ms;
        env.timings.maxRetryDelay = 50ms;
        env.timings.connectTimeout = 10s;
        env.applier.queue = queue.get();
        // Records each requested sync's flag; every test here expects only false, an ordinary
        // sync.
        env.startSync = [this](bool full) { syncs << full; };
        env.sessionRejected = [this] {
            ++rejected;
            // Records whether the callback ran on the application's main thread, which the
            // rejection test requires.
            rejectedOnGuiThread = QThread::currentThread() == qApp->thread();
        };
        env.documentApplied = [this] { ++applied; };
        return env;
    }

    // Opens the channel and waits until it is connected and subscribed.
    void open()
    {
        channel = std::make_unique<SDRealTimeChannel>(kSession, environment());
        ASSERT_TRUE(test::waitUntil(
            [&] { return channel->client()->isConnected() && subscriptions() >= 1; }));
    }
    int subscriptions() const
    {
        int count = 0;
        // Counts only subscriptions to this session's channel, so each reconnection raises the
        // count by one, and the tests wait for 1, 2 and 3 in turn.
        for (const QJsonObject &m : server.received(QStringLiteral("/meta/subscribe")))
            count += m.value(QStringLiteral("subscription")).toString() == kChannel ? 1 : 0;
        return count;
    }
    // Publishes on the session's channel and waits until the channel has handled the message.
    [[nodiscard]] bool publishAndHandle(const QJsonValue &data)
    {
        int handled = 0;
        // Connected before publishing, so the handling cannot be missed.
        QObject::connect(channel.get(), &SDRealTimeChannel::messageHandled, channel.get(),
            [&handled] { ++handled; });
        // Fails unless publish reports exactly 1.
        if (server.publish(kChannel, data) != 1)
            return false;
        const bool ok = test::waitUntil([&] { return handled == 1; });
        // Disconnects because handled is a local captured by reference, and a later signal would
        // otherwise write to a dead stack variable.
        QObject::disconnect(
            channel.get(), &SDRealTimeChannel::messageHandled, channel.get(), nullptr);
        return ok;
    }
    int projects()
    {
        return queue->sync([](Database &db) {
            // valueOr(0) makes a failed query read as zero projects.
            return db.fetchValue(QStringLiteral("SELECT count(*) FROM projects"))
                .valueOr(0)
                .toInt();
        });
    }

    test::TempDir dir;
    std::unique_ptr<DbQueue> queue;
    std::unique_ptr<RecordHooks::Scoped> hooks;
    test::FakeBayeuxServer server;
    std::unique_ptr<SDRealTimeChannel> channel;
    QList<bool> syncs;
    int rejected = 0;
    bool rejectedOnGuiThread = false;
    int applied = 0;
};

} // namespace

TEST_F(RealTimeChannelTest, ConnectsWithTheSessionIdInLowerCaseInAddressAndChannel)
{
    open();
    ASSERT_FALSE(server.requestUrls().isEmpty());
    const QUrl url = server.requestUrls().first();
    EXPECT_EQ(url.path(), QStringLiteral("/websync.ashx"));
    // The session "AbCd-1234-EF" is sent in the uid_session query item as "abcd-1234-ef".
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("uid_session")),
        QStringLiteral("abcd-1234-ef"));
    EXPECT_EQ(channel->client()->channels(), QStringList { kChannel });
    // Merely connecting requests no sync.
    EXPECT_TRUE(syncs.isEmpty());
}

TEST_F(RealTimeChannelTest, APublishedDocumentIsAppliedToTheDatabase)
{
    open();
    ASSERT_TRUE(publishAndHandle(projectMessage(QStringLiteral("P1"))));
    EXPECT_EQ(projects(), 1);
    EXPECT_EQ(applied, 1);
    EXPECT_TRUE(syncs.isEmpty());

    // Documents are applied in the order they came.
    ASSERT_TRUE(publishAndHandle(projectMessage(QStringLiteral("P2"), QString())));
    EXPECT_EQ(projects(), 2);
    EXPECT_EQ(applied, 2);
}

struct UnusableCase
{
    const char *name;
    QJsonValue data;
};

TEST_F(RealTimeChannelTest, AMessageWithoutAUsableDocumentAsksForAnOrdinarySync)
{
    // The object case carries a valid document, parsed from an unprefixed message, and it is still
    // unusable because the data is not a string.
    const QJsonObject document = QJsonDocument::fromJson(
        projectMessage(QStringLiteral("P1"), QString()).toString().toUtf8())
                                     .object();
    const UnusableCase cases[] = {
        { "no data", QJsonValue(QJsonValue::Undefined) },
        { "an object instead of a string", document },
        { "a string without a brace", QStringLiteral("33333") },
        { "a broken document", QStringLiteral("{\"prjs\": [") },
    };
    open();
    for (const UnusableCase &row : cases) {
        SCOPED_TRACE(row.name);
        syncs.clear();
        ASSERT_TRUE(publishAndHandle(row.data));
        // Each unusable shape gives exactly one ordinary sync and applies nothing.
        EXPECT_EQ(syncs, QList<bool> { false });
    }
    EXPECT_EQ(projects(), 0);
    EXPECT_EQ(applied, 0);
}

TEST_F(RealTimeChannelTest, ARejectedSessionIsReportedOnTheGuiThread)
{
    open();
    const QString document
        = QStringLiteral("{\"clear_session_response\":{\"error_code\":25},\"str_order\":\"5\","
                         "\"prjs\":{\"list_add_objects\":[{\"UID\":\"P1\",\"Name\":\"W\"}]}}");
    ASSERT_TRUE(publishAndHandle(document));
    EXPECT_EQ(rejected, 1);
    EXPECT_TRUE(rejectedOnGuiThread);
    EXPECT_EQ(projects(), 0);
    EXPECT_TRUE(syncs.isEmpty());

    // Another refusal code applies nothing and asks nothing of the scheduler.
    ASSERT_TRUE(
        publishAndHandle(QString(document).replace(QStringLiteral("25"), QStringLiteral("7"))));
    EXPECT_EQ(rejected, 1);
    EXPECT_TRUE(syncs.isEmpty());
    EXPECT_EQ(applied, 0);
}

TEST_F(RealTimeChannelTest, ABrokenStreamSyncsAtOnceAndAfterEveryReconnection)
{
    open();
    // Taken before the break, so the later comparison shows that a new request was made on
    // reconnection.
    const int opened = int(server.requestUrls().size());

    server.dropConnections();
    ASSERT_TRUE(test::waitUntil([&] { return syncs.size() == 2; }));
    // One for the break, one for the reconnection; the channel is subscribed again.
    EXPECT_TRUE(channel->needAddSync());
    ASSERT_TRUE(
        test::waitUntil([&] { return channel->client()->isConnected() && subscriptions() >= 2; }));
    EXPECT_GT(server.requestUrls().size(), opened);

    server.dropConnections();
    ASSERT_TRUE(test::waitUntil([&] { return syncs.size() == 4; }));
    // Both breaks together asked for four syncs, all of them ordinary.
    EXPECT_EQ(syncs, (QList<bool> { false, false, false, false }));

    // Changes still arrive over the new connection.
    ASSERT_TRUE(
        test::waitUntil([&] { return channel->client()->isConnected() && subscriptions() >= 3; }));
    ASSERT_TRUE(publishAndHandle(projectMessage(QStringLiteral("P1"))));
    EXPECT_EQ(projects(), 1);
}

TEST_F(RealTimeChannelTest, TheOpenerGivesTheSchedulerAChannelPerSession)
{
    const auto opener = SDRealTimeChannel::opener(environment());
    // The opener returns the channel as a plain QObject owned by the caller; destroying it must
    // close every server connection.
    std::unique_ptr<QObject> opened = opener(kSession);
    auto *realTime = qobject_cast<SDRealTimeChannel *>(opened.get());
    ASSERT_NE(realTime, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return realTime->client()->isConnected(); }));
    opened.reset();
    EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; }));
}

// Holds the document being applied inside its transaction, at its first record, until the test
// opens the gate; tells when it got there.
class HoldingObserver final : public ChangeApplyObserver
{
public:
    // Runs on the thread that applies the document, and blocks in gate.pass until the test opens
    // the gate.
    void recordWritten(const SDRecord::Meta &, qint64, const QString &, const QVariantMap &) override
    {
        // Set before blocking, so the test can see that the apply reached its first record; it is
        // atomic because the test thread reads it.
        reached = true;
        gate.pass();
    }

    std::atomic<bool> reached { false };
    test::Gate gate;
};

// A document being applied holds the write drain like any write, so that a sign-out's wipe
// waits for it; once the scheduler drops the channel (the sign-out), no document that came
// after it is applied, and the one under way lands before the drain is idle.
TEST_F(RealTimeChannelTest, TheDocumentUnderWayHoldsTheDrainAndNothingStartsOnceDropped)
{
    HoldingObserver holding;
    SDRealTimeChannel::Environment env = environment();
    env.applier.taskCache = &holding;
    NotificationCenter notifications;
    ServerAPI::Hooks hooks;
    hooks.openChannel = SDRealTimeChannel::opener(env);
    ServerAPI api(hooks, notifications, Clock::system());
    // Opens the channel through hooks.openChannel, that is, through the same opener as in the
    // previous test.
    api.testAddConnectionForSession(kSession);
    auto *opened = qobject_cast<SDRealTimeChannel *>(api.client());
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return opened->client()->isConnected() && subscriptions() >= 1; }));
    // The drain must start empty so that the pending count below can only belong to the held
    // document.
    ASSERT_EQ(WriteDrain::shared().pending(), 0);
    QSignalSpy received(opened->client(), &BayeuxClient::messageReceived);

    // The first document stops halfway through its transaction; the second waits behind it.
    ASSERT_EQ(server.publish(kChannel, projectMessage(QStringLiteral("P1"))), 1);
    ASSERT_TRUE(test::waitUntil([&] { return holding.reached.load(); }));
    // Exactly one pending write, the held document's.
    EXPECT_EQ(WriteDrain::shared().pending(), 1) << "the document under way holds no ticket of the drain";
    ASSERT_EQ(server.publish(kChannel, projectMessage(QStringLiteral("P2"), QString())), 1);
    // Waits until P2 has been received while P1 is still held, so that dropping the channel comes
    // after P2 arrived but before it could be applied.
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 2; }));

    // The sign-out drops the channel from the scheduler.
    api.logoutStopSync();
    QObject context;
    std::optional<bool> idle;
    // The callback reports with true once the drain becomes idle; it must not run while P1 is
    // held.
    WriteDrain::shared().whenIdle(&context, 60s, [&idle](bool now) { idle = now; });
    // Runs pending events so that an idle report, if one were due, would be delivered before the
    // check.
    test::drainEvents();
    EXPECT_FALSE(idle) << "the drain was idle under a document being applied";

    holding.gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return idle.has_value(); }, 30000));
    // After the gate opens, P1 commits and the drain becomes idle.
    EXPECT_TRUE(*idle);
    EXPECT_EQ(projects(), 1) << "only the document under way as the channel was dropped";
    test::drainEvents();
    // Running events again shows that P2 is never applied after the drop.
    EXPECT_EQ(projects(), 1);
}
