// An edit kept because another program held the database is tried again as soon as that program
// lets go (the keeper's own back-off waits an hour here), never while it still holds the lock,
// and the look at the lock waits for nothing: not for the lock, not for the program's own queue.

#include "Core/Records/DatabaseLockWatch.h"

#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"

#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/MarkerDatabase.h"
#include "support/OtherProgram.h"
#include "support/TempDir.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace velmora::test {
namespace {

class DatabaseLockWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("db.sqlite"));
        DbQueue::Config config;
        // A look that waited for the lock would hang the test, not slow it.
        config.busyTimeoutMs = 600000;
        queue = openMarkerDatabase(path, config);
        ASSERT_NE(queue, nullptr);
        keeper = std::make_unique<KeptEdits>(&drain);
        keeper->setDelays(3600s, 3600s);
    }

    void TearDown() override
    {
        watch.reset();
        keeper.reset();
        ASSERT_TRUE(drain.drain(10s));
        drainEvents();
    }

    KeptEdits::Edit rename(const QString &name) { return keptMarkerRename(*queue, name, writes); }

    static EditOutcome refused(DatabaseFailure::Cause cause)
    {
        return EditOutcome::judged(
            EditOutcome::Kind::Failed, QString(), true, DatabaseFailure::reason(cause));
    }

    // The program's probe, counting its looks.
    DatabaseLockWatch::LockProbe countedProbe()
    {
        return [this, probe = DatabaseLockWatch::lockOf(*queue)] {
            const DbQueue::Lock lock = probe();
            if (lock == DbQueue::Lock::Held)
                ++heldLooks;
            return lock;
        };
    }

    TempDir dir;
    QString path;
    std::unique_ptr<DbQueue> queue;
    WriteDrain drain;
    std::unique_ptr<KeptEdits> keeper;
    std::unique_ptr<DatabaseLockWatch> watch;
    std::atomic<int> writes { 0 };
    std::atomic<int> heldLooks { 0 };
};

TEST_F(DatabaseLockWatchTest, TriesTheKeptEditsOnceTheOtherProgramLetsGo)
{
    OtherProgram other(path);
    ASSERT_TRUE(other.hold());
    watch = std::make_unique<DatabaseLockWatch>(*keeper, countedProbe());
    EXPECT_FALSE(watch->watching()) << "nothing kept yet";
    keeper->keep(rename(QStringLiteral("Renamed")), refused(DatabaseFailure::Cause::Busy));
    keeper->keep(
        [this] {
            KeptEdits::Edit edit = rename(QStringLiteral("Other"));
            edit.uid = QStringLiteral("M2");
            edit.write = [this](const KeptEdits::Wanted &) {
                ++writes;
                return EditOutcome::judged(EditOutcome::Kind::Unchanged);
            };
            return edit;
        }(),
        refused(DatabaseFailure::Cause::Busy));
    EXPECT_TRUE(watch->watching());

    // Looked at while held, more than once: nothing is tried.
    ASSERT_TRUE(waitUntil([&] { return heldLooks >= 2; }, 60000));
    drainEvents();
    EXPECT_EQ(writes.load(), 0) << "tried while the other program still held the database";
    EXPECT_EQ(keeper->edits().size(), 2u);

    // Let go from another thread, as the other program would.
    bool released = false;
    std::thread([&] { released = other.release(); }).join();
    ASSERT_TRUE(released);
    ASSERT_TRUE(waitUntil([&] { return keeper->isEmpty() && keeper->idle(); }, 60000));
    EXPECT_EQ(storedMarkerName(*queue), QStringLiteral("Renamed"));
    EXPECT_EQ(writes.load(), 2) << "each tried once, after the lock's end";
    EXPECT_FALSE(watch->watching()) << "looks on once nothing is kept for it";

    // Kept for another cause (a full disk): the lock is none of its business.
    keeper->keep(
        rename(QStringLiteral("On a full disk")), refused(DatabaseFailure::Cause::DiskFull));
    EXPECT_FALSE(watch->watching());
    keeper->forgetAll();
}

// The look answers at once: the lock free, held by another program, or unknown while the
// program's own queue runs a block (whose work meets the lock itself), and the queue is neither
// waited for nor left in a transaction.
TEST_F(DatabaseLockWatchTest, TheLookAtTheLockWaitsForNothing)
{
    struct Row
    {
        const char *name;
        bool otherHolds;
        bool queueInUse;
        DbQueue::Lock expected;
    };
    const Row rows[] = {
        { "free", false, false, DbQueue::Lock::Free },
        { "held by another program", true, false, DbQueue::Lock::Held },
        { "the queue in use", false, true, DbQueue::Lock::Unknown },
    };
    const DatabaseLockWatch::LockProbe probe = DatabaseLockWatch::lockOf(*queue);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        OtherProgram other(path);
        if (row.otherHolds) {
            ASSERT_TRUE(other.hold());
        }
        Gate leave;
        QSemaphore inside;
        std::thread user;
        if (row.queueInUse) {
            user = std::thread([&] {
                queue->sync([&](Database &) {
                    inside.release();
                    leave.pass();
                });
            });
            ASSERT_TRUE(inside.tryAcquire(1, 30000));
        }
        DbQueue::Lock lock = DbQueue::Lock::Unknown;
        std::thread([&] { lock = probe(); }).join();
        EXPECT_EQ(lock, row.expected);
        leave.open();
        if (user.joinable())
            user.join();
        if (row.otherHolds) {
            ASSERT_TRUE(other.release());
        }
        // The queue writes on as before.
        EXPECT_TRUE(queue->sync([](Database &db) {
            return db.execute(QStringLiteral("update markers set name = 'After' where uid = 'M1'"))
                .ok();
        }));
    }
}

} // namespace
} // namespace velmora::test
