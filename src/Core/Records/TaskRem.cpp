/*
 * Keeps one Meta for the task removal table, built on the first call.
 */
#include "Core/Records/TaskRem.h"

namespace velmora {

const TaskRem::Meta &TaskRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
