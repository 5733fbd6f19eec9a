#include "Core/Utils/FreedMemory.h"

#include <malloc.h>

namespace velmora {

void FreedMemory::release()
{
    // Every arena, also the free pages inside the heap, not only its top.
    malloc_trim(0);
}

} // namespace velmora
