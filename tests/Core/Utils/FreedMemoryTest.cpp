#include "Core/Utils/FreedMemory.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

// These measure glibc's heap; the address sanitizer puts its own allocator in its place, whose
// freed memory stays in quarantine and which FreedMemory::held() cannot see (it reads 0).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

std::size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? std::size_t(fields[1].toULongLong()) * 4096 : 0;
}

} // namespace

// Many small pieces freed under one still held: the heap keeps their pages (free() only gives
// back the heap's top), as after a sync run of many small records.
TEST(FreedMemoryTest, GivesBackHeldMemoryOnlyWhenTheHeapHoldsEnough)
{
    if (!kGlibcHeap)
        GTEST_SKIP() << "the sanitizer's allocator replaces the heap measured here";
    constexpr std::size_t kPiece = 1000;
    constexpr std::size_t kPieces = 48 * 1000;
    std::vector<std::unique_ptr<char[]>> pieces;
    pieces.reserve(kPieces);
    for (std::size_t i = 0; i < kPieces; ++i) {
        pieces.push_back(std::make_unique<char[]>(kPiece));
        pieces.back()[0] = char(i); // make_unique zeroes every byte: every page is resident
    }
    auto pin = std::make_unique<char[]>(kPiece);
    const std::size_t heldBefore = FreedMemory::held();
    pieces.clear();
    pieces.shrink_to_fit();
    ASSERT_GE(FreedMemory::held(), heldBefore + 40 * 1000 * 1000);

    const std::size_t residentHolding = residentBytes();
    EXPECT_FALSE(FreedMemory::releaseIfHolding(FreedMemory::held() + 1));
    EXPECT_GE(residentBytes() + 4 * 1024 * 1024, residentHolding);

    EXPECT_TRUE(FreedMemory::releaseIfHolding(16 * 1024 * 1024));
    EXPECT_LE(residentBytes() + 32 * 1000 * 1000, residentHolding);
}

// A large list rebuilt after an even larger one was freed: its blocks, cut from the heap among
// small pieces that stay, kept their pages after they were freed, until a trim.
TEST(FreedMemoryTest, LargeBlocksGoBackWhenFreedAfterALargerOneWas)
{
    if (!kGlibcHeap)
        GTEST_SKIP() << "the sanitizer's allocator replaces the heap measured here";
    FreedMemory::returnLargeBlocksWhenFreed();
    {
        // Freeing a block this size is what made the allocator raise its bar.
        std::vector<char> larger(8 * 1024 * 1024, 'x');
    }
    constexpr std::size_t kBlock = 1024 * 1024;
    constexpr int kBlocks = 32;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<std::unique_ptr<char[]>> pins;
    for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::make_unique<char[]>(kBlock)); // zeroed: every page resident
        pins.push_back(std::make_unique<char[]>(64));
    }
    const std::size_t residentHolding = residentBytes();
    blocks.clear();
    EXPECT_LE(residentBytes() + 24 * kBlock, residentHolding);
}
