/*
 * Holds the single shared Meta for the CardFileRem removal table.
 */
#include "Core/Records/CardFileRem.h"

namespace velmora {

const CardFileRem::Meta &CardFileRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
