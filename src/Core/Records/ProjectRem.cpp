/*
 * Supplies the one ProjectRem::Meta instance, built on first use.
 */
#include "Core/Records/ProjectRem.h"

namespace velmora {

const ProjectRem::Meta &ProjectRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
