#include "Core/Database/WriteDrain.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Sync/ServerAPI.h"
#include "Core/Sync/WipeQueue.h"
#include "Core/Utils/Clock.h"

#include "support/EventLoop.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A hand-over whose wipe the database refuses some times before it is done, followed by a
// sign-in: the refused wipe is tried again (after the back-off, from the wait for the writes)
// until it is done, and the sign-in starts only then; removingData() holds meanwhile.
struct RefusedCase
{
    const char *name;
    // What each try of the first step's work answers, in order (the last one is true).
    std::deque<bool> tries;
    bool removesData;
};

class WipeQueueTest : public ::testing::TestWithParam<RefusedCase>
{
protected:
    WipeQueueTest()
        : api(ServerAPI::Hooks {}, notifications, Clock::system())
        , queue(drain)
    {
        queue.setRetryDelays(0ms, 0ms);
    }

    NotificationCenter notifications;
    ServerAPI api;
    WriteDrain drain;
    WipeQueue queue;
};

TEST_P(WipeQueueTest, ARefusedWipeIsTriedAgainAndWhatFollowsWaitsForIt)
{
    const RefusedCase &row = GetParam();
    std::mutex mutex;
    std::deque<bool> tries = row.tries;
    std::atomic<int> tried { 0 };
    QStringList order;
    QList<bool> removing;
    QObject::connect(&queue, &WipeQueue::removingDataChanged, &queue,
        [&](bool now) { removing << now; });
    QSignalSpy refused(&queue, &WipeQueue::workRefused);

    queue.add({ &api,
        [&] {
            std::lock_guard lock(mutex);
            ++tried;
            const bool done = tries.front();
            tries.pop_front();
            return done;
        },
        [&] { order << QStringLiteral("wiped"); }, row.removesData, {} });
    queue.add({ &api,
        [&] {
            // The sign-in's own check comes only once the wipe ahead of it is done.
            std::lock_guard lock(mutex);
            order << QStringLiteral("sign-in checked after %1 tries").arg(tried.load());
            return true;
        },
        [&] { order << QStringLiteral("sign-in"); }, false, {} });
    EXPECT_EQ(queue.removingData(), row.removesData);

    ASSERT_TRUE(test::waitUntil([&] { return queue.steps() == 0; }, 30000));
    const int refusals = int(row.tries.size()) - 1;
    EXPECT_EQ(tried.load(), int(row.tries.size()));
    EXPECT_EQ(refused.size(), refusals);
    for (int i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refused.at(i).at(0).toInt(), i + 1);
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("wiped"),
            QStringLiteral("sign-in checked after %1 tries").arg(row.tries.size()),
            QStringLiteral("sign-in") }));
    // Said while the data was being removed (or the removal refused), and no longer after.
    const bool everRemoving = row.removesData || refusals > 0;
    EXPECT_EQ(removing, everRemoving ? (QList<bool> { true, false }) : QList<bool> {});
    EXPECT_FALSE(queue.removingData());
    EXPECT_EQ(drain.pending(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tries, WipeQueueTest,
    ::testing::Values(RefusedCase { "done at once", { true }, true },
        RefusedCase { "refused once", { false, true }, true },
        RefusedCase { "refused three times", { false, false, false, true }, true },
        RefusedCase { "a switch whose wipe is refused", { false, true }, false },
        RefusedCase { "nothing to remove", { true }, false }),
    [](const ::testing::TestParamInfo<RefusedCase> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

} // namespace
