#include "Core/Utils/FreedMemory.h"

#include <malloc.h>

namespace velmora {

void FreedMemory::release()
{
    // Every arena, also the free pages inside the heap, not only its top.
    malloc_trim(0);
}

std::size_t FreedMemory::held()
{
    // Sums every arena's free chunks.
    return mallinfo2().fordblks;
}

void FreedMemory::returnLargeBlocksWhenFreed()
{
    // Setting either bar also stops the allocator from moving both; the heap's top is trimmed
    // past the same size.
    constexpr int kLargeBlock = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    mallopt(M_TRIM_THRESHOLD, kLargeBlock);
}

bool FreedMemory::releaseIfHolding(std::size_t minimum)
{
    if (held() < minimum)
        return false;
    release();
    return true;
}

} // namespace velmora
