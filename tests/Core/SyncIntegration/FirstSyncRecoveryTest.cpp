#include "SyncIntegrationSupport.h"

#include "Core/Sync/SDTransportError.h"

#include <QSet>

#include <chrono>
#include <functional>
#include <utility>

using namespace velmora;
using namespace velmora::test;

namespace {

using namespace std::chrono_literals;

constexpr int kServerTasks = 200;

// A fault that ends a client's first run after its session was made, before the account's
// records were applied.
struct FirstRunFault
{
    const char *name;
    std::function<void(FakeSyncServer &)> inject;
    int code;
};

std::ostream &operator<<(std::ostream &out, const FirstRunFault &fault)
{
    return out << fault.name;
}

const FirstRunFault kFirstRunFaults[] = {
    { "ProcessAll truncated",
        [](FakeSyncServer &s) {
            s.enqueue(QStringLiteral("ProcessAll"),
                FakeReply::wrongContentLength(FakeReply::store(), 40));
        },
        1 },
    // Every resend Qt makes by itself is closed too, so the run sees the closed connection.
    { "connection closed during VerifyUser",
        [](FakeSyncServer &s) {
            s.setDefaultReply(QStringLiteral("VerifyUser"), FakeReply::closeWithoutReply());
        },
        SDTransportError::NetworkConnectionLost },
    { "connection closed during ProcessAll",
        [](FakeSyncServer &s) {
            s.setDefaultReply(QStringLiteral("ProcessAll"), FakeReply::closeWithoutReply());
        },
        SDTransportError::NetworkConnectionLost },
    { "connection closed in the middle of ProcessAll's reply",
        [](FakeSyncServer &s) {
            s.enqueue(QStringLiteral("ProcessAll"), FakeReply::closeMidBody(FakeReply::store()));
        },
        SDTransportError::NetworkConnectionLost },
    // A missing network starts no follow-up run at all: only what the client keeps about its
    // session can lead the next ordinary request to the full download.
    { "the server reports no network at VerifyUser",
        [](FakeSyncServer &s) { s.enqueue(QStringLiteral("VerifyUser"), FakeReply::errorCode(6)); },
        6 },
};

class FirstSyncRecoveryTest : public ::testing::TestWithParam<FirstRunFault>,
                              public SyncIntegrationFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(listening); }
    void TearDown() override
    {
        expectNoProtocolErrors();
    }
};

QSet<QString> serverTaskUids(FakeSyncServer &server)
{
    QSet<QString> uids;
    for (const QJsonObject &record : server.store().records(kLogin, QStringLiteral("tasks")))
        uids.insert(record.value(QStringLiteral("UID")).toString());
    return uids;
}

// How many of `uids` the client stores, and how many tasks it stores in all.
std::pair<qsizetype, qsizetype> storedTasks(SyncClientHarness &client, const QSet<QString> &uids)
{
    QSet<QString> local;
    for (const Row &row : client.rows(QStringLiteral("select uid from Tasks")))
        local.insert(row.text(QStringLiteral("uid")));
    return { QSet<QString>(uids).intersect(local).size(), local.size() };
}

} // namespace

TEST_P(FirstSyncRecoveryTest, TheNextOrdinaryRunDownloadsTheWholeAccount)
{
    const FirstRunFault &fault = GetParam();

    // Another device filled the account before this client's session exists.
    auto other = makeClient();
    for (int i = 0; i < kServerTasks; ++i) {
        ASSERT_TRUE(createTask(*other, QStringLiteral("SERVER-%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("made elsewhere")));
    }
    ASSERT_TRUE(other->sync(true));
    ASSERT_FALSE(other->lastRun().error);
    const QSet<QString> onServer = serverTaskUids(server);
    ASSERT_EQ(onServer.size(), kServerTasks);

    // A client without a session (just signed in, or its keyring forgot the session) and an
    // ordinary request. The pause before a follow-up after a failure outlasts the test: the one
    // clean request below has to bring the account's data on its own.
    ServerAPI::Delays delays = SyncClientHarness::Options().delays;
    delays.failureFollowUp = delays.failureFollowUpMax = 60s;
    auto client = makeClient(delays);
    ASSERT_FALSE(client->storedSession());

    fault.inject(server);
    ASSERT_TRUE(client->sync());
    ASSERT_EQ(client->runs().size(), 1u);
    const SyncClientHarness::RunRecord failed = client->lastRun();
    ASSERT_TRUE(failed.error) << "the run must fail";
    EXPECT_EQ(failed.error->code, fault.code) << failed.error->detail.toStdString();
    EXPECT_TRUE(failed.fullSync) << "without a session the run takes the full list";
    const std::optional<QString> session = client->storedSession();
    ASSERT_TRUE(session) << "the fault came after CreateSession";
    // The new session's change feed starts at its creation: it holds none of the records made
    // before, so an incremental run on it would never bring them.
    EXPECT_EQ(server.store().acknowledgedOrder(*session), server.store().currentOrder());
    EXPECT_EQ(storedTasks(*client, onServer), std::make_pair(qsizetype(0), qsizetype(0)));

    server.clearDefaultReply(QStringLiteral("VerifyUser"));
    server.clearDefaultReply(QStringLiteral("ProcessAll"));
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
    EXPECT_TRUE(client->lastRun().fullSync) << "the first download was never completed";
    EXPECT_EQ(storedTasks(*client, onServer), std::make_pair(onServer.size(), onServer.size()))
        << "(server records stored here, tasks stored here)";

    // Healed for good: ordinary requests are incremental again, and changes still arrive.
    ASSERT_TRUE(renameTask(*other, QStringLiteral("SERVER-007"), QStringLiteral("renamed")));
    ASSERT_TRUE(other->sync());
    ASSERT_TRUE(client->sync());
    ASSERT_FALSE(client->lastRun().error) << client->lastRun().error->detail.toStdString();
    EXPECT_FALSE(client->lastRun().fullSync);
    EXPECT_EQ(task(*client, QStringLiteral("SERVER-007"))->name(), QStringLiteral("renamed"));
    EXPECT_EQ(storedTasks(*client, onServer), std::make_pair(onServer.size(), onServer.size()))
        << "(server records stored here, tasks stored here)";
}

INSTANTIATE_TEST_SUITE_P(FaultsAfterTheSessionWasMade, FirstSyncRecoveryTest,
    ::testing::ValuesIn(kFirstRunFaults), [](const ::testing::TestParamInfo<FirstRunFault> &info) {
        std::string name;
        for (const char *p = info.param.name; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        }
        return name;
    });
