/*
 * Defines the single shared metadata object that FileRem records use.
 */
#include "Core/Records/FileRem.h"

namespace velmora {

const FileRem::Meta &FileRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
