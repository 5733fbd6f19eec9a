// An edit kept because the disk was full is tried again as soon as room is made on the disk (the
// keeper's own back-off waits an hour here): the room counts from the least seen, a try the disk
// still refuses waits for more, and nothing is looked at for a cause that is not the disk's.

#include "Core/Records/DiskRoomWatch.h"

#include "Core/Database/DatabaseFailure.h"
#include "Core/Database/DbQueue.h"
#include "Core/Database/WriteDrain.h"
#include "Core/Records/KeptEdits.h"

#include "support/EventLoop.h"
#include "support/FullDisk.h"
#include "support/MarkerDatabase.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

using namespace std::chrono_literals;

namespace velmora::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

class DiskRoomWatchTest : public ::testing::Test
{
protected:
    void SetUp() override { open(); }

    // A database of its own, with the marker, and a keeper whose back-off waits an hour.
    void open()
    {
        watch.reset();
        keeper.reset();
        ASSERT_TRUE(drain.drain(10s));
        queue.reset();
        dir = std::make_unique<TempDir>();
        queue = openMarkerDatabase(dir->filePath(QStringLiteral("db.sqlite")));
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

    // The marker renamed to a name longer than a page: a full disk has no room for it.
    KeptEdits::Edit rename() { return keptMarkerRename(*queue, name, writes); }

    static EditOutcome refused(DatabaseFailure::Cause cause)
    {
        return EditOutcome::judged(
            EditOutcome::Kind::Failed, QString(), true, DatabaseFailure::reason(cause));
    }

    QString storedName() const { return storedMarkerName(*queue); }

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<DbQueue> queue;
    WriteDrain drain;
    std::unique_ptr<KeptEdits> keeper;
    std::unique_ptr<DiskRoomWatch> watch;
    const QString name = QString(5000, QLatin1Char('n'));
    std::atomic<int> writes { 0 };
};

// Each row: the free bytes each look finds, in turn (the last one stays); the disk takes the
// write again from the look marked `roomFrom` on.
struct RoomRow
{
    const char *name;
    std::vector<qint64> looks;
    std::size_t roomFrom;
    int writes;
};

TEST_F(DiskRoomWatchTest, TriesTheEditOnceTheRoomHasGrownFromItsLeast)
{
    const RoomRow rows[] = {
        { "room made", { 4096, 4096, 64 * kMiB }, 2, 1 },
        { "less room first, then enough above the least", { 10 * kMiB, 5 * kMiB,
              5 * kMiB + kMiB / 2, 6 * kMiB + kMiB / 2 }, 3, 1 },
        { "room that the disk still refuses, then more", { 4096, 8 * kMiB, 8 * kMiB, 20 * kMiB },
            3, 2 },
    };
    for (const RoomRow &row : rows) {
        SCOPED_TRACE(row.name);
        open();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(fillTheDisk(*queue));
        writes = 0;
        std::size_t look = 0;
        watch = std::make_unique<DiskRoomWatch>(*keeper, [&]() -> std::optional<qint64> {
            const std::size_t at = std::min(look++, row.looks.size() - 1);
            if (at == row.roomFrom) {
                // From another thread, as another program frees the disk: the GUI thread never
                // waits on the database.
                bool made = false;
                std::thread([&] { made = makeRoom(*queue); }).join();
                EXPECT_TRUE(made);
            }
            return row.looks.at(at);
        });
        EXPECT_FALSE(watch->watching()) << "nothing kept yet";
        keeper->keep(rename(), refused(DatabaseFailure::Cause::DiskFull));
        EXPECT_TRUE(watch->watching());
        ASSERT_TRUE(waitUntil([&] { return keeper->isEmpty(); }, 60000));
        EXPECT_EQ(storedName(), name);
        EXPECT_EQ(writes.load(), row.writes) << "tried while the room had not grown";
        EXPECT_FALSE(watch->watching()) << "looks on once nothing is kept for it";
    }

    // Kept for another cause (another program's lock): the disk is none of its business.
    keeper->keep(rename(), refused(DatabaseFailure::Cause::Busy));
    EXPECT_FALSE(watch->watching());
    keeper->forgetAll();
}

} // namespace
} // namespace velmora::test
