/*
 * Serves one shared Meta instance, built on the first call.
 */
#include "Core/Records/TaskMessageRem.h"

namespace velmora {

const TaskMessageRem::Meta &TaskMessageRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
