// A server that goes away and comes back: what was changed meanwhile goes as soon as it answers
// again (its real-time channel connects), not when the pause after the failed runs ends, and the
// scheduler says while it cannot be reached.

#include "SyncIntegrationSupport.h"

#include "Core/Sync/SDVerifyUserRequestJSON.h"
#include "Core/Sync/ServerAPI.h"
#include "LocalServer/FakeBayeuxServer.h"

#include "support/EventLoop.h"

#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

class OutageTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(listening);
        SyncClientHarness::Options options;
        options.realTimeHost = server.baseUrl().toString();
        // The pause after a failed run never ends within the test: whatever goes after the
        // outage went because the server answered.
        options.delays.failureFollowUp = std::chrono::hours(1);
        options.delays.failureFollowUpMax = std::chrono::hours(1);
        client = makeClient(std::move(options));
        ASSERT_TRUE(client->ready()) << client->problem().toStdString();
        ASSERT_TRUE(client->sync(true));
        ASSERT_FALSE(client->lastRun().error);
        ASSERT_TRUE(waitUntil([&] { return server.realTime().listeningSessions().size() == 1; }));
    }

    std::unique_ptr<SyncClientHarness> client;
};

// The outage starts as the program does (its launch's full run fails, which drops the channel
// and opens a new one that keeps trying); an edit made meanwhile fails to go too. Once the
// server takes connections again, the first answer it gives sends the edit at once: the new
// channel's connection, or (the channel's connects left unanswered) the reply to any message.
TEST_F(OutageTest, AnEditMadeOfflineGoesAsSoonAsTheServerAnswers)
{
    struct Case
    {
        const char *name;
        bool channelConnects;
    };
    const Case cases[] = {
        { "the real-time channel connects", true },
        { "a message is answered", false },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString edited = QStringLiteral("5A1E0000-0000-4000-8000-00000000E00%1").arg(++n);
        server.realTime().setAnswerConnects(true);
        ASSERT_TRUE(waitUntil([&] {
            return client->api().reachability() == ServerAPI::Reachability::Reachable
                && !client->api().syncInProgress();
        }));
        server.refuseConnections();
        server.dropConnections();
        server.realTime().dropConnections();
        std::size_t runs = client->runs().size();
        client->api().startSync(true);
        ASSERT_TRUE(client->waitForRuns(int(++runs)));
        ASSERT_TRUE(client->lastRun().error);
        EXPECT_EQ(client->api().reachability(), ServerAPI::Reachability::ServerUnreachable);

        ASSERT_TRUE(createTask(*client, edited, QStringLiteral("made offline")));
        client->api().startSync(false);
        ASSERT_TRUE(client->waitForRuns(int(++runs)));
        ASSERT_TRUE(client->lastRun().error);
        EXPECT_EQ(client->api().reachability(), ServerAPI::Reachability::ServerUnreachable);

        server.realTime().setAnswerConnects(c.channelConnects);
        ASSERT_TRUE(server.acceptConnections());
        if (!c.channelConnects) {
            // A sign-in check, as the account window sends outside any run (its reply is read
            // off the GUI thread, as there).
            QThread network;
            network.start();
            auto *manager = new QNetworkAccessManager;
            manager->moveToThread(&network);
            QObject::connect(&network, &QThread::finished, manager, &QObject::deleteLater);
            auto check = std::make_shared<SDVerifyUserRequestJSON>(
                std::nullopt, kLogin, kPassword, client->requestContext());
            auto answered = std::make_shared<std::atomic<bool>>(false);
            check->startWithSaveToDataJSON(
                manager, [answered](const auto &) { *answered = true; },
                [answered](const Error &) { *answered = true; });
            const bool ended = waitUntil([&] { return answered->load(); });
            network.quit();
            network.wait();
            ASSERT_TRUE(ended);
        }
        EXPECT_TRUE(waitUntil(
            [&] {
                return server.store().record(kLogin, QStringLiteral("tasks"), edited).has_value();
            },
            SyncClientHarness::kDeadlineMs))
            << "the edit waited for the pause after the failures";
        EXPECT_EQ(client->api().reachability(), ServerAPI::Reachability::Reachable);
    }
}

} // namespace
