/*
 * Holds the single shared Meta for the CardMessageRem removal table.
 */
#include "Core/Records/CardMessageRem.h"

namespace velmora {

const CardMessageRem::Meta &CardMessageRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
