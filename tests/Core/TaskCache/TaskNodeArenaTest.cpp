#include "Core/TaskCache/SDTaskListCellData.h"
#include "Core/TaskCache/TaskNodeArena.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;

// Blocks go back to the system once their last node dies, whichever thread frees it, and only
// after the thread cutting from a block has moved on or ended.
TEST(TaskNodeArenaTest, BlocksAreReturnedWhenTheirNodesDieOnAnyThread)
{
    const size_t before = TaskNodeArena::blocksInUse();
    std::vector<SDTaskListCellDataPtr> nodes;
    std::thread maker([&nodes] {
        // Enough for several blocks.
        const size_t count = 3 * TaskNodeArena::kBlockSize / sizeof(SDTaskListCellData);
        for (size_t i = 0; i < count; ++i)
            nodes.push_back(SDTaskListCellData::create(QString::number(i), qint64(i)));
    });
    maker.join();
    EXPECT_GE(TaskNodeArena::blocksInUse(), before + 3);
    for (size_t i = 0; i < nodes.size(); ++i)
        ASSERT_EQ(nodes[i]->getUid(), QString::number(i));
    // Linked into a tree, then released from this thread.
    for (size_t i = 1; i < 1000; ++i)
        ASSERT_TRUE(nodes[0]->appendNewChild(nodes[i], true));
    nodes.clear();
    EXPECT_EQ(TaskNodeArena::blocksInUse(), before);
}

TEST(TaskNodeArenaTest, LargeOrOverAlignedRequestsUseTheHeap)
{
    const size_t before = TaskNodeArena::blocksInUse();
    struct alignas(128) Wide
    {
        char bytes[128];
    };
    TaskNodeAllocator<Wide> wide;
    Wide *w = wide.allocate(1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % 128, 0u);
    TaskNodeAllocator<char> bytes;
    char *big = bytes.allocate(TaskNodeArena::kMaxObjectSize + 1);
    big[TaskNodeArena::kMaxObjectSize] = 1;
    EXPECT_EQ(TaskNodeArena::blocksInUse(), before);
    bytes.deallocate(big, TaskNodeArena::kMaxObjectSize + 1);
    wide.deallocate(w, 1);
}
