/*
 * Gives MarkerRem its one shared Meta, built on first use.
 */
#include "Core/Records/MarkerRem.h"

namespace velmora {

const MarkerRem::Meta &MarkerRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
