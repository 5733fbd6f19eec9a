/*
 * Holds the single shared Meta for the CardRem removal table.
 */
#include "Core/Records/CardRem.h"

namespace velmora {

const CardRem::Meta &CardRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
