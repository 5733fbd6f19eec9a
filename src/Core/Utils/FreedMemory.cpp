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

bool FreedMemory::releaseIfHolding(std::size_t minimum)
{
    if (held() < minimum)
        return false;
    release();
    return true;
}

} // namespace velmora
