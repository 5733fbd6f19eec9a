/*
 * Serves one shared Meta for the removal table, built on the first call.
 */
#include "Core/Records/TaskFileRem.h"

namespace velmora {

const TaskFileRem::Meta &TaskFileRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
