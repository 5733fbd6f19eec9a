// Two clients of one account against the fake server with its real-time channel: what one of
// them uploads reaches the other as it happens, with no run of the other's.

#include "SyncIntegrationSupport.h"

#include "Core/Realtime/BayeuxClient.h"
#include "Core/Sync/SDRealTimeChannel.h"
#include "LocalServer/FakeBayeuxServer.h"

#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

class RealTimeTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listening);
        for (std::unique_ptr<SyncClientHarness> *client : { &editor, &watcher }) {
            SyncClientHarness::Options options;
            options.realTimeHost = server.baseUrl().toString();
            *client = makeClient(std::move(options));
            ASSERT_TRUE((*client)->ready()) << (*client)->problem().toStdString();
        }
        ASSERT_TRUE(createTask(*editor, kTask, QStringLiteral("as made")));
        ASSERT_TRUE(editor->sync(true));
        ASSERT_FALSE(editor->lastRun().error);
        ASSERT_TRUE(watcher->sync(true));
        ASSERT_FALSE(watcher->lastRun().error);
        ASSERT_TRUE(task(*watcher, kTask));
        // Each run's end opened the client's channel; both listen once subscribed.
        ASSERT_TRUE(waitUntil([&] { return server.realTime().listeningSessions().size() == 2; }));
    }
    void TearDown() override
    {
        expectNoProtocolErrors();
    }

    const QString kTask = QStringLiteral("5A1E0000-0000-4000-8000-0000000000A1");
    std::unique_ptr<SyncClientHarness> editor;
    std::unique_ptr<SyncClientHarness> watcher;
};

TEST_F(RealTimeTest, AnUploadedEditReachesTheOtherClientWithinASecondWithoutARun)
{
    const std::size_t watcherRuns = watcher->runs().size();
    ASSERT_TRUE(renameTask(*editor, kTask, QStringLiteral("renamed on the editor")));
    ASSERT_TRUE(editor->sync());
    ASSERT_FALSE(editor->lastRun().error);

    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::optional<Task> seen = task(*watcher, kTask);
            return seen && seen->name() == QStringLiteral("renamed on the editor");
        },
        2000))
        << "the watcher's database still holds the old name";
    EXPECT_LT(since.elapsed(), 1000);
    // The channel tells its owner after the commit the name was read from.
    EXPECT_TRUE(waitUntil([&] { return watcher->realTimeDocuments() == 1; }));
    // Applied from the channel: the watcher ran no sync for it.
    EXPECT_EQ(watcher->runs().size(), watcherRuns);
    // The editor's own change is not announced back to it.
    EXPECT_EQ(editor->realTimeDocuments(), 0);
    // The watcher's copy is the server's, counters and all: nothing waits to go back.
    EXPECT_EQ(QString::number(task(*watcher, kTask)->usn()), text(serverTask(kTask), "usn"));
    EXPECT_EQ(watcher->value(QStringLiteral("select count(*) from Tasks where usn = 0")).toInt(), 0);
}

// A board's card is not carried by the real-time form of a change document: the announcement
// asks for a sync, which brings it.
TEST_F(RealTimeTest, AChangeTheDocumentCannotCarryMakesTheOtherClientSync)
{
    const std::size_t editorRuns = editor->runs().size();
    const std::size_t watcherRuns = watcher->runs().size();
    const QString board = QStringLiteral("5A1E0000-0000-4000-8000-0000000000B1");
    const QString card = QStringLiteral("5A1E0000-0000-4000-8000-0000000000C1");
    ASSERT_TRUE(server.store()
                    .putRecord(kLogin, QStringLiteral("boards"),
                        { { "UID", board }, { "Name", "Board" }, { "usn_name", "1" },
                            { "Stages", QJsonArray() }, { "usn_stages", "1" },
                            { "EmailCreator", kLogin } })
                    .isEmpty());
    ASSERT_TRUE(server.store()
                    .putRecord(kLogin, QStringLiteral("cards"),
                        { { "UID", card }, { "Name", "A card" }, { "usn_name", "1" },
                            { "Board", board }, { "usn_board", "1" },
                            { "DateCreate", "01.03.2024 08:15:00" },
                            { "DateMove", "01.03.2024 08:15:00" }, { "usn_datemove", "1" } })
                    .isEmpty());
    server.publishChanges();

    // Changes made on the server reach both clients.
    ASSERT_TRUE(watcher->waitForRuns(int(watcherRuns) + 1));
    ASSERT_TRUE(editor->waitForRuns(int(editorRuns) + 1));
    EXPECT_FALSE(watcher->lastRun().error);
    EXPECT_EQ(watcher->value(QStringLiteral("select name from Cards where uid = ?"), { card }),
        QStringLiteral("A card"));
    EXPECT_EQ(watcher->realTimeDocuments(), 0);
}

// The channel is the session's own: a connection names its session, which must be valid, and
// may listen only on that session's channel.
TEST_F(RealTimeTest, OnlyASessionItselfListensOnItsChannel)
{
    const QString own = editor->storedSession().value_or(QString());
    const QString other = watcher->storedSession().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    struct Case
    {
        const char *name;
        QString session;
        QString channel;
        bool connects;
        bool subscribes;
    };
    const Case cases[] = {
        { "its own channel, the id in capitals", own.toUpper(), own, true, true },
        { "another session's channel", own, other, true, false },
        { "a forged session", QStringLiteral("forged"), QStringLiteral("forged"), false, false },
    };
    BayeuxTimings quick;
    quick.firstRetryDelay = std::chrono::milliseconds(50);
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        BayeuxClient client(
            SDRealTimeChannel::endpointFor(server.baseUrl().toString(), row.session), quick);
        QSignalSpy connected(&client, &BayeuxClient::connected);
        QSignalSpy stopped(&client, &BayeuxClient::disconnected);
        QSignalSpy subscribed(&client, &BayeuxClient::subscribed);
        QSignalSpy refused(&client, &BayeuxClient::subscribeFailed);
        ASSERT_TRUE(client.subscribe(SDRealTimeChannel::channelFor(row.channel)).ok());
        ASSERT_TRUE(client.connectToServer().ok());
        if (row.connects) {
            ASSERT_TRUE(connected.wait(5000));
            ASSERT_TRUE(waitUntil([&] { return !subscribed.isEmpty() || !refused.isEmpty(); }));
            EXPECT_EQ(subscribed.size(), row.subscribes ? 1 : 0);
        } else {
            // Told not to come back: the client stops instead of retrying.
            ASSERT_TRUE(stopped.wait(5000));
            EXPECT_TRUE(connected.isEmpty());
        }
        client.disconnectFromServer();
    }
    // Nothing reached another session's channel: it still has its own two listeners.
    EXPECT_EQ(server.realTime().listeningSessions().size(), 2);
}

} // namespace
