#include "Core/Utils/FreedMemory.h"

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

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
