/*
 * Builds the one shared BoardRem Meta on first call and returns it.
 */
#include "Core/Records/BoardRem.h"

namespace velmora {

const BoardRem::Meta &BoardRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
