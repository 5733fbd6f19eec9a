// Faults of this computer during a sync: the server's changes that could not be stored here are
// fetched again on their own once they can be.

#include "SyncIntegrationSupport.h"

#include "support/EventLoop.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class LocalFaultTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(listening); }
};

// Another computer's new task arrives while this disk is full: the run that fetches it fails
// and stores nothing. When the disk has room again the task comes without anyone asking for a
// sync (no edit, no click, no real-time message).
TEST_F(LocalFaultTest, AServerChangeThatCouldNotBeStoredIsFetchedAgainOnItsOwn)
{
    auto client = makeClient();
    ASSERT_TRUE(createTask(*client, QStringLiteral("HERE"), QStringLiteral("made here")));
    ASSERT_TRUE(client->sync(true));
    ASSERT_FALSE(client->lastRun().error);

    std::optional<QJsonObject> elsewhere = serverTask(QStringLiteral("HERE"));
    ASSERT_TRUE(elsewhere);
    elsewhere->insert(QStringLiteral("UID"), QStringLiteral("ELSEWHERE"));
    elsewhere->insert(QStringLiteral("Name"), QStringLiteral("made on the other computer"));
    // Long enough to need pages the full disk cannot give.
    elsewhere->insert(QStringLiteral("Comment"), QString(40000, QLatin1Char('x')));
    ASSERT_TRUE(server.store().putRecord(kLogin, QStringLiteral("tasks"), *elsewhere).isEmpty());

    // The database may not grow past what it holds now: a full disk, for SQLite.
    const int pages = client->value(QStringLiteral("pragma page_count")).toInt();
    ASSERT_GT(pages, 0);
    ASSERT_TRUE(client->exec(QStringLiteral("pragma max_page_count = %1").arg(pages)));
    const int before = int(client->runs().size());
    client->api().startSync(false);
    ASSERT_TRUE(test::waitUntil([&] {
        return int(client->runs().size()) > before && client->lastRun().error;
    })) << "the run must fail on the full disk";
    EXPECT_FALSE(task(*client, QStringLiteral("ELSEWHERE")));

    // Room again.
    ASSERT_TRUE(client->exec(QStringLiteral("pragma max_page_count = 1073741823")));
    EXPECT_TRUE(test::waitUntil([&] { return task(*client, QStringLiteral("ELSEWHERE")).has_value(); }))
        << "fetched again only when somebody asks";
    EXPECT_EQ(task(*client, QStringLiteral("ELSEWHERE"))->name(),
        QStringLiteral("made on the other computer"));
    expectNoProtocolErrors();
}

} // namespace
