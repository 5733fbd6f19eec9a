#include "SyncIntegrationSupport.h"

#include "Core/TaskCache/SDChangingList.h"
#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TaskCacheApplyObserver.h"
#include "Core/TaskCache/TasksCache.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// A client of the fake server with its own task cache, kept in step by the applier as App keeps
// the program's.
struct Device
{
    explicit Device(std::unique_ptr<SyncClientHarness> harness)
        : client(std::move(harness))
        , cache(client->taskCache())
    { }

    std::unique_ptr<SyncClientHarness> client;
    TasksCache *cache;
};

class ParentRingSyncTest : public ::testing::Test, public SyncIntegrationFixture
{
protected:
    void SetUp() override { ASSERT_TRUE(listening); }
    void TearDown() override
    {
        // The caches' navigator refreshes run in the background against the clients' centres.
        SDChangingList::waitForNavigatorPosts();
        expectNoProtocolErrors();
    }

    static bool moveTask(Device &d, const QString &uid, const QString &parent)
    {
        return editTask(*d.client, uid, [&](Task &t) { t.setParentUid(parent); });
    }

    // "uid>parent" ("uid>" at the top) for each uid, joined by ", ": in the rows, the cache, the
    // server.
    static std::string rowsTree(Device &d, const QStringList &uids)
    {
        QStringList out;
        for (const QString &uid : uids)
            out << uid + QLatin1Char('>')
                    + d.client->value(QStringLiteral("select parentUid from Tasks where uid = ?"),
                                  { uid })
                          .toString();
        return out.join(QStringLiteral(", ")).toStdString();
    }
    static std::string cacheTree(Device &d, const QStringList &uids)
    {
        QStringList out;
        for (const QString &uid : uids) {
            const TasksCache::NodePtr node = d.cache->getUnsafeTaskData(uid);
            const TasksCache::NodePtr parent = node ? node->getParent() : nullptr;
            out << uid + QLatin1Char('>')
                    + (node ? (parent ? parent->getUid() : QString()) : QStringLiteral("?"));
        }
        return out.join(QStringLiteral(", ")).toStdString();
    }
    std::string serverTree(const QStringList &uids)
    {
        QStringList out;
        for (const QString &uid : uids)
            out << uid + QLatin1Char('>') + text(serverTask(uid), "UIDParent");
        return out.join(QStringLiteral(", ")).toStdString();
    }
};

// One device moves X under Y while the other, not yet synced, moves Y under X: the per-field
// merge takes both, and the ring they make is cut by the same rule wherever it is met (X, the
// smaller uid, goes to the top level), uploaded, and every copy ends with one tree: on the
// server, in both databases and both caches, and after a restart, whichever device uploads
// first.
TEST_F(ParentRingSyncTest, CrossingMovesOnTwoDevicesEndInOneTreeEverywhere)
{
    struct Case
    {
        const char *name;
        bool xMoverUploadsFirst;
    };
    const Case cases[] = {
        { "the device that moved X uploads first", true },
        { "the device that moved Y uploads first", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString prefix = c.xMoverUploadsFirst ? QStringLiteral("A-") : QStringLiteral("B-");
        const QString x = prefix + QStringLiteral("X");
        const QString y = prefix + QStringLiteral("Y");
        const QString w = prefix + QStringLiteral("W"); // Y's subtask, along for the ride
        const QStringList uids { w, x, y };

        Device one(makeClient());
        Device two(makeClient());
        ASSERT_TRUE(createTask(*one.client, x, QStringLiteral("X")));
        ASSERT_TRUE(createTask(*one.client, y, QStringLiteral("Y")));
        ASSERT_TRUE(createTask(*one.client, w, QStringLiteral("W")));
        ASSERT_TRUE(moveTask(one, w, y));
        ASSERT_TRUE(one.client->sync(true));
        ASSERT_TRUE(two.client->sync(true));

        // The crossing moves, each stored where it was made; the lists load what is stored.
        ASSERT_TRUE(moveTask(one, x, y));
        ASSERT_TRUE(moveTask(two, y, x));
        ASSERT_TRUE(one.cache->downloadAllTasksFromDB());
        ASSERT_TRUE(two.cache->downloadAllTasksFromDB());

        Device &first = c.xMoverUploadsFirst ? one : two;
        Device &second = c.xMoverUploadsFirst ? two : one;
        for (Device *d : { &first, &second, &first, &second }) {
            ASSERT_TRUE(d->client->sync());
            ASSERT_FALSE(d->client->lastRun().error)
                << d->client->lastRun().error->detail.toStdString();
        }

        const std::string tree = QStringList { w + QLatin1Char('>') + y, x + QLatin1Char('>'),
            y + QLatin1Char('>') + x }
                                     .join(QStringLiteral(", "))
                                     .toStdString();
        EXPECT_EQ(serverTree(uids), tree);
        for (Device *d : { &one, &two }) {
            SCOPED_TRACE(d == &one ? "the device that moved X" : "the device that moved Y");
            EXPECT_EQ(rowsTree(*d, uids), tree);
            EXPECT_EQ(cacheTree(*d, uids), tree);
            EXPECT_EQ(d->client->value(QStringLiteral("select count(*) from Tasks where usn = 0"))
                          .toInt(),
                0)
                << "the cut was uploaded and settled";
            ASSERT_TRUE(d->cache->downloadAllTasksFromDB());
            EXPECT_EQ(cacheTree(*d, uids), tree) << "a restart arranges the same tree";
        }
    }
}

} // namespace
